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
// de-interleaved columns, v[j] lane i holding column 4 i + j, as one byte
// of 16 lanes, four columns in each nibble (bits 4 .. 7), in column order.
inline uint8x16_t column_nibbles(uint8x16_t v0, uint8x16_t v1, uint8x16_t v2, uint8x16_t v3) {
  const uint8x16_t t0 = vsriq_n_u8(v1, v0, 1);
  const uint8x16_t t1 = vsriq_n_u8(v3, v2, 1);
  const uint8x16_t t2 = vsriq_n_u8(t1, t0, 2);
  return vsriq_n_u8(t2, t2, 4);
}

// The bits of columns [x, x + 64) of one map row as the two 64-bit lanes
// of a vector: where the row lies below the band (lane 0) and where above
// it (lane 1), bit i for column x + i. Those of a window's three rows are
// their OR.
inline uint64x2_t word_bits(const uint8_t* r, int32_t x, uint8x16_t lo, uint8x16_t hi) {
  const uint8x16x4_t v = vld4q_u8(r + x);
  uint8x16_t bl[4], ab[4];
  for (int32_t j = 0; j < 4; ++j) {
    bl[j] = vcltq_u8(v.val[j], lo);
    ab[j] = vcgtq_u8(v.val[j], hi);
  }
  const uint8x8_t below = vshrn_n_u16(vreinterpretq_u16_u8(column_nibbles(bl[0], bl[1], bl[2], bl[3])), 4);
  const uint8x16_t both =
      vshrn_high_n_u16(below, vreinterpretq_u16_u8(column_nibbles(ab[0], ab[1], ab[2], ab[3])), 4);
  return vreinterpretq_u64_u8(both);
}

// The band, and minus the count of in-band samples from which no pixel is
// marked, as signed bytes.
struct Consts {
  uint8x16_t lo, hi, span;
  int8x16_t neg_nmax;
};

// The full test of the 16 columns from xs, whose windows lie inside the
// row; writes their mask bytes and returns them (0 or 1 each).
inline uint8x16_t mark_quarter(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t xs,
                               uint8_t* m, const Consts& k) {
  const uint8x16_t s[9] = {vld1q_u8(a + xs - e), vld1q_u8(a + xs), vld1q_u8(a + xs + e),
                           vld1q_u8(b + xs - e), vld1q_u8(b + xs), vld1q_u8(b + xs + e),
                           vld1q_u8(c + xs - e), vld1q_u8(c + xs), vld1q_u8(c + xs + e)};
  uint8x16_t mn = s[0], mx = s[0];
  // In the band when s - lo, wrapping, is at most the span; the sum of
  // the all-ones comparisons is minus the in-band count, -9 .. 0 as signed
  // bytes.
  uint8x16_t neg_n = vcleq_u8(vsubq_u8(s[0], k.lo), k.span);
  for (int32_t i = 1; i < 9; ++i) {
    mn = vminq_u8(mn, s[i]);
    mx = vmaxq_u8(mx, s[i]);
    neg_n = vaddq_u8(neg_n, vcleq_u8(vsubq_u8(s[i], k.lo), k.span));
  }
  // The minimum below both the band and the centre, the maximum above
  // both, and fewer than nmax samples in the band.
  const uint8x16_t low = vcltq_u8(mn, vminq_u8(k.lo, s[4]));
  const uint8x16_t high = vcgtq_u8(mx, vmaxq_u8(k.hi, s[4]));
  const uint8x16_t few = vcgtq_s8(vreinterpretq_s8_u8(neg_n), k.neg_nmax);
  const uint8x16_t bits = vshrq_n_u8(vandq_u8(vandq_u8(low, high), few), 7);
  vst1q_u8(m + xs, bits);
  return bits;
}

// The word of columns from x whose pixels open (some bits set) can be
// marked, in a mask row already cleared. Each quarter with such pixels
// takes the full test over the 16 columns nearest to it whose windows lie
// inside the row (they may reach into the next or the last quarter: the test
// gives their bytes exactly); the pixels whose windows reach past the row go
// one by one. Returns the count of the word's own columns.
uint32_t mark_open_word(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t x, uint64_t open,
                        uint8_t* m, int32_t w, const EdgeBand& band, const Consts& k) {
  static const uint8_t kLane[kQuarter] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The bits of the quarters whose windows all lie inside the row, those
  // from column e to the one whose last column's window ends at w - 1.
  const uint64_t inside = x >= e && x + kEdgeWord - 1 + e <= w - 1
                              ? ~uint64_t{0}
                              : edge_bits_between((e - x + kQuarter - 1) / kQuarter * kQuarter,
                                                  (w - e - x) / kQuarter * kQuarter);
  if ((open & ~inside) == 0) {
    // Every open quarter's windows lie inside the row: they take the test,
    // and their marks (at most 4 a lane) are added once.
    uint8x16_t sum = vdupq_n_u8(0);
    for (uint64_t left = open; left != 0;) {
      const int32_t first = __builtin_ctzll(left) & ~(kQuarter - 1);
      sum = vaddq_u8(sum, mark_quarter(a, b, c, e, x + first, m, k));
      left &= ~(uint64_t{0xffff} << first);
    }
    return vaddvq_u8(sum);
  }
  uint32_t count = 0;
  for (int32_t q = 0; q < 4 && x + kQuarter * q < w; ++q) {
    const int32_t xs = x + kQuarter * q;
    const uint64_t bits = (open >> (kQuarter * q)) & 0xffff;
    if (bits != 0 && xs >= e && xs + kQuarter - 1 + e <= w - 1) {
      count += vaddvq_u8(mark_quarter(a, b, c, e, xs, m, k));
      continue;
    }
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

// Zeros in the w >= 64 bytes of a mask row, the last 64 as one block.
inline void clear_row(uint8_t* m, int32_t w) {
  const uint8x16_t z = vdupq_n_u8(0);
  for (int32_t x = 0;; x += kEdgeWord) {
    uint8_t* at = x < w - kEdgeWord ? m + x : m + w - kEdgeWord;
    vst1q_u8(at, z);
    vst1q_u8(at + 16, z);
    vst1q_u8(at + 32, z);
    vst1q_u8(at + 48, z);
    if (x >= w - kEdgeWord) break;
  }
}

// Every bit of each lane set to the lane's bit 0 (the word before a row's
// first) or bit 63 (the word past its last).
inline uint64x2_t repeat_first(uint64x2_t v) {
  return vreinterpretq_u64_s64(vshrq_n_s64(vreinterpretq_s64_u64(vshlq_n_u64(v, 63)), 63));
}
inline uint64x2_t repeat_last(uint64x2_t v) {
  return vreinterpretq_u64_s64(vshrq_n_s64(vreinterpretq_s64_u64(v), 63));
}

// The bits of the words j0 - 1 .. j1 of map rows, a chunk at a time, for
// the three rows of the windows, each row's taken once (EdgeRowSlots).
class RowBitsCache : public EdgeRowSlots<RowBitsCache> {
 public:
  RowBitsCache(const EdgePlane& p, int32_t nw, int32_t rem, const Consts& k)
      : p_(p),
        nw_(nw),
        rem_(rem),
        k_(k),
        tail_shift_(vdupq_n_s64(rem - kEdgeWord)),
        tail_fill_(vdupq_n_u64(~edge_bits_between(0, rem))) {}

  void start_chunk(int32_t j0, int32_t j1) {
    j0_ = j0, j1_ = j1;
    forget();
  }

  const uint64x2_t* upper() const { return bits_[upper_]; }
  const uint64x2_t* middle() const { return bits_[middle_]; }
  const uint64x2_t* lower() const { return bits_[lower_]; }

  // Takes the words of map row row into slot s.
  void fill(int32_t s, int32_t row) {
    const uint8_t* r = p_.map + static_cast<ptrdiff_t>(row) * p_.step;
    uint64x2_t* out = bits_[s];
    const int32_t n = j1_ - j0_;
    const int32_t whole = j1_ == nw_ && rem_ < kEdgeWord ? n - 1 : n;
    for (int32_t i = 0; i < whole; ++i) out[i + 1] = word_bits(r, kEdgeWord * (j0_ + i), k_.lo, k_.hi);
    if (whole < n) out[n] = last_word(r);
    out[0] = j0_ == 0 ? repeat_first(out[1]) : word_bits(r, kEdgeWord * (j0_ - 1), k_.lo, k_.hi);
    out[n + 1] = j1_ == nw_ ? repeat_last(out[n]) : word_at(r, j1_);
  }

 private:
  // The bits of word j of a map row.
  uint64x2_t word_at(const uint8_t* r, int32_t j) const {
    return j == nw_ - 1 && rem_ < kEdgeWord ? last_word(r) : word_bits(r, kEdgeWord * j, k_.lo, k_.hi);
  }

  // The last word of a row of rem < 64 columns past the whole words, read
  // as the row's last 64 columns and moved into place, its columns past the
  // row repeating the last one's (bit 63 of the read).
  uint64x2_t last_word(const uint8_t* r) const {
    const uint64x2_t v = word_bits(r, kEdgeWord * (nw_ - 1) + rem_ - kEdgeWord, k_.lo, k_.hi);
    return vorrq_u64(vshlq_u64(v, tail_shift_), vandq_u64(repeat_last(v), tail_fill_));
  }

  const EdgePlane& p_;
  const int32_t nw_, rem_;
  const Consts& k_;
  const int64x2_t tail_shift_;
  const uint64x2_t tail_fill_;
  int32_t j0_ = 0, j1_ = 0;
  uint64x2_t bits_[3][kEdgeChunkWords + 2];
};

// For the n words of a chunk, each one's pixels whose windows reach both
// below and above the band, into open[]: the three rows' bits ORed, both
// lanes' bits ORed over the window's three columns (a shift by e each way
// with the neighbour words' bits), then the lanes ANDed.
void open_words(const uint64x2_t* a, const uint64x2_t* b, const uint64x2_t* c, int32_t e, int32_t n,
                uint64_t* open) {
  const int64x2_t up = vdupq_n_s64(e), up_far = vdupq_n_s64(kEdgeWord - e);
  const int64x2_t down = vdupq_n_s64(-e), down_far = vdupq_n_s64(e - kEdgeWord);
  uint64x2_t prev = vorrq_u64(vorrq_u64(a[0], b[0]), c[0]);
  uint64x2_t cur = vorrq_u64(vorrq_u64(a[1], b[1]), c[1]);
  for (int32_t i = 0; i < n; ++i) {
    const uint64x2_t next = vorrq_u64(vorrq_u64(a[i + 2], b[i + 2]), c[i + 2]);
    const uint64x2_t left = vorrq_u64(vshlq_u64(cur, up), vshlq_u64(prev, down_far));
    const uint64x2_t right = vorrq_u64(vshlq_u64(cur, down), vshlq_u64(next, up_far));
    const uint64x2_t win = vorrq_u64(cur, vorrq_u64(left, right));
    open[i] = vgetq_lane_u64(win, 0) & vgetq_lane_u64(win, 1);
    prev = cur, cur = next;
  }
}

}  // namespace

// The rows of a plane of width w >= 64, a chunk of words at a time: first
// the open pixels of each word, then the words without any get zeros and
// the others their tests. Within a chunk the rows go in runs e apart, so
// that each map row's bits serve the three windows that hold it.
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
  const int32_t e = static_cast<int32_t>(p.e), w = p.w, h = p.h;
  const int32_t nw = (w + kEdgeWord - 1) / kEdgeWord, rem = w - kEdgeWord * (nw - 1);
  const Consts k{vdupq_n_u8(p.band.lo), vdupq_n_u8(p.band.hi), vdupq_n_u8(p.band.span),
                 vdupq_n_s8(static_cast<int8_t>(-p.band.nmax))};
  RowBitsCache cache(p, nw, rem, k);
  uint64_t open[kEdgeChunkWords];
  const int32_t runs = e < h ? e : h;
  for (int32_t j0 = 0; j0 < nw; j0 += kEdgeChunkWords) {
    const int32_t j1 = nw - j0 < kEdgeChunkWords ? nw : j0 + kEdgeChunkWords;
    cache.start_chunk(j0, j1);
    for (int32_t y0 = 0; y0 < runs; ++y0) {
      const int32_t first[3] = {0, y0, y0 + e > h - 1 ? h - 1 : y0 + e};
      cache.start_run(first);
      for (int32_t y = y0;;) {
        const uint8_t *a = edge_row(p, y, -e), *b = edge_row(p, y, 0), *c = edge_row(p, y, e);
        uint8_t* m = p.mask + y * pitch;
        // The mask row is cleared with its first chunk, the last word (of
        // rem columns) as the row's last 64 columns; the tests then write
        // the bytes of the open pixels' quarters.
        if (j0 == 0) clear_row(m, w);
        open_words(cache.upper(), cache.middle(), cache.lower(), e, j1 - j0, open);
        // The last word's bits past the row are no pixels.
        if (j1 == nw) open[nw - 1 - j0] &= edge_bits_between(0, rem);
        for (int32_t j = j0; j < j1; ++j) {
          if (open[j - j0] != 0) count += mark_open_word(a, b, c, e, kEdgeWord * j, open[j - j0], m, w, p.band, k);
        }
        y += e;
        if (y >= h) break;
        cache.step_down(y + e > h - 1 ? h - 1 : y + e);
      }
    }
  }
  return count;
}

}  // namespace kernels
}  // namespace qelvo

#endif
