// The Advanced SIMD forms of the single-precision up-resizer's range and of
// the mask pair bits. The four samples of a block of 16 columns are fetched
// once for all rows of the group (one load and one table lookup each where
// the block reads at most 16 consecutive source bytes) and widened to four
// vectors of four floats; per row the weights are worked in those lanes with
// the products and sums of the per-pixel definition, in its order, each
// multiply and add on its own (no fused or chained multiply-add). The
// conversion to unsigned integers truncates toward zero and turns every
// negative value into 0, and the saturating narrowings to bytes turn every
// value above 255 into 255: the definition's truncation and clamp. Blocks
// whose fractions are all whole sixteenths skip the floats and blend in
// 16-bit integer lanes, which gives the same bytes (see sixteenths()).

#include "up_resizers_forms.h"

#if QELVO_NEON_FORMS
#include <arm_neon.h>

namespace qelvo {
namespace kernels {
namespace urz {

namespace {

inline uint8x16_t fetch_neon(const Range& a, int64_t row, const int32_t* cols, const uint8_t* low) {
  if (block_in_reach(a, row, cols)) {
    const uint8x16_t bytes = vld1q_u8(a.source + row + cols[0]);
    const uint8x16_t idx = vsubq_u8(vld1q_u8(low), vdupq_n_u8(low[0]));
    return vqtbl1q_u8(bytes, idx);
  }
  uint8_t b[kLanes];
  gather_block(b, a, row, cols);
  return vld1q_u8(b);
}

// The 16 bytes of a block as four vectors of four floats, left to right.
struct Quarters {
  float32x4_t q[4];
};

inline Quarters widen_neon(uint8x16_t b) {
  const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_high_u8(b);
  return Quarters{{vcvtq_f32_u32(vmovl_u16(vget_low_u16(lo))), vcvtq_f32_u32(vmovl_high_u16(lo)),
                   vcvtq_f32_u32(vmovl_u16(vget_low_u16(hi))), vcvtq_f32_u32(vmovl_high_u16(hi))}};
}

// The four weights of four columns of one row, each the product of the
// definition.
struct Weights {
  float32x4_t tl, tr, bl, br;
};

inline Weights weights_neon(float32x4_t gx, float32x4_t fx, float32x4_t gy, float32x4_t fy) {
  return Weights{vmulq_f32(gy, gx), vmulq_f32(gy, fx), vmulq_f32(fy, gx), vmulq_f32(fy, fx)};
}

// Four columns of one row from their weights: the values truncated toward
// zero, negative ones converting to 0.
inline uint32x4_t apply4_neon(const Weights& w, float32x4_t tl, float32x4_t tr, float32x4_t bl, float32x4_t br) {
  float32x4_t v = vaddq_f32(vmulq_f32(w.tl, tl), vmulq_f32(w.tr, tr));
  v = vaddq_f32(v, vmulq_f32(w.bl, bl));
  v = vaddq_f32(v, vmulq_f32(w.br, br));
  v = vaddq_f32(v, vdupq_n_f32(0.5f));
  return vcvtq_u32_f32(v);
}

// Each byte's bit within its group of eight, of bytes that are all ones or
// zero: three pairwise additions gather the 64 of them into one word.
QELVO_ALWAYS_INLINE uint64_t gather64_neon(const uint8x16_t* on) {
  const uint8x16_t bit = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201ull));
  uint8x16_t b[4];
  for (int32_t q = 0; q < 4; ++q) b[q] = vandq_u8(on[q], bit);
  uint8x16_t s = vpaddq_u8(vpaddq_u8(b[0], b[1]), vpaddq_u8(b[2], b[3]));
  s = vpaddq_u8(s, s);
  return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
}

// The bits of 64 columns of two mask rows, column 0 lowest.
inline uint64_t bits64_neon(const uint8_t* pa, const uint8_t* pb) {
  const uint8x16_t one = vdupq_n_u8(1);
  uint8x16_t on[4];
  for (int32_t q = 0; q < 4; ++q) {
    on[q] = vorrq_u8(vceqq_u8(vld1q_u8(pa + 16 * q), one), vceqq_u8(vld1q_u8(pb + 16 * q), one));
  }
  return gather64_neon(on);
}

// The bits of 64 columns of one mask row, column 0 lowest.
inline uint64_t row64_neon(const uint8_t* p) {
  const uint8x16_t one = vdupq_n_u8(1);
  uint8x16_t on[4];
  for (int32_t q = 0; q < 4; ++q) on[q] = vceqq_u8(vld1q_u8(p + 16 * q), one);
  return gather64_neon(on);
}

}  // namespace

namespace {

// The bytes of one row of the block: 16 bytes from the block's first column
// on, shuffled by the block's offsets.
QELVO_ALWAYS_INLINE uint8x16_t shuffle_neon(const uint8_t* row, uint8x16_t offsets) {
  return vqtbl1q_u8(vld1q_u8(row), offsets);
}

// The four quarters' values, saturated to bytes (the saturating narrowings
// clamp values above 255 to it). With kQuarters 2 the upper bytes are 0.
template <int32_t kQuarters>
QELVO_ALWAYS_INLINE uint8x16_t narrow_neon(const uint32x4_t* v) {
  const uint16x8_t h0 = vcombine_u16(vqmovn_u32(v[0]), vqmovn_u32(v[1]));
  if (kQuarters == 2) return vcombine_u8(vqmovn_u16(h0), vdup_n_u8(0));
  const uint16x8_t h1 = vcombine_u16(vqmovn_u32(v[2]), vqmovn_u32(v[3]));
  return vcombine_u8(vqmovn_u16(h0), vqmovn_u16(h1));
}

// One row of a block: the values of its 16 columns, saturated to bytes.
// The complements 1 - fx are loaded on every row rather than held: the 16
// samples, fx and the complements in registers would leave too few for the
// products, and the compiler would spill and reload samples instead.
// The first kQuarters * 4 columns (8 or 16); with 8 the upper bytes are 0.
template <int32_t kQuarters>
QELVO_ALWAYS_INLINE uint8x16_t block_row_neon(const float* gx, const float32x4_t* fx, const Quarters& tl,
                                              const Quarters& tr, const Quarters& bl, const Quarters& br, float fy) {
  const float32x4_t vfy = vdupq_n_f32(fy), vgy = vdupq_n_f32(1.0f - fy);
  uint32x4_t v[4] = {vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0)};
  for (int32_t q = 0; q < kQuarters; ++q) {
    v[q] = apply4_neon(weights_neon(vld1q_f32(gx + 4 * q), fx[q], vgy, vfy), tl.q[q], tr.q[q], bl.q[q], br.q[q]);
  }
  return narrow_neon<kQuarters>(v);
}

// The rows of a block whose fractions are all whole sixteenths, in the
// exact integer form of the blend: each source row's horizontal blend once
// for the block (top and bottom, at most 16 * 255), then per row the
// vertical one and the rounding shift. The vertical blend is taken as
// 16 top + ky (bottom - top): the difference and the product wrap modulo
// 2^16, but the sum equals (16 - ky) top + ky bottom <= 16 * 16 * 255 < 2^16,
// which the wrapping sum therefore gives exactly (and the rounding shift
// adds its 128 without wrapping).
QELVO_ALWAYS_INLINE void exact_rows_neon(const uint8x16_t* b, uint8x16_t kx, const uint8_t* ky, int32_t rows,
                                         uint8_t* o, ptrdiff_t step, int32_t rest) {
  const uint8x16_t gx = vsubq_u8(vdupq_n_u8(16), kx);
  const uint16x8_t top_lo = vmlal_u8(vmull_u8(vget_low_u8(b[0]), vget_low_u8(gx)), vget_low_u8(b[1]), vget_low_u8(kx));
  const uint16x8_t top_hi = vmlal_high_u8(vmull_high_u8(b[0], gx), b[1], kx);
  const uint16x8_t bot_lo = vmlal_u8(vmull_u8(vget_low_u8(b[2]), vget_low_u8(gx)), vget_low_u8(b[3]), vget_low_u8(kx));
  const uint16x8_t bot_hi = vmlal_high_u8(vmull_high_u8(b[2], gx), b[3], kx);
  const uint16x8_t base_lo = vshlq_n_u16(top_lo, 4), base_hi = vshlq_n_u16(top_hi, 4);
  const uint16x8_t diff_lo = vsubq_u16(bot_lo, top_lo), diff_hi = vsubq_u16(bot_hi, top_hi);
  for (int32_t r = 0; r < rows; ++r, o += step) {
    const uint16_t wy = ky[r];
    const uint16x8_t lo = vmlaq_n_u16(base_lo, diff_lo, wy);
    const uint16x8_t hi = vmlaq_n_u16(base_hi, diff_hi, wy);
    const uint8x16_t v = vrshrn_high_n_u16(vrshrn_n_u16(lo, 8), hi, 8);
    if (rest >= kLanes) {
      vst1q_u8(o, v);
    } else {
      uint8_t t[kLanes];
      vst1q_u8(t, v);
      store_part(o, t, rest);
    }
  }
}

}  // namespace

void range_neon(const Range& a) {
  // The fields in locals: the byte stores could otherwise alias them and
  // have them loaded again on every row.
  const uint8_t* const source = a.source;
  const int64_t top = a.top, bottom = a.bottom, size = a.size;
  const float* const fy = a.fy;
  const int32_t rows = a.rows, n = a.n;
  const ptrdiff_t step = a.step;
  const int32_t* const x0s = a.x0;
  const int32_t* const x1s = a.x1;
  const uint8_t* const low0 = a.low0;
  const uint8_t* const low1 = a.low1;
  const float* const gxs = a.gx;
  const float* const fxs = a.fx;
  const uint8_t* const kxs = a.kx;
  const uint8_t* const ky = a.ky;
  uint8_t* const dest = a.dest;
  for (int32_t k = 0; k < n; k += kLanes) {
    const int32_t* const x0 = x0s + k;
    const int32_t* const x1 = x1s + k;
    // The bytes of the four samples: top left, top right, bottom left,
    // bottom right.
    uint8x16_t b[4];
    // Every column of the block, of either sample, lies in [x0[0], x1[15]];
    // when that is less than 16 columns wide, one load per source row and
    // a shuffle per sample fetch them (the bottom row lies at or below the
    // top one, so its load is the one to keep inside the plane).
    if (x1[kLanes - 1] - x0[0] < kLanes && bottom + x0[0] + kLanes <= size) {
      const uint8x16_t base = vdupq_n_u8(low0[k]);
      const uint8x16_t i0 = vsubq_u8(vld1q_u8(low0 + k), base), i1 = vsubq_u8(vld1q_u8(low1 + k), base);
      const uint8_t* const t = source + top + x0[0];
      const uint8_t* const bt = source + bottom + x0[0];
      b[0] = shuffle_neon(t, i0);
      b[1] = shuffle_neon(t, i1);
      b[2] = shuffle_neon(bt, i0);
      b[3] = shuffle_neon(bt, i1);
    } else {
      b[0] = fetch_neon(a, top, x0, low0 + k);
      b[1] = fetch_neon(a, top, x1, low1 + k);
      b[2] = fetch_neon(a, bottom, x0, low0 + k);
      b[3] = fetch_neon(a, bottom, x1, low1 + k);
    }
    uint8_t* o = dest + k;
    const int32_t rest = n - k;
    if (ky != nullptr) {
      const uint8x16_t kx = vld1q_u8(kxs + k);
      if (vmaxvq_u8(kx) <= 16) {
        exact_rows_neon(b, kx, ky, rows, o, step, rest);
        continue;
      }
    }
    const Quarters tl = widen_neon(b[0]), tr = widen_neon(b[1]), bl = widen_neon(b[2]), br = widen_neon(b[3]);
    const float* const gx = gxs + k;
    float32x4_t fx[4];
    for (int32_t q = 0; q < 4; ++q) fx[q] = vld1q_f32(fxs + k + 4 * q);
    if (rest >= kLanes) {
      for (int32_t r = 0; r < rows; ++r, o += step) vst1q_u8(o, block_row_neon<4>(gx, fx, tl, tr, bl, br, fy[r]));
    } else if (rest > kLanes / 2) {
      for (int32_t r = 0; r < rows; ++r, o += step) {
        uint8_t t[kLanes];
        vst1q_u8(t, block_row_neon<4>(gx, fx, tl, tr, bl, br, fy[r]));
        store_part(o, t, rest);
      }
    } else {
      // A block of at most 8 columns: only its first half is worked.
      for (int32_t r = 0; r < rows; ++r, o += step) {
        uint8_t t[kLanes];
        vst1q_u8(t, block_row_neon<2>(gx, fx, tl, tr, bl, br, fy[r]));
        store_part(o, t, rest);
      }
    }
  }
}

void pair_bits_neon(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
  int32_t i = 0;
  for (; n - i >= 64; i += 64) words[i / 64] = bits64_neon(pa + i, pb + i);
  if (i == n) return;
  if (n >= 64) {
    // The last 64 columns, of which the word keeps those from i on: no byte
    // past the rows is read.
    words[i / 64] = bits64_neon(pa + n - 64, pb + n - 64) >> (64 - (n - i));
  } else {
    pair_bits_plain(pa, pb, n, words);
  }
}

void row_bits_neon(const uint8_t* p, int32_t n, uint64_t* words) {
  int32_t i = 0;
  for (; n - i >= 64; i += 64) words[i / 64] = row64_neon(p + i);
  if (i == n) return;
  if (n >= 64) {
    // As for the pair bits: the last 64 columns, shifted.
    words[i / 64] = row64_neon(p + n - 64) >> (64 - (n - i));
  } else {
    row_bits_plain(p, n, words);
  }
}

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
