// Depth-to-blur mapping: a depth inside the clear band around the focus gets
// no blur; beyond it the blur grows with the distance, scaled by the
// background or foreground gain (Q5) and capped.

#include <algorithm>
#include <cstring>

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

// One row under fields that all fit the 8-bit form: focus and clear range in
// 0..255, both gains in 0..255 (the foreground gain 0 for the single-sided
// mapping, whose background term already vanishes at and above the focus).
// Below the focus only the background distance is non-zero, at and above it
// only the foreground one, so the two capped terms can be or-ed. The product
// of two bytes fits 16 bits and its 5-bit shift (at most 2032) compares as
// signed 16-bit with the caps (at most 255).
QELVO_ALWAYS_INLINE void map_row_u8_body(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, uint8_t F,
                                         uint8_t C, int16_t gb, int16_t gf, int16_t mb, int16_t mf) {
  for (uint32_t x = 0; x < w; ++x) {
    const uint8_t v = s[x];
    const bool background = v < F;
    const uint8_t dist = sat_sub_u8(static_cast<uint8_t>(max_u8(v, F) - min_u8(v, F)), C);
    const int16_t gain = background ? gb : gf;
    const int16_t cap = background ? mb : mf;
    d[x] = static_cast<uint8_t>(min_i16(static_cast<int16_t>(static_cast<uint16_t>(dist * gain) >> 5), cap));
  }
}

QELVO_ROW_FORMS(void, map_row_u8,
                (const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, uint8_t F, uint8_t C, int16_t gb,
                 int16_t gf, int16_t mb, int16_t mf),
                (s, d, w, F, C, gb, gf, mb, mf))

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
  const bool single = f.single_side != 0;
  const bool fits_u8 = f.focus <= 255u && f.clear_range <= 0x7FFFFFFFu && f.gain_bg <= 255u &&
                       (single || f.gain_fg <= 255u);
  if (fits_u8) {
    const uint8_t F = static_cast<uint8_t>(f.focus);
    const uint8_t C = static_cast<uint8_t>(f.clear_range < 255u ? f.clear_range : 255u);
    const int16_t gb = static_cast<int16_t>(f.gain_bg);
    const int16_t gf = single ? 0 : static_cast<int16_t>(f.gain_fg);
    const int16_t mb = static_cast<int16_t>(cap255(f.max_blur_bg));
    const int16_t mf = static_cast<int16_t>(cap255(f.max_blur_fg));
    const auto map_row_u8 = pick_form(map_row_u8_forms);
    for (uint32_t y = 0; y < height; ++y) {
      map_row_u8(src + static_cast<size_t>(y) * src_step, dst + static_cast<size_t>(y) * dst_step, width, F, C,
                 gb, gf, mb, mf);
    }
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
  for (uint32_t y = 0; y < height; ++y) {
    lut_row(src + static_cast<size_t>(y) * src_step, dst + static_cast<size_t>(y) * dst_step, width, lut);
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
