// Depth-to-blur mapping: a depth inside the clear band around the focus gets
// no blur; beyond it the blur grows with the distance, scaled by the
// background or foreground gain (Q5) and capped.

#include <algorithm>
#include <cstring>

#include "blur_mapping_forms.h"
#include "kernel_util.h"
#include "kernels.h"
#include "arith.h"
#include "simd.h"

namespace qelvo {
namespace kernels {

namespace {

constexpr uint32_t cap255(uint32_t m) { return m < 255u ? m : 255u; }

QELVO_ALWAYS_INLINE uint8_t max_u8(uint8_t a, uint8_t b) { return a > b ? a : b; }
QELVO_ALWAYS_INLINE uint8_t min_u8(uint8_t a, uint8_t b) { return a < b ? a : b; }
QELVO_ALWAYS_INLINE int16_t min_i16(int16_t a, int16_t b) { return a < b ? a : b; }
QELVO_ALWAYS_INLINE uint8_t sat_sub_u8(uint8_t a, uint8_t b) { return static_cast<uint8_t>(max_u8(a, b) - b); }

// One row under a record in the byte form (see ByteMapFields). Below the
// focus only the background distance is non-zero, at and above it only the
// foreground one. The product of two bytes fits 16 bits and its 5-bit shift
// (at most 2032) compares as signed 16-bit with the caps (at most 255).
QELVO_ALWAYS_INLINE void map_row_u8_body(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w,
                                         const ByteMapFields& f) {
  const uint8_t F = f.focus, C = f.clear;
  const int16_t gb = f.gain_bg, gf = f.gain_fg, mb = f.cap_bg, mf = f.cap_fg;
  for (uint32_t x = 0; x < w; ++x) {
    const uint8_t v = s[x];
    const bool background = v < F;
    const uint8_t dist = sat_sub_u8(static_cast<uint8_t>(max_u8(v, F) - min_u8(v, F)), C);
    const int16_t gain = background ? gb : gf;
    const int16_t cap = background ? mb : mf;
    d[x] = static_cast<uint8_t>(min_i16(static_cast<int16_t>(static_cast<uint16_t>(dist * gain) >> 5), cap));
  }
}

void map_row_u8_baseline(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, const ByteMapFields& f) {
  map_row_u8_body(s, d, w, f);
}

template <ByteMapRowFn kRow>
void map_plane_u8_rows(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                       uint32_t dst_step, const ByteMapFields& f) {
  for (uint32_t y = 0; y < height; ++y) {
    kRow(src + static_cast<size_t>(y) * src_step, dst + static_cast<size_t>(y) * dst_step, width, f);
  }
}

// AVX-512 runs the AVX2 build (with the byte permutes the plane goes through
// the table instead). NEON decides per plane between its rows and a table.
const RowForms<ByteMapPlaneFn> map_plane_u8_forms{
    map_plane_u8_rows<map_row_u8_baseline>,
#if QELVO_NEON_FORMS
    map_plane_u8_neon,
#else
    nullptr,
#endif
#if QELVO_X86_FORMS
    map_plane_u8_rows<map_row_u8_avx2>,
#endif
};

// Whether capping a side's blur at c is the same as capping it at m, over
// the blurs that side can reach (up to top, after the saturation at 255).
constexpr bool same_cap(uint32_t c, uint32_t m, uint32_t top) { return (c < top ? c : top) == (m < top ? m : top); }

// A record whose fields all fit the byte form, with how its caps act.
ByteMapFields byte_fields(const BlurMapFields& f) {
  ByteMapFields b;
  const bool single = f.single_side != 0;
  b.focus = static_cast<uint8_t>(f.focus);
  b.clear = static_cast<uint8_t>(f.clear_range < 255u ? f.clear_range : 255u);
  b.gain_bg = static_cast<uint8_t>(f.gain_bg);
  b.gain_fg = single ? 0 : static_cast<uint8_t>(f.gain_fg);
  b.cap_bg = static_cast<uint8_t>(cap255(f.max_blur_bg));
  b.cap_fg = static_cast<uint8_t>(cap255(f.max_blur_fg));
  b.near_edge = static_cast<uint8_t>(b.focus > b.clear ? b.focus - b.clear : 0);
  b.far_edge = static_cast<uint8_t>(cap255(static_cast<uint32_t>(b.focus) + b.clear));
  // The largest distances are those of depths 0 and 255.
  const uint32_t top_bg = cap255((static_cast<uint32_t>(b.near_edge) * b.gain_bg) >> 5);
  const uint32_t top_fg = cap255((static_cast<uint32_t>(255 - b.far_edge) * b.gain_fg) >> 5);
  b.cap = 255;
  if (same_cap(255, b.cap_bg, top_bg) && same_cap(255, b.cap_fg, top_fg)) {
    b.caps = CapUse::kNone;
  } else if (same_cap(b.cap_bg, b.cap_fg, top_fg)) {
    b.caps = CapUse::kOne;
    b.cap = b.cap_bg;
  } else if (same_cap(b.cap_fg, b.cap_bg, top_bg)) {
    b.caps = CapUse::kOne;
    b.cap = b.cap_fg;
  } else {
    b.caps = CapUse::kEach;
  }
  return b;
}

}  // namespace

uint8_t blur_map_value(uint32_t v, const BlurMapFields& f) {
  const int32_t F = static_cast<int32_t>(f.focus);
  const int32_t C = static_cast<int32_t>(f.clear_range);
  const int32_t vi = static_cast<int32_t>(v);
  uint32_t d, gain, cap;
  if (f.single_side != 0) {
    const int32_t t = sub_i32(sub_i32(F, C), vi);
    d = t > 0 ? static_cast<uint32_t>(t) : 0u;
    gain = f.gain_bg;
    cap = cap255(f.max_blur_bg);
  } else {
    const uint32_t mag = abs_u32(sub_i32(vi, F));
    const int32_t t = sub_i32(static_cast<int32_t>(mag), C);
    d = t > 0 ? static_cast<uint32_t>(t) : 0u;
    const bool background = vi < F;
    gain = background ? f.gain_bg : f.gain_fg;
    cap = cap255(background ? f.max_blur_bg : f.max_blur_fg);
  }
  const uint32_t r = (d * gain) >> 5;
  return static_cast<uint8_t>(r < cap ? r : cap);
}

void blur_map_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                    uint32_t dst_step, const BlurMapFields& f) {
  if (!rows_fit(width, height, src_step) || !rows_fit(width, height, dst_step)) return;
  if (simd_byte_permutes()) {
    // The mapping is a function of the byte alone, and a table lookup costs
    // less than the arithmetic.
    uint8_t lut[256];
    for (uint32_t v = 0; v < 256; ++v) lut[v] = blur_map_value(v, f);
    apply_lut_plane(src, dst, width, height, src_step, dst_step, lut);
    return;
  }
  const bool fits_u8 = f.focus <= 255u && f.clear_range <= 0x7FFFFFFFu && f.gain_bg <= 255u && (f.single_side != 0 || f.gain_fg <= 255u);
  if (fits_u8) {
    const ByteMapFields b = byte_fields(f);
    const auto map_plane_u8 = pick_form(map_plane_u8_forms);
    map_plane_u8(src, dst, width, height, src_step, dst_step, b);
    return;
  }
  // Any other record: the mapping is still a function of the byte alone.
  uint8_t lut[256];
  for (uint32_t v = 0; v < 256; ++v) lut[v] = blur_map_value(v, f);
  apply_lut_plane(src, dst, width, height, src_step, dst_step, lut);
}

uint8_t blur_map_params_value(uint32_t v, const BOKParams& p, double focus) {
  const int32_t F = p.bm_focus;
  const int32_t C = p.bm_clear_range;
  const int32_t vi = static_cast<int32_t>(v);
  int32_t d, gain, cap;
  if (p.bm_single_side != 0) {
    int32_t a = sub_i32(F, vi);
    if (a < 0) a = 0;
    const int32_t t = sub_i32(a, C);
    d = t > 0 ? t : 0;
    gain = p.bm_gain_bg;
    cap = p.bm_max_blur_bg;
  } else {
    const int32_t t = sub_i32(static_cast<int32_t>(abs_u32(sub_i32(F, vi))), C);
    d = t > 0 ? t : 0;
    const bool background = static_cast<double>(vi) <= focus;
    gain = background ? p.bm_gain_bg : p.bm_gain_fg;
    cap = background ? p.bm_max_blur_bg : p.bm_max_blur_fg;
  }
  const uint32_t r = static_cast<uint32_t>(asr_i32(mul_i32(d, gain), 5));
  const uint32_t m = static_cast<uint32_t>(cap);
  return static_cast<uint8_t>(r < m ? r : m);
}

void blur_map_run(const uint8_t* src, uint8_t* dst, uint32_t size, const BOKParams& p, double focus) {
  if (size == 0) return;
  uint8_t lut[256];
  for (uint32_t v = 0; v < 256; ++v) lut[v] = blur_map_params_value(v, p, focus);
  apply_lut_plane(src, dst, size, 1, size, size, lut);
}

void build_bm_lut(uint8_t lut[256], int32_t focus, int32_t clear_range, int32_t gain_bg, int32_t gain_fg,
                  int32_t cap_bg, int32_t cap_fg) {
  const int32_t near_edge = sub_i32(focus, clear_range);
  {
    const int32_t e = mul_i32(gain_fg, sub_i32(near_edge, 1));
    lut[0] = static_cast<uint8_t>(e < cap_fg ? e : cap_fg);
  }
  for (int32_t j = 1; j < 256; ++j) {
    int32_t entry = 0;
    if (j < focus) {
      const int32_t d = sub_i32(near_edge, j);
      if (d >= 1) {
        const int32_t q = mul_i32(gain_fg, d) / j;
        entry = q < cap_fg ? q : cap_fg;
      }
    } else {
      const int32_t d = sub_i32(sub_i32(j, focus), clear_range);
      if (d >= 1) {
        const int32_t q = mul_i32(gain_bg, d) / j;
        entry = q < cap_bg ? q : cap_bg;
      }
    }
    lut[j] = static_cast<uint8_t>(entry);
  }
}

void apply_lut_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                     uint32_t dst_step, const uint8_t lut[256]) {
  if (!rows_fit(width, height, src_step) || !rows_fit(width, height, dst_step)) return;
  const auto row = lut_row_form();
  for (uint32_t y = 0; y < height; ++y) {
    row(src + static_cast<size_t>(y) * src_step, dst + static_cast<size_t>(y) * dst_step, width, lut);
  }
}

void copy_plane(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                uint32_t dst_step) {
  if (!rows_fit(width, height, src_step) || !rows_fit(width, height, dst_step)) return;
  for (uint32_t y = 0; y < height; ++y) {
    std::memmove(dst + static_cast<size_t>(y) * dst_step, src + static_cast<size_t>(y) * src_step, width);
  }
}

}  // namespace kernels
}  // namespace qelvo
