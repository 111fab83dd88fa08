// NEON rows of the low-pass and the blend, 16 pixels at a time: byte times
// byte products accumulated in 16-bit lanes (which wrap as the plain rows'
// 16-bit sums do), then a rounding narrowing shift that keeps the low 8 bits
// of (sum + 8) >> 4. A row shorter than one block of 16 runs per pixel; a
// longer one ends with a block that overlaps the one before it (the rows
// never write what they read), except the blend, which works in place and
// takes its last pixels through a small buffer.

#include "lowpass_blend_forms.h"

#if QELVO_NEON_FORMS

#include <arm_neon.h>

#include <cstring>

namespace qelvo {
namespace kernels {
namespace lowpass_forms {

namespace {

QELVO_ALWAYS_INLINE uint8_t finish16(uint32_t s) {
  return static_cast<uint8_t>(static_cast<uint16_t>(static_cast<uint16_t>(s) + 8) >> 4);
}

QELVO_ALWAYS_INLINE uint8x8_t tap8(uint16_t t) { return vdup_n_u8(static_cast<uint8_t>(t)); }

// Sum of taps k[i] times the 16 bytes v[i], narrowed to bytes.
template <int N>
QELVO_ALWAYS_INLINE uint8x16_t filter16(const uint8x16_t* v, const uint8x8_t* k) {
  uint16x8_t lo = vmull_u8(vget_low_u8(v[0]), k[0]);
  uint16x8_t hi = vmull_u8(vget_high_u8(v[0]), k[0]);
  for (int i = 1; i < N; ++i) {
    lo = vmlal_u8(lo, vget_low_u8(v[i]), k[i]);
    hi = vmlal_u8(hi, vget_high_u8(v[i]), k[i]);
  }
  return vcombine_u8(vrshrn_n_u16(lo, 4), vrshrn_n_u16(hi, 4));
}

template <int N>
QELVO_ALWAYS_INLINE void hblock(const uint8_t* src, uint8_t* dst, int32_t x, const uint8x8_t* k) {
  uint8x16_t v[N];
  for (int i = 0; i < N; ++i) v[i] = vld1q_u8(src + x - N / 2 + i);
  vst1q_u8(dst + x, filter16<N>(v, k));
}

template <int N>
QELVO_ALWAYS_INLINE void vblock(const uint8_t* const* rows, uint8_t* dst, int32_t x, const uint8x8_t* k) {
  uint8x16_t v[N];
  for (int i = 0; i < N; ++i) v[i] = vld1q_u8(rows[i] + x);
  vst1q_u8(dst + x, filter16<N>(v, k));
}

template <int N>
QELVO_ALWAYS_INLINE void hrow(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t) {
  if (xe - xb < 16) {
    for (int32_t x = xb; x < xe; ++x) {
      uint32_t s = 0;
      for (int i = 0; i < N; ++i) s += static_cast<uint32_t>(t[i]) * src[x - N / 2 + i];
      dst[x] = finish16(s);
    }
    return;
  }
  uint8x8_t k[N];
  for (int i = 0; i < N; ++i) k[i] = tap8(t[i]);
  int32_t x = xb;
  for (; x + 16 <= xe; x += 16) hblock<N>(src, dst, x, k);
  if (x < xe) hblock<N>(src, dst, xe - 16, k);
}

template <int N>
QELVO_ALWAYS_INLINE void vrow(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t) {
  const uint8_t* r[N];
  for (int i = 0; i < N; ++i) r[i] = rows[i];
  if (w < 16) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t s = 0;
      for (int i = 0; i < N; ++i) s += static_cast<uint32_t>(t[i]) * r[i][x];
      dst[x] = finish16(s);
    }
    return;
  }
  uint8x8_t k[N];
  for (int i = 0; i < N; ++i) k[i] = tap8(t[i]);
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) vblock<N>(r, dst, x, k);
  if (x < w) vblock<N>(r, dst, w - 16, k);
}

// 16 blended pixels: the low 8 bits of (ws * s + wd * d) >> 6.
QELVO_ALWAYS_INLINE uint8x16_t blend16(uint8x16_t s, uint8x16_t d, uint8x8_t ws, uint8x8_t wd) {
  const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(s), ws), vget_low_u8(d), wd);
  const uint16x8_t hi = vmlal_u8(vmull_u8(vget_high_u8(s), ws), vget_high_u8(d), wd);
  return vcombine_u8(vshrn_n_u16(lo, 6), vshrn_n_u16(hi, 6));
}

}  // namespace

void hrow3_neon(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t) {
  hrow<3>(src, dst, xb, xe, t);
}
void hrow5_neon(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t) {
  hrow<5>(src, dst, xb, xe, t);
}
void vrow3_neon(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t) { vrow<3>(rows, dst, w, t); }
void vrow5_neon(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t) { vrow<5>(rows, dst, w, t); }

void blend_row_neon(const uint8_t* s, uint8_t* d, int32_t w, uint16_t ws, uint16_t wd) {
  const uint8x8_t a = tap8(ws), b = tap8(wd);
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) vst1q_u8(d + x, blend16(vld1q_u8(s + x), vld1q_u8(d + x), a, b));
  if (x < w) {
    // The source row may be the destination row, so both are copied before
    // the destination is written.
    const size_t n = static_cast<size_t>(w - x);
    uint8_t sb[16] = {}, db[16] = {};
    std::memcpy(sb, s + x, n);
    std::memcpy(db, d + x, n);
    vst1q_u8(db, blend16(vld1q_u8(sb), vld1q_u8(db), a, b));
    std::memcpy(d + x, db, n);
  }
}

}  // namespace lowpass_forms
}  // namespace kernels
}  // namespace qelvo

#endif
