// The Advanced SIMD forms of the single-precision up-resizer's range and of
// the mask pair bits. The four samples of a block of 16 columns are fetched
// once for all rows of the group (one load and one table lookup each where
// the block reads at most 16 consecutive source bytes) and widened to four
// vectors of four floats; per row the weights are worked in those lanes with
// the products and sums of the per-pixel definition, in its order, each
// multiply and add on its own (no fused or chained multiply-add). The
// conversion to unsigned integers truncates toward zero and turns every
// negative value into 0, and the saturating narrowings to bytes turn every
// value above 255 into 255: the definition's truncation and clamp.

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

// Four columns of one row: the values truncated toward zero, negative ones
// converting to 0.
inline uint32x4_t blend4_neon(float32x4_t gx, float32x4_t fx, float32x4_t tl, float32x4_t tr, float32x4_t bl,
                              float32x4_t br, float32x4_t gy, float32x4_t fy) {
  const float32x4_t wtl = vmulq_f32(gy, gx), wtr = vmulq_f32(gy, fx);
  const float32x4_t wbl = vmulq_f32(fy, gx), wbr = vmulq_f32(fy, fx);
  float32x4_t v = vaddq_f32(vmulq_f32(wtl, tl), vmulq_f32(wtr, tr));
  v = vaddq_f32(v, vmulq_f32(wbl, bl));
  v = vaddq_f32(v, vmulq_f32(wbr, br));
  v = vaddq_f32(v, vdupq_n_f32(0.5f));
  return vcvtq_u32_f32(v);
}

// The bits of 64 columns of two mask rows, column 0 lowest.
inline uint64_t bits64_neon(const uint8_t* pa, const uint8_t* pb) {
  const uint8x16_t one = vdupq_n_u8(1);
  // Each byte's bit within its group of eight; three pairwise additions
  // gather the 64 of them into one word.
  const uint8x16_t bit = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201ull));
  uint8x16_t on[4];
  for (int32_t q = 0; q < 4; ++q) {
    const uint8x16_t ma = vceqq_u8(vld1q_u8(pa + 16 * q), one);
    const uint8x16_t mb = vceqq_u8(vld1q_u8(pb + 16 * q), one);
    on[q] = vandq_u8(vorrq_u8(ma, mb), bit);
  }
  uint8x16_t s = vpaddq_u8(vpaddq_u8(on[0], on[1]), vpaddq_u8(on[2], on[3]));
  s = vpaddq_u8(s, s);
  return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
}

}  // namespace

void range_neon(const Range& a) {
  for (int32_t k = 0; k < a.n; k += kLanes) {
    const Quarters tl = widen_neon(fetch_neon(a, a.top, a.x0 + k, a.low0 + k));
    const Quarters tr = widen_neon(fetch_neon(a, a.top, a.x1 + k, a.low1 + k));
    const Quarters bl = widen_neon(fetch_neon(a, a.bottom, a.x0 + k, a.low0 + k));
    const Quarters br = widen_neon(fetch_neon(a, a.bottom, a.x1 + k, a.low1 + k));
    float32x4_t gx[4], fx[4];
    for (int32_t q = 0; q < 4; ++q) {
      gx[q] = vld1q_f32(a.gx + k + 4 * q);
      fx[q] = vld1q_f32(a.fx + k + 4 * q);
    }
    const int32_t rest = a.n - k;
    for (int32_t r = 0; r < a.rows; ++r) {
      const float32x4_t vfy = vdupq_n_f32(a.fy[r]), vgy = vdupq_n_f32(1.0f - a.fy[r]);
      uint32x4_t v[4];
      for (int32_t q = 0; q < 4; ++q) {
        v[q] = blend4_neon(gx[q], fx[q], tl.q[q], tr.q[q], bl.q[q], br.q[q], vgy, vfy);
      }
      // The saturating narrowings clamp values above 255 to it.
      const uint16x8_t h0 = vcombine_u16(vqmovn_u32(v[0]), vqmovn_u32(v[1]));
      const uint16x8_t h1 = vcombine_u16(vqmovn_u32(v[2]), vqmovn_u32(v[3]));
      const uint8x16_t bytes = vcombine_u8(vqmovn_u16(h0), vqmovn_u16(h1));
      uint8_t* o = a.dest + static_cast<ptrdiff_t>(r) * a.step + k;
      if (rest >= kLanes) {
        vst1q_u8(o, bytes);
      } else {
        uint8_t t[kLanes];
        vst1q_u8(t, bytes);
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

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
