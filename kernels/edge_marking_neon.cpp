// Foreground-edge marking, the NEON column form: words of 64 columns, the
// full test 16 columns at a time.

#include "edge_marking_forms.h"

#if QELVO_NEON_FORMS
#include <arm_neon.h>

namespace qelvo {
namespace kernels {

namespace {

constexpr int32_t kQuarter = 16;

// The 64 lanes of four comparison results (0 or 0xff each) taken from
// de-interleaved columns, v[j] lane i holding column 4 i + j, as one bit
// per column, in column order.
inline uint64_t column_bits(uint8x16_t v0, uint8x16_t v1, uint8x16_t v2, uint8x16_t v3) {
  const uint8x16_t t0 = vsriq_n_u8(v1, v0, 1);
  const uint8x16_t t1 = vsriq_n_u8(v3, v2, 1);
  const uint8x16_t t2 = vsriq_n_u8(t1, t0, 2);
  const uint8x16_t t3 = vsriq_n_u8(t2, t2, 4);
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(t3), 4)), 0);
}

// The bits of columns [x, x + 64) of rows a, b, c: where the three rows'
// minimum lies below the band, and where their maximum lies above it.
inline void word_bits(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t x, uint8x16_t lo, uint8x16_t hi,
                      uint64_t& below, uint64_t& above) {
  const uint8x16x4_t va = vld4q_u8(a + x), vb = vld4q_u8(b + x), vc = vld4q_u8(c + x);
  uint8x16_t bl[4], ab[4];
  for (int32_t j = 0; j < 4; ++j) {
    bl[j] = vcltq_u8(vminq_u8(vminq_u8(va.val[j], vb.val[j]), vc.val[j]), lo);
    ab[j] = vcgtq_u8(vmaxq_u8(vmaxq_u8(va.val[j], vb.val[j]), vc.val[j]), hi);
  }
  below = column_bits(bl[0], bl[1], bl[2], bl[3]);
  above = column_bits(ab[0], ab[1], ab[2], ab[3]);
}

struct Consts {
  uint8x16_t lo, hi, span, nmax, one;
};

// The full test of the 16 columns from xs, whose windows lie inside the
// row; writes their mask bytes and returns them (0 or 1 each).
inline uint8x16_t mark_quarter(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t xs,
                               uint8_t* m, const Consts& k) {
  const uint8x16_t s[9] = {vld1q_u8(a + xs - e), vld1q_u8(a + xs), vld1q_u8(a + xs + e),
                           vld1q_u8(b + xs - e), vld1q_u8(b + xs), vld1q_u8(b + xs + e),
                           vld1q_u8(c + xs - e), vld1q_u8(c + xs), vld1q_u8(c + xs + e)};
  uint8x16_t mn = s[0], mx = s[0];
  // In the band when s - lo, wrapping, is at most the span; each such
  // sample subtracts its all-ones comparison, -1.
  uint8x16_t n = vsubq_u8(vdupq_n_u8(0), vcleq_u8(vsubq_u8(s[0], k.lo), k.span));
  for (int32_t i = 1; i < 9; ++i) {
    mn = vminq_u8(mn, s[i]);
    mx = vmaxq_u8(mx, s[i]);
    n = vsubq_u8(n, vcleq_u8(vsubq_u8(s[i], k.lo), k.span));
  }
  uint8x16_t on = vandq_u8(vcltq_u8(mn, k.lo), vcgtq_u8(mx, k.hi));
  on = vandq_u8(on, vandq_u8(vcltq_u8(mn, s[4]), vcltq_u8(s[4], mx)));
  on = vandq_u8(on, vcltq_u8(n, k.nmax));
  const uint8x16_t bits = vandq_u8(on, k.one);
  vst1q_u8(m + xs, bits);
  return bits;
}

// The word of columns from x whose pixels open (some bits set) can be
// marked. Each quarter with such pixels takes the full test over the 16
// columns nearest to it whose windows lie inside the row (they may reach
// into the next or the last quarter: the test gives their bytes exactly, as
// does every store of the row); the pixels whose windows reach past the row
// go one by one. Returns the count of the word's own columns.
uint32_t mark_open_word(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t x, uint64_t open,
                        uint8_t* m, int32_t w, const EdgeBand& band, const Consts& k) {
  static const uint8_t kLane[kQuarter] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  uint32_t count = 0;
  for (int32_t q = 0; q < 4 && x + kQuarter * q < w; ++q) {
    const int32_t xs = x + kQuarter * q;
    const uint64_t bits = (open >> (kQuarter * q)) & 0xffff;
    // Whole quarters are cleared here, the row's last columns are already.
    if (xs + kQuarter <= w) vst1q_u8(m + xs, vdupq_n_u8(0));
    if (bits == 0) continue;
    // The quarter's columns whose windows lie inside the row, e .. w - 1 - e.
    const uint64_t inner = edge_bits_between(e - xs, w - e - xs) & 0xffff;
    if (w >= kQuarter + 2 * e && (bits & inner) != 0) {
      const int32_t xv = xs < e ? e : (xs > w - kQuarter - e ? w - kQuarter - e : xs);
      const uint8x16_t on = mark_quarter(a, b, c, e, xv, m, k);
      // Lane i of the test is column xv + i; those of the quarter's inner
      // columns count, lanes first .. last.
      const int32_t first = (xs > e ? xs : e) - xv;
      const int32_t last = (xs + kQuarter - 1 < w - 1 - e ? xs + kQuarter - 1 : w - 1 - e) - xv;
      const uint8x16_t lane = vld1q_u8(kLane);
      const uint8x16_t keep = vandq_u8(vcgeq_u8(lane, vdupq_n_u8(static_cast<uint8_t>(first))),
                                       vcleq_u8(lane, vdupq_n_u8(static_cast<uint8_t>(last))));
      count += vaddvq_u8(vandq_u8(on, keep));
    }
    const uint64_t outer = w >= kQuarter + 2 * e ? bits & ~inner : bits;
    if (outer != 0) count += mark_bits_plain(a, b, c, e, m, w, xs, outer, band);
  }
  return count;
}

// For the words j0 .. j1 - 1 of a row of nw words, each one's pixels whose
// windows reach both below and above the band, into open[j - j0]; each
// word's bits are taken one word ahead of its window (the last word, of rem
// columns, read as the row's last 64 columns and moved into place), the
// words past the row's ends repeating the border column's bits.
struct RowBits {
  uint64_t b_prev, a_prev, b_cur, a_cur;
};

inline void row_word_bits(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t j, int32_t nw, int32_t rem,
                          const Consts& k, uint64_t& bl, uint64_t& ab) {
  if (j == nw - 1 && rem < kEdgeWord) {
    word_bits(a, b, c, kEdgeWord * j + rem - kEdgeWord, k.lo, k.hi, bl, ab);
    bl = edge_fill(bl >> (kEdgeWord - rem), rem);
    ab = edge_fill(ab >> (kEdgeWord - rem), rem);
  } else {
    word_bits(a, b, c, kEdgeWord * j, k.lo, k.hi, bl, ab);
  }
}

void open_words(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t j0, int32_t j1, int32_t nw,
                int32_t rem, const Consts& k, RowBits& r, uint64_t* open) {
  uint64_t b_prev = r.b_prev, a_prev = r.a_prev, b_cur = r.b_cur, a_cur = r.a_cur;
  for (int32_t j = j0; j < j1; ++j) {
    uint64_t b_next, a_next;
    if (j + 1 < nw) {
      row_word_bits(a, b, c, j + 1, nw, rem, k, b_next, a_next);
    } else {
      b_next = edge_repeat(b_cur >> 63), a_next = edge_repeat(a_cur >> 63);
    }
    open[j - j0] = edge_window_or(b_prev, b_cur, b_next, e) & edge_window_or(a_prev, a_cur, a_next, e);
    b_prev = b_cur, a_prev = a_cur, b_cur = b_next, a_cur = a_next;
  }
  r = RowBits{b_prev, a_prev, b_cur, a_cur};
}

}  // namespace

// The rows of a plane of width w >= 64, a chunk of words at a time: first
// the open pixels of each word, then the words without any get zeros and
// the others their tests.
uint32_t mark_plane_columns_neon(const EdgePlane& p) {
  const size_t pitch = static_cast<size_t>(p.w);
  uint32_t count = 0;
  if (p.w < kEdgeWord) {
    for (int32_t y = 0; y < p.h; ++y) {
      count += mark_columns_plain(edge_row(p, y, -p.e), edge_row(p, y, 0), edge_row(p, y, p.e), p.e,
                                  p.mask + y * pitch, p.w, 0, p.w, p.band);
    }
    return count;
  }
  const int32_t e = static_cast<int32_t>(p.e), w = p.w;
  const int32_t nw = (w + kEdgeWord - 1) / kEdgeWord, rem = w - kEdgeWord * (nw - 1);
  const Consts k{vdupq_n_u8(p.band.lo), vdupq_n_u8(p.band.hi), vdupq_n_u8(p.band.span), vdupq_n_u8(p.band.nmax),
                 vdupq_n_u8(1)};
  const uint8x16_t zero = vdupq_n_u8(0);
  const uint8x16x4_t zeros = {{zero, zero, zero, zero}};
  uint64_t open[kEdgeChunkWords];
  for (int32_t y = 0; y < p.h; ++y) {
    const uint8_t *a = edge_row(p, y, -e), *b = edge_row(p, y, 0), *c = edge_row(p, y, e);
    uint8_t* m = p.mask + y * pitch;
    // The last word's columns past those of the whole words, cleared first:
    // the whole words' stores then rewrite those they share.
    if (rem < kEdgeWord) vst1q_u8_x4(m + w - kEdgeWord, zeros);
    RowBits r;
    row_word_bits(a, b, c, 0, nw, rem, k, r.b_cur, r.a_cur);
    r.b_prev = edge_repeat(r.b_cur), r.a_prev = edge_repeat(r.a_cur);
    for (int32_t j0 = 0; j0 < nw; j0 += kEdgeChunkWords) {
      const int32_t j1 = nw - j0 < kEdgeChunkWords ? nw : j0 + kEdgeChunkWords;
      open_words(a, b, c, e, j0, j1, nw, rem, k, r, open);
      for (int32_t j = j0; j < j1; ++j) {
        const int32_t x = kEdgeWord * j;
        const uint64_t o = j == nw - 1 ? open[j - j0] & edge_bits_between(0, rem) : open[j - j0];
        if (o == 0) {
          if (x + kEdgeWord <= w) vst1q_u8_x4(m + x, zeros);
        } else {
          count += mark_open_word(a, b, c, e, x, o, m, w, p.band, k);
        }
      }
    }
  }
  return count;
}

}  // namespace kernels
}  // namespace qelvo

#endif
