// Joint-bilateral refill, the NEON form: windows of up to 7 x 7 in byte
// lanes, two window rows of eight columns per vector.

#include "inpainting_forms.h"

#if QELVO_NEON_FORMS
#include <arm_neon.h>

namespace qelvo {
namespace kernels {

namespace {

// Bit i set when bit 0 of m[i] is set, for the 64 bytes at m.
inline uint64_t marked_bits64(const uint8_t* m) {
  // Lane i of val[k] is byte 4 i + k; the four tests are folded into one
  // nibble per lane (bit k from val[k]) and the nibbles narrowed to bits.
  const uint8x16x4_t v = vld4q_u8(m);
  const uint8x16_t one = vdupq_n_u8(1);
  const uint8x16_t t0 = vtstq_u8(v.val[0], one), t1 = vtstq_u8(v.val[1], one);
  const uint8x16_t t2 = vtstq_u8(v.val[2], one), t3 = vtstq_u8(v.val[3], one);
  const uint8x16_t lo = vsriq_n_u8(t1, t0, 1), hi = vsriq_n_u8(t3, t2, 1);
  const uint8x16_t nib = vsriq_n_u8(hi, lo, 2);  // bits 7..4: bytes 4i+3 .. 4i
  const uint8x16_t both = vsriq_n_u8(nib, nib, 4);
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(both), 4)), 0);
}

// Window rows 2v and 2v + 1 of the eight bytes at p (rows step apart); a
// window of an odd number of rows leaves the upper half of its last vector
// zero, without a read.
template <int kRows>
QELVO_ALWAYS_INLINE uint8x16_t load_rows(const uint8_t* p, ptrdiff_t step, int v) {
  const uint8x8_t r0 = vld1_u8(p + 2 * v * step);
  return 2 * v + 1 < kRows ? vcombine_u8(r0, vld1_u8(p + (2 * v + 1) * step)) : vcombine_u8(r0, vdup_n_u8(0));
}

// The weight of each lane from its table index: the table's entries for
// indices up to 64 K - 1 as K blocks of 64 bytes; indices past them give 0.
template <int K>
QELVO_ALWAYS_INLINE uint8x16_t weigh(const uint8x16x4_t* tab, uint8x16_t idx) {
  uint8x16_t wgt = vqtbl4q_u8(tab[0], idx);
  for (int k = 1; k < K; ++k) wgt = vqtbx4q_u8(wgt, tab[k], vsubq_u8(idx, vdupq_n_u8(static_cast<uint8_t>(64 * k))));
  return wgt;
}

// One marked pixel whose window (2E + 1 rows of eight bytes from x - E)
// lies inside the map. The products (at most 64 x 255) are exact in 16
// bits and every lane sum wraps at 16 bits, like the definition's sums.
template <int E, int K>
QELVO_ALWAYS_INLINE void refill_lanes(const JbfPlanes& a, int32_t y, int32_t x, const uint8x16x4_t* tab,
                                      uint8x16_t last, const uint8x16_t* outside) {
  constexpr int kRows = 2 * E + 1;
  constexpr int kVecs = E + 1;
  const size_t w = static_cast<size_t>(a.width);
  const size_t at = static_cast<size_t>(y - E) * w + static_cast<size_t>(x - E);
  const uint8_t* s = a.src + at;
  const uint8_t* m = a.mask + at;
  const uint8_t* g = a.guide + static_cast<ptrdiff_t>(y - E) * a.guide_step + (x - E);
  const uint8x16_t c = vdupq_n_u8(a.guide[static_cast<ptrdiff_t>(y) * a.guide_step + x]);
  uint16x8_t sum = vdupq_n_u16(0), total = vdupq_n_u16(0);
#pragma GCC unroll 4
  for (int v = 0; v < kVecs; ++v) {
    const uint8x16_t gv = load_rows<kRows>(g, a.guide_step, v);
    const uint8x16_t mv = load_rows<kRows>(m, static_cast<ptrdiff_t>(w), v);
    const uint8x16_t sv = load_rows<kRows>(s, static_cast<ptrdiff_t>(w), v);
    // Past the table's last step every entry equals that step's.
    const uint8x16_t d = vminq_u8(vabdq_u8(gv, c), last);
    uint8x16_t wgt;
    if (K <= 2) {
      // Indices below 128: a marked sample or a lane outside the window
      // gets bit 7, past every table block.
      wgt = weigh<K>(tab, vorrq_u8(vsliq_n_u8(d, mv, 7), outside[v]));
    } else {
      wgt = vbicq_u8(weigh<K>(tab, d), vorrq_u8(vtstq_u8(mv, vdupq_n_u8(1)), outside[v]));
    }
    sum = vmlal_u8(sum, vget_low_u8(sv), vget_low_u8(wgt));
    sum = vmlal_high_u8(sum, sv, wgt);
    total = vpadalq_u8(total, wgt);
  }
  store_refill(a, static_cast<size_t>(y) * w + static_cast<size_t>(x), vaddvq_u16(sum), vaddvq_u16(total));
}

template <int E, int K>
void jbf_rows_lanes(const JbfPlanes& a, const uint8x16x4_t* tab, uint8_t last_step) {
  constexpr int kRows = 2 * E + 1;
  const size_t w = static_cast<size_t>(a.width);
  // Lanes outside the window: columns past 2E and the half vector past the
  // last row.
  uint8x16_t outside[E + 1];
  for (int v = 0; v <= E; ++v) {
    uint8_t lanes[16];
    for (int l = 0; l < 16; ++l) lanes[l] = (l % 8 < kRows && 2 * v + l / 8 < kRows) ? 0x00 : 0xFF;
    outside[v] = vld1q_u8(lanes);
  }
  const uint8x16_t last = vdupq_n_u8(last_step);
  // Columns whose eight-byte reads stay inside the row.
  const int32_t x_hi = a.width - 8 + E;
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* mrow = a.mask + static_cast<size_t>(y) * w;
    const bool rows_inside = y >= E && y + E <= a.height - 1;
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = nb == 64 ? marked_bits64(mrow + base) : marked_bits(mrow + base, nb); bits != 0;
           bits &= bits - 1) {
        const int32_t x = base + __builtin_ctzll(bits);
        if (!rows_inside || x < E || x > x_hi) {
          refill_samples(a, y, x, window_span(y, E, a.height), rows_inside);
        } else {
          refill_lanes<E, K>(a, y, x, tab, last, outside);
        }
      }
    }
  }
}

template <int E>
void jbf_rows_window(const JbfPlanes& a, const uint8x16x4_t* tab, uint8_t last_step) {
  switch (last_step / 64) {
    case 0:
      return jbf_rows_lanes<E, 1>(a, tab, last_step);
    case 1:
      return jbf_rows_lanes<E, 2>(a, tab, last_step);
    case 2:
      return jbf_rows_lanes<E, 3>(a, tab, last_step);
    default:
      return jbf_rows_lanes<E, 4>(a, tab, last_step);
  }
}

}  // namespace

void jbf_rows_neon(const JbfPlanes& a) {
  // The table as bytes up to its last step (its entries fit the byte lanes).
  const RangeSteps& st = a.steps;
  const uint8_t last_step = st.count > 0 ? st.at[st.count - 1] : 0;
  uint8_t bytes[256];
  for (int32_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(a.lut[i < last_step ? i : last_step]);
  uint8x16x4_t tab[4];
  for (int32_t k = 0; k < 4; ++k) tab[k] = vld1q_u8_x4(bytes + 64 * k);
  switch (a.e) {
    case 1:
      return jbf_rows_window<1>(a, tab, last_step);
    case 2:
      return jbf_rows_window<2>(a, tab, last_step);
    default:
      return jbf_rows_window<3>(a, tab, last_step);
  }
}

}  // namespace kernels
}  // namespace qelvo

#endif
