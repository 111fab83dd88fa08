// NEON rows of the low-pass and the blend, 16 pixels at a time: byte times
// byte products accumulated in 16-bit lanes (which wrap as the plain rows'
// 16-bit sums do), then a rounding narrowing shift that keeps the low 8 bits
// of (sum + 8) >> 4. A row shorter than one block of 16 runs per pixel; a
// longer one ends with a block that overlaps the one before it (the rows
// never write what they read; the blend, which works in place, forms that
// block before it writes anything). The 3-tap low-pass of the refinement
// chain runs as a whole plane in strips of 16 columns.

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

// Blend weights of 1 .. 63 times 4 add up to 256, so (4ws * s + 4wd * d) fits
// 16 bits and its high byte is (ws * s + wd * d) >> 6: one unzip of the high
// bytes narrows 16 pixels.
QELVO_ALWAYS_INLINE uint8x16_t blend16(uint8x16_t s, uint8x16_t d, uint8x8_t ws4, uint8x16_t wd4) {
  const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(s), ws4), vget_low_u8(d), vget_low_u8(wd4));
  const uint16x8_t hi = vmlal_high_u8(vmull_high_u8(s, vcombine_u8(ws4, ws4)), d, wd4);
  return vuzp2q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi));
}

// k0 a + k1 b + k2 c for 16 bytes, rounded and shifted back to bytes: the
// horizontal pass of the fused 3-tap low-pass (a, b, c the left, centre and
// right neighbours) and its vertical pass (the rows above, at and below).
QELVO_ALWAYS_INLINE uint8x16_t taps3(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x8_t k0, uint8x8_t k1,
                                     uint8x8_t k2) {
  uint16x8_t lo = vmull_u8(vget_low_u8(a), k0);
  uint16x8_t hi = vmull_high_u8(a, vcombine_u8(k0, k0));
  lo = vmlal_u8(lo, vget_low_u8(b), k1);
  hi = vmlal_high_u8(hi, b, vcombine_u8(k1, k1));
  lo = vmlal_u8(lo, vget_low_u8(c), k2);
  hi = vmlal_high_u8(hi, c, vcombine_u8(k2, k2));
  return vrshrn_high_n_u16(vrshrn_n_u16(lo, 4), hi, 4);
}

// One row of the fused 3-tap low-pass at columns x .. x + 15: the horizontal
// results of src row s as bytes. Left and Right mark the strips at the ends
// of the row, where the missing neighbour repeats the edge pixel.
template <bool Left, bool Right>
QELVO_ALWAYS_INLINE uint8x16_t h3(const uint8_t* s, uint8x8_t k0, uint8x8_t k1, uint8x8_t k2) {
  const uint8x16_t c = vld1q_u8(s);
  const uint8x16_t l = Left ? vextq_u8(vld1q_dup_u8(s), c, 15) : vld1q_u8(s - 1);
  const uint8x16_t r = Right ? vextq_u8(c, vld1q_dup_u8(s + 15), 1) : vld1q_u8(s + 1);
  return taps3(l, c, r, k0, k1, k2);
}

// The horizontal results as 32-bit values: four table lookups that put each
// byte in the low byte of a 32-bit lane and zeros above it.
struct Widen {
  uint8x16_t i0, i1, i2, i3;
};

QELVO_ALWAYS_INLINE Widen widen_tables() {
  alignas(16) static const uint8_t kIdx[64] = {
      0,  255, 255, 255, 1,  255, 255, 255, 2,  255, 255, 255, 3,  255, 255, 255,
      4,  255, 255, 255, 5,  255, 255, 255, 6,  255, 255, 255, 7,  255, 255, 255,
      8,  255, 255, 255, 9,  255, 255, 255, 10, 255, 255, 255, 11, 255, 255, 255,
      12, 255, 255, 255, 13, 255, 255, 255, 14, 255, 255, 255, 15, 255, 255, 255};
  return Widen{vld1q_u8(kIdx), vld1q_u8(kIdx + 16), vld1q_u8(kIdx + 32), vld1q_u8(kIdx + 48)};
}

QELVO_ALWAYS_INLINE void store_wide(int32_t* t, uint8x16_t v, const Widen& wi) {
  uint8x16x4_t q;
  q.val[0] = vqtbl1q_u8(v, wi.i0);
  q.val[1] = vqtbl1q_u8(v, wi.i1);
  q.val[2] = vqtbl1q_u8(v, wi.i2);
  q.val[3] = vqtbl1q_u8(v, wi.i3);
  vst1q_u8_x4(reinterpret_cast<uint8_t*>(t), q);
}

// Columns x .. x + 15 of every row, top to bottom: the horizontal results
// of the row below, its widening store and the vertical result of the row
// follow each other in registers, so each source byte is loaded once and
// the temporary only written. Three rows a turn, so that the three rows of
// horizontal results rotate through the registers without copies.
template <bool Left, bool Right>
void strip3(const uint8_t* src, uint8_t* dst, int32_t* tmp, size_t w, uint32_t h, size_t x, const uint8x8_t* k) {
  const Widen wi = widen_tables();
  const uint8x8_t k0 = k[0], k1 = k[1], k2 = k[2];
  const uint8_t* s = src + x;
  int32_t* t = tmp + x;
  uint8_t* d = dst + x;
  // Horizontal results of the next row, widened into the temporary.
  auto next = [&]() {
    s += w;
    t += w;
    const uint8x16_t c = h3<Left, Right>(s, k0, k1, k2);
    store_wide(t, c, wi);
    return c;
  };
  auto out = [&](uint8x16_t a, uint8x16_t b, uint8x16_t c) {
    vst1q_u8(d, taps3(a, b, c, k0, k1, k2));
    d += w;
  };
  uint8x16_t a = h3<Left, Right>(s, k0, k1, k2);
  store_wide(t, a, wi);
  uint8x16_t b = a;
  uint32_t r = 1;  // rows of horizontal results formed
  for (; r + 3 <= h; r += 3) {
    const uint8x16_t c = next();
    out(a, b, c);
    a = next();
    out(b, c, a);
    b = next();
    out(c, a, b);  // the last two rows are a and b again
  }
  for (; r < h; ++r) {
    const uint8x16_t c = next();
    out(a, b, c);
    a = b;
    b = c;
  }
  out(a, b, b);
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
  if (w <= 0) return;
  if (wd == 0) {  // alpha 0: the source row itself
    if (s != d) std::memmove(d, s, static_cast<size_t>(w));
    return;
  }
  if (ws == 0) return;  // alpha 64: the destination row as it is
  if (w < 16) {
    for (int32_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>((ws * s[x] + wd * d[x]) >> 6);
    return;
  }
  const uint8x8_t a = tap8(static_cast<uint16_t>(ws * 4));
  const uint8x16_t b = vdupq_n_u8(static_cast<uint8_t>(wd * 4));
  // The row works in place: the last 16 pixels, which may overlap the
  // blocks before them, are blended from the unblended bytes first and
  // stored last.
  const int32_t xl = w - 16;
  const uint8x16_t last = blend16(vld1q_u8(s + xl), vld1q_u8(d + xl), a, b);
  int32_t x = 0;
  for (; x + 32 <= w; x += 32) {
    const uint8x16x2_t u = vld1q_u8_x2(s + x);
    const uint8x16x2_t v = vld1q_u8_x2(d + x);
    uint8x16x2_t o;
    o.val[0] = blend16(u.val[0], v.val[0], a, b);
    o.val[1] = blend16(u.val[1], v.val[1], a, b);
    vst1q_u8_x2(d + x, o);
  }
  if (x + 16 <= w) {
    vst1q_u8(d + x, blend16(vld1q_u8(s + x), vld1q_u8(d + x), a, b));
  }
  vst1q_u8(d + xl, last);
}

void lowpass3_plane_neon(const uint8_t* src, uint8_t* dst, int32_t* tmp, uint32_t w, uint32_t h,
                         const uint16_t* t) {
  const uint8x8_t k[3] = {tap8(t[0]), tap8(t[1]), tap8(t[2])};
  const size_t pw = w;
  strip3<true, false>(src, dst, tmp, pw, h, 0, k);
  size_t x = 16;
  for (; x + 16 < pw; x += 16) strip3<false, false>(src, dst, tmp, pw, h, x, k);
  strip3<false, true>(src, dst, tmp, pw, h, pw - 16, k);
}

}  // namespace lowpass_forms
}  // namespace kernels
}  // namespace qelvo

#endif
