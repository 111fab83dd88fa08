// Joint-bilateral refill, the NEON form: windows of up to 7 x 7 in byte
// lanes, two window rows of eight columns per vector, the weights looked up
// in the range table as bytes.

#include "inpainting_forms.h"

#if QELVO_NEON_FORMS
#include <arm_neon.h>

#include <cstring>

namespace qelvo {
namespace kernels {

namespace {

// Bit i set when bit 0 of m[i] is set, for the 64 bytes at m.
QELVO_ALWAYS_INLINE uint64_t marked_bits64(const uint8_t* m) {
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

// Whether bit 0 of any of the 64 bytes at m is set.
QELVO_ALWAYS_INLINE bool any_marked64(const uint8_t* m) {
  const uint8x16x4_t v = vld1q_u8_x4(m);
  const uint8x16_t any = vorrq_u8(vorrq_u8(v.val[0], v.val[1]), vorrq_u8(v.val[2], v.val[3]));
  return vmaxvq_u8(vshlq_n_u8(any, 7)) != 0;
}

// Whether bit 0 of any of the 128 bytes at m is set.
QELVO_ALWAYS_INLINE bool any_marked128(const uint8_t* m) {
  const uint8x16x4_t u = vld1q_u8_x4(m), v = vld1q_u8_x4(m + 64);
  const uint8x16_t a = vorrq_u8(vorrq_u8(u.val[0], u.val[1]), vorrq_u8(u.val[2], u.val[3]));
  const uint8x16_t b = vorrq_u8(vorrq_u8(v.val[0], v.val[1]), vorrq_u8(v.val[2], v.val[3]));
  return vmaxvq_u8(vshlq_n_u8(vorrq_u8(a, b), 7)) != 0;
}

// Bit i set when bit 0 of mrow[base + i] is set, for the bytes base ..
// min(base + 64, width) - 1 of a row of width bytes; blocks without marks
// cost one test. A last block shorter than 64 is read as the 64 bytes that
// end the row, when the row has them.
QELVO_ALWAYS_INLINE uint64_t block_bits(const uint8_t* mrow, int32_t base, int32_t width) {
  const int32_t n = width - base;
  if (n >= 64) return any_marked64(mrow + base) ? marked_bits64(mrow + base) : 0;
  if (width < 64) return marked_bits(mrow + base, n);
  const uint8_t* end = mrow + width - 64;
  return any_marked64(end) ? marked_bits64(end) >> (64 - n) : 0;
}

// The eight bytes at p of kRows window rows step bytes apart, two rows per
// vector: lane 8 (j % 2) + i of vector j / 2 for window row j and column i.
// A window of an odd number of rows fills the upper half of its last vector
// with the bytes fill, without a read. The odd rows go straight into the
// vectors' upper halves, the address stepping from row to row.
template <int kRows>
QELVO_ALWAYS_INLINE void load_rows(const uint8_t* p, ptrdiff_t step, uint8x16_t* out, uint8_t fill) {
#pragma GCC unroll 4
  for (int v = 0; 2 * v < kRows; ++v) {
    uint8x16_t r = vcombine_u8(vld1_u8(p), vdup_n_u8(2 * v + 1 < kRows ? 0 : fill));
    // The address moves on only to a row of the window, never past its last.
    if (2 * v + 1 < kRows) {
      p += step;
      uint64_t upper;
      std::memcpy(&upper, p, 8);
      r = vreinterpretq_u8_u64(vsetq_lane_u64(upper, vreinterpretq_u64_u8(r), 1));
      if (2 * v + 2 < kRows) p += step;
    }
    out[v] = r;
  }
}

// The weight of each lane from its table index: the table's entries for
// indices up to 64 K - 1 as K blocks of 64 bytes; indices past them give 0.
template <int K>
QELVO_ALWAYS_INLINE uint8x16_t weigh(const uint8x16x4_t* tab, uint8x16_t idx) {
  uint8x16_t wgt = vqtbl4q_u8(tab[0], idx);
  for (int k = 1; k < K; ++k) wgt = vqtbx4q_u8(wgt, tab[k], vsubq_u8(idx, vdupq_n_u8(static_cast<uint8_t>(64 * k))));
  return wgt;
}

// The guide, mask and source bytes of a window: two window rows of eight
// columns per vector, lane 8 (j % 2) + i of vector j / 2 for window row j
// and column i.
template <int E>
struct Window {
  uint8x16_t g[E + 1], m[E + 1], s[E + 1];
};

// The window of the pixel x, given its first row at column x - E in each
// plane; gstep is the guide's row step, w the mask's and the source's.
template <int E>
QELVO_ALWAYS_INLINE Window<E> load_window(const uint8_t* g, const uint8_t* m, const uint8_t* s, ptrdiff_t gstep,
                                          ptrdiff_t w) {
  constexpr int kRows = 2 * E + 1;
  Window<E> win;
  // The half vector past the last row reads as marked, which weighs 0.
  load_rows<kRows>(g, gstep, win.g, 0);
  load_rows<kRows>(m, w, win.m, 1);
  load_rows<kRows>(s, w, win.s, 0);
  return win;
}

// The bytes of a window row's eight that lie outside the window starting at
// lane j, 2e + 1 lanes wide, as 0xFF.
constexpr uint64_t row_outside(int e, int j) {
  uint64_t out = 0;
  for (int l = 0; l < 8; ++l) {
    if (l < j || l > j + 2 * e) out |= 0xFFull << (8 * l);
  }
  return out;
}

// The refill of the marked pixel whose window starts at lane J of every
// row's eight bytes (the pixel J columns right of the one the window was
// read for). The
// products (at most 64 x 255) are exact in 16 bits and every lane sum wraps
// at 16 bits, like the definition's sums.
template <int E, int K, int J>
QELVO_ALWAYS_INLINE void refill_window(const JbfPlanes& a, size_t o, const Window<E>& win, const uint8x16x4_t* tab,
                                       uint8x16_t last) {
  // Lanes outside the window's columns (the half vector past the last row
  // reads as marked).
  const uint8x16_t outside = vreinterpretq_u8_u64(vdupq_n_u64(row_outside(E, J)));
  // The centre's guide byte: column E + J of window row E.
  const uint8x16_t c = vdupq_laneq_u8(win.g[E / 2], 8 * (E % 2) + E + J);
  uint16x8_t sum = vdupq_n_u16(0), total = vdupq_n_u16(0);
#pragma GCC unroll 4
  for (int v = 0; v <= E; ++v) {
    // Past the table's last step every entry equals that step's.
    const uint8x16_t d = vminq_u8(vabdq_u8(win.g[v], c), last);
    uint8x16_t wgt;
    if (K <= 2) {
      // Indices below 128: a marked sample or a lane outside the window
      // gets bit 7, past every table block.
      wgt = weigh<K>(tab, vorrq_u8(vsliq_n_u8(d, win.m[v], 7), outside));
    } else {
      wgt = vbicq_u8(weigh<K>(tab, d), vorrq_u8(vtstq_u8(win.m[v], vdupq_n_u8(1)), outside));
    }
    sum = vmlal_u8(sum, vget_low_u8(win.s[v]), vget_low_u8(wgt));
    sum = vmlal_high_u8(sum, win.s[v], wgt);
    total = vpadalq_u8(total, wgt);
  }
  store_refill(a, o, vaddvq_u16(sum), vaddvq_u16(total));
}

// The marked pixels right after the one at bit i of bits (already refilled
// and cleared), J columns right of it and on, while they are marked and the
// window read for it holds theirs; clears their bits.
template <int E, int K, int J>
QELVO_ALWAYS_INLINE void refill_run(const JbfPlanes& a, size_t o, const Window<E>& win, uint64_t& bits, int32_t i,
                                    const uint8x16x4_t* tab, uint8x16_t last) {
  if constexpr (J < 8 - 2 * E) {
    if (i + J >= 64 || ((bits >> (i + J)) & 1u) == 0) return;
    refill_window<E, K, J>(a, o + J, win, tab, last);
    bits &= bits - 1;
    refill_run<E, K, J + 1>(a, o, win, bits, i, tab, last);
  }
}

// Bits lo .. hi of 64 (none when hi < lo).
inline uint64_t bit_range(int32_t lo, int32_t hi) {
  if (lo < 0) lo = 0;
  if (hi > 63) hi = 63;
  if (hi < lo) return 0;
  return (~0ull >> (63 - hi)) & (~0ull << lo);
}

// The marked pixels whose window and eight-byte reads lie inside the map:
// rows E .. height - 1 - E, columns E .. width - 8 + E. The loop calls
// nothing, so the table and the constants stay in registers.
template <int E, int K>
__attribute__((noinline)) void jbf_rows_lanes(const JbfPlanes& a, const uint8x16x4_t* table, uint8_t last_step) {
  // Local copies, which the stores of the refills cannot change: the planes'
  // fields and the table stay in registers.
  const JbfPlanes p = a;
  uint8x16x4_t tab[K];
  for (int k = 0; k < K; ++k) tab[k] = table[k];
  const size_t w = static_cast<size_t>(p.width);
  const uint8x16_t last = vdupq_n_u8(last_step);
  const int32_t x_hi = p.width - 8 + E;
  for (int32_t y = E; y <= p.height - 1 - E; ++y) {
    const uint8_t* mrow = p.mask + static_cast<size_t>(y) * w;
    const size_t top = static_cast<size_t>(y - E) * w;
    // The window's first row at column 0; a pixel's window starts E columns
    // before it (x >= E here, so no address before a plane is formed).
    const uint8_t* s = p.src + top;
    const uint8_t* m = p.mask + top;
    const uint8_t* g = p.guide + static_cast<ptrdiff_t>(y - E) * p.guide_step;
    const size_t row = static_cast<size_t>(y) * w;
    for (int32_t base = 0; base < p.width; base += 64) {
      // Most of a row has no marks: 128 bytes at a time when it has them.
      if ((base & 64) == 0 && p.width - base >= 128 && !any_marked128(mrow + base)) {
        base += 64;
        continue;
      }
      uint64_t bits = block_bits(mrow, base, p.width);
      if (bits == 0) continue;
      if (base == 0) bits &= ~0ull << E;
      if (base + 63 > x_hi) bits &= bit_range(0, x_hi - base);
      while (bits != 0) {
        const int32_t i = __builtin_ctzll(bits);
        const int32_t x = base + i;
        Window<E> win = load_window<E>(g + (x - E), m + (x - E), s + (x - E), p.guide_step, static_cast<ptrdiff_t>(w));
        refill_window<E, K, 0>(p, row + x, win, tab, last);
        bits &= bits - 1;
        // The marked pixels right after it, from the same bytes.
        refill_run<E, K, 1>(p, row + x, win, bits, i, tab, last);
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
  // The table as bytes (its entries fit the byte lanes); past its last step
  // every entry equals that step's.
  const RangeSteps& st = a.steps;
  const uint8_t last_step = st.count > 0 ? st.at[st.count - 1] : 0;
  uint8x16x4_t tab[4];
  for (int32_t k = 0; k < 4; ++k) {
    for (int32_t q = 0; q < 4; ++q) {
      const uint16_t* e = a.lut + 64 * k + 16 * q;
      tab[k].val[q] = vcombine_u8(vmovn_u16(vld1q_u16(e)), vmovn_u16(vld1q_u16(e + 8)));
    }
  }
  switch (a.e) {
    case 1:
      jbf_rows_window<1>(a, tab, last_step);
      break;
    case 2:
      jbf_rows_window<2>(a, tab, last_step);
      break;
    default:
      jbf_rows_window<3>(a, tab, last_step);
      break;
  }
  refill_border_pixels(a);
}

}  // namespace kernels
}  // namespace qelvo

#endif
