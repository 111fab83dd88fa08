// NEON build of the byte form of the depth-to-blur mapping.
#include "blur_mapping_forms.h"

#if QELVO_NEON_FORMS

#include <arm_neon.h>

#include <cstddef>

#include "lut_row_forms.h"

namespace qelvo {
namespace kernels {

namespace {

// The record's fields in every lane; the gains also as 8-lane halves for the
// multiplies of the low halves.
struct Lanes {
  uint8x16_t near, far, gb, gf, cap_bg, cap_fg;
  uint8x8_t gb8, gf8;
};

template <CapUse kCaps>
Lanes lanes(const ByteMapFields& f) {
  Lanes k;
  k.near = vdupq_n_u8(f.near_edge);
  k.far = vdupq_n_u8(f.far_edge);
  k.gb = vdupq_n_u8(f.gain_bg);
  k.gf = vdupq_n_u8(f.gain_fg);
  k.gb8 = vdup_n_u8(f.gain_bg);
  k.gf8 = vdup_n_u8(f.gain_fg);
  // Under one cap for both sides cap_bg holds that cap.
  k.cap_bg = vdupq_n_u8(kCaps == CapUse::kOne ? f.cap : f.cap_bg);
  k.cap_fg = vdupq_n_u8(f.cap_fg);
  return k;
}

// The blur of 16 pixels. At most one of the background and foreground
// distances is non-zero, so db * gb + df * gf (products of bytes in 16-bit
// lanes, at most 255 * 255) is the product of the pixel's side; the narrowing
// shift saturates at 255, which leaves only caps below that. The two
// products are added rather than accumulated in one multiply-add: with the
// accumulating form the register allocator copies each accumulator once.
template <CapUse kCaps>
QELVO_ALWAYS_INLINE uint8x16_t blur16(uint8x16_t v, const Lanes& k) {
  const uint8x16_t db = vqsubq_u8(k.near, v), df = vqsubq_u8(v, k.far);
  const uint16x8_t lo = vaddq_u16(vmull_u8(vget_low_u8(db), k.gb8), vmull_u8(vget_low_u8(df), k.gf8));
  const uint16x8_t hi = vaddq_u16(vmull_high_u8(db, k.gb), vmull_high_u8(df, k.gf));
  uint8x16_t r = vqshrn_high_n_u16(vqshrn_n_u16(lo, 5), hi, 5);
  if (kCaps == CapUse::kOne) {
    r = vminq_u8(r, k.cap_bg);
  } else if (kCaps == CapUse::kEach) {
    // Where db is 0 the pixel is on the foreground side or unblurred.
    r = vminq_u8(r, vbslq_u8(vtstq_u8(db, db), k.cap_bg, k.cap_fg));
  }
  return r;
}

template <CapUse kCaps>
void map_row(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, const Lanes& k, const ByteMapFields& f) {
  // 64 pixels a step. Four single loads and stores (paired by the compiler)
  // rather than the four-register ones: a four-register load makes the
  // allocator reuse its registers for the results and copy them there.
  const uint8_t* const end64 = s + (w & ~63u);
  const uint8_t* const end16 = s + (w & ~15u);
  const uint8_t* const end = s + w;
  for (; s != end64; s += 64, d += 64) {
    uint8x16_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = vld1q_u8(s + 16 * i);
    for (int i = 0; i < 4; ++i) v[i] = blur16<kCaps>(v[i], k);
    for (int i = 0; i < 4; ++i) vst1q_u8(d + 16 * i, v[i]);
  }
  for (; s != end16; s += 16, d += 16) vst1q_u8(d, blur16<kCaps>(vld1q_u8(s), k));
  for (; s != end; ++s, ++d) *d = byte_map_value(*s, f);
}

// Every depth value once, the input that fills a table.
struct Depths {
  uint8_t v[256];
  constexpr Depths() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
  }
};
constexpr Depths kDepths{};

// Instructions per 64 pixels: of map_row's loop under each use of the caps,
// and of lut_row_neon's loop (GCC 12 at -O3; other compilers differ a little,
// which moves only the point where the table starts to pay).
constexpr uint32_t kRowCost[3] = {40, 44, 52};
constexpr uint32_t kTableCost = 34;

// Whether a plane of this many pixels costs fewer instructions through a
// table: the table costs its filling (256 pixels of the arithmetic and about
// one more step of set-up) once, and saves the difference on every pixel.
bool table_pays(CapUse caps, uint64_t pixels) {
  const uint32_t row = kRowCost[static_cast<int>(caps)];
  return row > kTableCost && pixels * (row - kTableCost) > 64u * (5u * row);
}

template <CapUse kCaps>
void map_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
               uint32_t dst_step, const ByteMapFields& f) {
  const Lanes k = lanes<kCaps>(f);
  if (table_pays(kCaps, static_cast<uint64_t>(width) * height)) {
    // The mapping is a function of the byte alone.
    uint8_t lut[256];
    map_row<kCaps>(kDepths.v, lut, 256, k, f);
    if (src_step == width && dst_step == width) {
      // Rows without padding: the plane is one row, set up once.
      lut_row_neon(src, dst, static_cast<size_t>(width) * height, lut);
      return;
    }
    for (uint32_t y = 0; y < height; ++y) {
      lut_row_neon(src + static_cast<size_t>(y) * src_step, dst + static_cast<size_t>(y) * dst_step, width, lut);
    }
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    map_row<kCaps>(src + static_cast<size_t>(y) * src_step, dst + static_cast<size_t>(y) * dst_step, width, k, f);
  }
}

}  // namespace

void map_plane_u8_neon(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                       uint32_t dst_step, const ByteMapFields& f) {
  switch (f.caps) {
    case CapUse::kNone:
      return map_plane<CapUse::kNone>(src, dst, width, height, src_step, dst_step, f);
    case CapUse::kOne:
      return map_plane<CapUse::kOne>(src, dst, width, height, src_step, dst_step, f);
    case CapUse::kEach:
      return map_plane<CapUse::kEach>(src, dst, width, height, src_step, dst_step, f);
  }
}

}  // namespace kernels
}  // namespace qelvo

#endif
