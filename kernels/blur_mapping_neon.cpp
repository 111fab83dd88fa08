// NEON build of the byte-form row of the depth-to-blur mapping.
#include "blur_mapping_forms.h"

#if QELVO_NEON_FORMS

#include <arm_neon.h>

namespace qelvo {
namespace kernels {

namespace {

// The blur of 16 pixels. At most one of the background and foreground
// distances is non-zero, so db * gb + df * gf (multiply and multiply-add into
// 16-bit lanes, at most 255 * 255) is the product of the pixel's side; the
// narrowing shift saturates at 255, which leaves only caps below that.
template <CapUse kCaps>
QELVO_ALWAYS_INLINE uint8x16_t blur16(uint8x16_t v, uint8x16_t near, uint8x16_t far, uint8x16_t gb, uint8x16_t gf,
                                      uint8x16_t cap, uint8x16_t cap_bg, uint8x16_t cap_fg) {
  const uint8x16_t db = vqsubq_u8(near, v), df = vqsubq_u8(v, far);
  const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(db), vget_low_u8(gb)), vget_low_u8(df), vget_low_u8(gf));
  const uint16x8_t hi = vmlal_high_u8(vmull_high_u8(db, gb), df, gf);
  uint8x16_t r = vqshrn_high_n_u16(vqshrn_n_u16(lo, 5), hi, 5);
  if (kCaps == CapUse::kOne) {
    r = vminq_u8(r, cap);
  } else if (kCaps == CapUse::kEach) {
    // Where db is 0 the pixel is on the foreground side or unblurred.
    r = vminq_u8(r, vbslq_u8(vtstq_u8(db, db), cap_bg, cap_fg));
  }
  return r;
}

template <CapUse kCaps>
void map_row(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, const ByteMapFields& f) {
  const uint8x16_t near = vdupq_n_u8(f.near_edge), far = vdupq_n_u8(f.far_edge);
  const uint8x16_t gb = vdupq_n_u8(f.gain_bg), gf = vdupq_n_u8(f.gain_fg);
  const uint8x16_t cap = vdupq_n_u8(f.cap), cap_bg = vdupq_n_u8(f.cap_bg), cap_fg = vdupq_n_u8(f.cap_fg);
  // 64 pixels a step: one load of four registers. The loops
  // walk pointers, which the loads and stores advance themselves.
  const uint8_t* const end64 = s + (w & ~63u);
  const uint8_t* const end16 = s + (w & ~15u);
  const uint8_t* const end = s + w;
  for (; s != end64; s += 64, d += 64) {
    const uint8x16x4_t v = vld1q_u8_x4(s);
    // Stores of single registers leave the register allocation free.
    vst1q_u8(d, blur16<kCaps>(v.val[0], near, far, gb, gf, cap, cap_bg, cap_fg));
    vst1q_u8(d + 16, blur16<kCaps>(v.val[1], near, far, gb, gf, cap, cap_bg, cap_fg));
    vst1q_u8(d + 32, blur16<kCaps>(v.val[2], near, far, gb, gf, cap, cap_bg, cap_fg));
    vst1q_u8(d + 48, blur16<kCaps>(v.val[3], near, far, gb, gf, cap, cap_bg, cap_fg));
  }
  for (; s != end16; s += 16, d += 16) vst1q_u8(d, blur16<kCaps>(vld1q_u8(s), near, far, gb, gf, cap, cap_bg, cap_fg));
  for (; s != end; ++s, ++d) *d = byte_map_value(*s, f);
}

}  // namespace

void map_row_u8_neon(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, const ByteMapFields& f) {
  switch (f.caps) {
    case CapUse::kNone:
      return map_row<CapUse::kNone>(s, d, w, f);
    case CapUse::kOne:
      return map_row<CapUse::kOne>(s, d, w, f);
    case CapUse::kEach:
      return map_row<CapUse::kEach>(s, d, w, f);
  }
}

}  // namespace kernels
}  // namespace qelvo

#endif
