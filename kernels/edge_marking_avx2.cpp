// Foreground-edge marking, the AVX2 column form: words of 64 columns, the
// full test 32 columns at a time.

#include "edge_marking_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

namespace {

constexpr int32_t kHalf = 32;

QELVO_TARGET_AVX2 inline __m256i load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QELVO_TARGET_AVX2 inline void store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// All ones in the lanes where a <= b, unsigned.
QELVO_TARGET_AVX2 inline __m256i le_u8(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }

// -1 in the lanes whose sample lies in the band.
QELVO_TARGET_AVX2 inline __m256i in_band(__m256i s, __m256i lo, __m256i span) {
  const __m256i t = _mm256_sub_epi8(s, lo);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, span), t);
}

struct Consts {
  __m256i lo, lo_m1, hi, span, neg_nmax, one;
  // Added to (kAdd) or taken from a byte with saturation, they set its top
  // bit exactly when the byte is at least lo, or at least hi + 1.
  __m256i to_lo, to_above;
};

// The top bit of each byte set where it is at least the threshold that t
// moves to 128: by adding with saturation when the threshold is at most
// 128, else by subtracting.
template <bool kAdd>
QELVO_TARGET_AVX2 inline __m256i at_least(__m256i v, __m256i t) {
  return kAdd ? _mm256_adds_epu8(v, t) : _mm256_subs_epu8(v, t);
}

// The bits of columns [x, x + 64) of rows a, b, c: where the three rows'
// minimum lies inside or above the band (not below it), and where their
// maximum lies above it.
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 inline void word_bits(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t x,
                                        const Consts& k, uint64_t& not_below, uint64_t& above) {
  const __m256i a0 = load(a + x), b0 = load(b + x), c0 = load(c + x);
  const __m256i a1 = load(a + x + kHalf), b1 = load(b + x + kHalf), c1 = load(c + x + kHalf);
  const __m256i mn0 = _mm256_min_epu8(_mm256_min_epu8(a0, b0), c0);
  const __m256i mn1 = _mm256_min_epu8(_mm256_min_epu8(a1, b1), c1);
  const __m256i mx0 = _mm256_max_epu8(_mm256_max_epu8(a0, b0), c0);
  const __m256i mx1 = _mm256_max_epu8(_mm256_max_epu8(a1, b1), c1);
  const uint32_t nb0 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kLoAdd>(mn0, k.to_lo)));
  const uint32_t nb1 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kLoAdd>(mn1, k.to_lo)));
  const uint32_t ab0 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kHiAdd>(mx0, k.to_above)));
  const uint32_t ab1 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kHiAdd>(mx1, k.to_above)));
  not_below = nb0 | static_cast<uint64_t>(nb1) << kHalf;
  above = ab0 | static_cast<uint64_t>(ab1) << kHalf;
}

// The full test of the 32 columns from xs, whose windows lie inside the
// row; writes their mask bytes and returns the lanes marked.
QELVO_TARGET_AVX2 inline uint32_t mark_half(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e,
                                            int32_t xs, uint8_t* m, const Consts& k) {
  const __m256i s[9] = {load(a + xs - e), load(a + xs), load(a + xs + e), load(b + xs - e), load(b + xs),
                        load(b + xs + e), load(c + xs - e), load(c + xs), load(c + xs + e)};
  __m256i mn = s[0], mx = s[0];
  __m256i neg_n = in_band(s[0], k.lo, k.span);
  for (int32_t i = 1; i < 9; ++i) {
    mn = _mm256_min_epu8(mn, s[i]);
    mx = _mm256_max_epu8(mx, s[i]);
    neg_n = _mm256_add_epi8(neg_n, in_band(s[i], k.lo, k.span));
  }
  // Some sample below the band (mn <= lo - 1) and some above (not mx <= hi),
  // mn < centre < mx, and n < nmax as -n > -nmax (n <= 9).
  __m256i on = _mm256_andnot_si256(le_u8(mx, k.hi), le_u8(mn, k.lo_m1));
  on = _mm256_andnot_si256(le_u8(s[4], mn), on);
  on = _mm256_andnot_si256(le_u8(mx, s[4]), on);
  on = _mm256_and_si256(on, _mm256_cmpgt_epi8(neg_n, k.neg_nmax));
  store(m + xs, _mm256_and_si256(on, k.one));
  return static_cast<uint32_t>(_mm256_movemask_epi8(on));
}

// The word of columns from x whose pixels open (some bits set) can be
// marked. Each half with such pixels takes the full test over the 32
// columns nearest to it whose windows lie inside the row (they may reach
// into the next or the last half: the test gives their bytes exactly, as
// does every store of the row); the pixels whose windows reach past the row
// go one by one. Returns the count of the word's own columns.
QELVO_TARGET_AVX2 uint32_t mark_open_word(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t x,
                                          uint64_t open, uint8_t* m, int32_t w, const EdgeBand& band,
                                          const Consts& k) {
  uint32_t count = 0;
  if (x >= e && x + kEdgeWord - 1 + e <= w - 1) {
    // Every window of the word lies inside the row: each half takes the full
    // test, or zeros.
    for (int32_t h = 0; h < 2; ++h) {
      const int32_t xs = x + kHalf * h;
      if (((open >> (kHalf * h)) & 0xffffffffu) != 0) {
        count += static_cast<uint32_t>(__builtin_popcount(mark_half(a, b, c, e, xs, m, k)));
      } else {
        store(m + xs, _mm256_setzero_si256());
      }
    }
    return count;
  }
  for (int32_t h = 0; h < 2 && x + kHalf * h < w; ++h) {
    const int32_t xs = x + kHalf * h;
    const uint64_t bits = (open >> (kHalf * h)) & 0xffffffffu;
    if (bits != 0 && xs >= e && xs + kHalf - 1 + e <= w - 1) {
      count += static_cast<uint32_t>(__builtin_popcount(mark_half(a, b, c, e, xs, m, k)));
      continue;
    }
    // Whole halves are cleared here, the row's last columns are already.
    if (xs + kHalf <= w) store(m + xs, _mm256_setzero_si256());
    if (bits == 0) continue;
    // The half's columns whose windows lie inside the row, e .. w - 1 - e.
    const uint64_t inner = edge_bits_between(e - xs, w - e - xs) & 0xffffffffu;
    if (w >= kHalf + 2 * e && (bits & inner) != 0) {
      const int32_t xv = xs < e ? e : (xs > w - kHalf - e ? w - kHalf - e : xs);
      const uint64_t on = mark_half(a, b, c, e, xv, m, k);
      // Lane i of the test is column xv + i.
      const int32_t d = xv - xs;
      const uint64_t lanes = d >= 0 ? inner >> d : (-d < kEdgeWord ? inner << -d : 0);
      count += static_cast<uint32_t>(__builtin_popcountll(on & lanes));
    }
    const uint64_t outer = w >= kHalf + 2 * e ? bits & ~inner : bits;
    if (outer != 0) count += mark_bits_plain(a, b, c, e, m, w, xs, outer, band);
  }
  return count;
}

// The bits of word j of a row of nw words (the last one, of rem columns,
// read as the row's last 64 columns and moved into place).
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 inline void row_word_bits(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t j,
                                            int32_t nw, int32_t rem, const Consts& k, uint64_t& nb, uint64_t& ab) {
  if (j == nw - 1 && rem < kEdgeWord) {
    word_bits<kLoAdd, kHiAdd>(a, b, c, kEdgeWord * j + rem - kEdgeWord, k, nb, ab);
    nb = edge_fill(nb >> (kEdgeWord - rem), rem);
    ab = edge_fill(ab >> (kEdgeWord - rem), rem);
  } else {
    word_bits<kLoAdd, kHiAdd>(a, b, c, kEdgeWord * j, k, nb, ab);
  }
}

// The bits of two words in a row of a row's words: the one before the next
// word to take and that word's.
struct RowBits {
  uint64_t nb_prev, ab_prev, nb_cur, ab_cur;
};

// For the words j0 .. j1 - 1 of a row of nw words, each one's pixels whose
// windows reach both below and above the band, into open[j - j0]; each
// word's bits are taken one word ahead of its window, the words past the
// row's ends repeating the border column's bits. The half size is kE, or e
// when kE is 0.
template <bool kLoAdd, bool kHiAdd, int32_t kE>
QELVO_TARGET_AVX2 void open_words(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t j0,
                                  int32_t j1, int32_t nw, int32_t rem, const Consts& k, RowBits& r,
                                  uint64_t* open) {
  const int32_t ee = kE > 0 ? kE : e;
  uint64_t nb_prev = r.nb_prev, ab_prev = r.ab_prev, nb_cur = r.nb_cur, ab_cur = r.ab_cur;
  for (int32_t j = j0; j < j1; ++j) {
    uint64_t nb_next, ab_next;
    if (j + 1 < nw) {
      row_word_bits<kLoAdd, kHiAdd>(a, b, c, j + 1, nw, rem, k, nb_next, ab_next);
    } else {
      nb_next = edge_repeat(nb_cur >> 63), ab_next = edge_repeat(ab_cur >> 63);
    }
    open[j - j0] = edge_window_or(ab_prev, ab_cur, ab_next, ee) & ~edge_window_and(nb_prev, nb_cur, nb_next, ee);
    nb_prev = nb_cur, ab_prev = ab_cur, nb_cur = nb_next, ab_cur = ab_next;
  }
  r = RowBits{nb_prev, ab_prev, nb_cur, ab_cur};
}

// The rows of a plane of width w >= 64, a chunk of words at a time: first
// the open pixels of each word, then the words without any get zeros and
// the others their tests.
template <bool kLoAdd, bool kHiAdd, int32_t kE>
QELVO_TARGET_AVX2 uint32_t mark_rows(const EdgePlane& p, const Consts& k) {
  const size_t pitch = static_cast<size_t>(p.w);
  const int32_t e = static_cast<int32_t>(p.e), w = p.w;
  const int32_t nw = (w + kEdgeWord - 1) / kEdgeWord, rem = w - kEdgeWord * (nw - 1);
  const __m256i zero = _mm256_setzero_si256();
  uint64_t open[kEdgeChunkWords];
  uint32_t count = 0;
  for (int32_t y = 0; y < p.h; ++y) {
    const uint8_t *a = edge_row(p, y, -e), *b = edge_row(p, y, 0), *c = edge_row(p, y, e);
    uint8_t* m = p.mask + y * pitch;
    // The last word's columns past those of the whole words, cleared first:
    // the whole words' stores then rewrite those they share.
    if (rem < kEdgeWord) store(m + w - kEdgeWord, zero), store(m + w - kHalf, zero);
    RowBits r;
    row_word_bits<kLoAdd, kHiAdd>(a, b, c, 0, nw, rem, k, r.nb_cur, r.ab_cur);
    r.nb_prev = edge_repeat(r.nb_cur), r.ab_prev = edge_repeat(r.ab_cur);
    for (int32_t j0 = 0; j0 < nw; j0 += kEdgeChunkWords) {
      const int32_t j1 = nw - j0 < kEdgeChunkWords ? nw : j0 + kEdgeChunkWords;
      open_words<kLoAdd, kHiAdd, kE>(a, b, c, e, j0, j1, nw, rem, k, r, open);
      for (int32_t j = j0; j < j1; ++j) {
        const int32_t x = kEdgeWord * j;
        const uint64_t o = j == nw - 1 ? open[j - j0] & edge_bits_between(0, rem) : open[j - j0];
        if (o == 0) {
          if (x + kEdgeWord <= w) store(m + x, zero), store(m + x + kHalf, zero);
        } else {
          count += mark_open_word(a, b, c, e, x, o, m, w, p.band, k);
        }
      }
    }
  }
  return count;
}

template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 uint32_t mark_rows_at(const EdgePlane& p, const Consts& k) {
  // The small windows, those of the sizes in use, with their shifts fixed.
  switch (p.e) {
    case 1:
      return mark_rows<kLoAdd, kHiAdd, 1>(p, k);
    case 2:
      return mark_rows<kLoAdd, kHiAdd, 2>(p, k);
    case 3:
      return mark_rows<kLoAdd, kHiAdd, 3>(p, k);
    default:
      return mark_rows<kLoAdd, kHiAdd, 0>(p, k);
  }
}

}  // namespace

QELVO_TARGET_AVX2 uint32_t mark_plane_columns_avx2(const EdgePlane& p) {
  if (p.w < kEdgeWord) {
    const size_t pitch = static_cast<size_t>(p.w);
    uint32_t count = 0;
    for (int32_t y = 0; y < p.h; ++y) {
      count += mark_columns_plain(edge_row(p, y, -p.e), edge_row(p, y, 0), edge_row(p, y, p.e), p.e,
                                  p.mask + y * pitch, p.w, 0, p.w, p.band);
    }
    return count;
  }
  // The thresholds lo and hi + 1 moved to 128 (both lie in 1 .. 255).
  const int32_t t_lo = p.band.lo, t_above = p.band.hi + 1;
  const bool lo_add = t_lo <= 128, hi_add = t_above <= 128;
  auto shift = [](int32_t t) { return static_cast<char>(t <= 128 ? 128 - t : t - 128); };
  const Consts k{_mm256_set1_epi8(static_cast<char>(p.band.lo)), _mm256_set1_epi8(static_cast<char>(p.band.lo - 1)),
                 _mm256_set1_epi8(static_cast<char>(p.band.hi)), _mm256_set1_epi8(static_cast<char>(p.band.span)),
                 _mm256_set1_epi8(static_cast<char>(-static_cast<int32_t>(p.band.nmax))), _mm256_set1_epi8(1),
                 _mm256_set1_epi8(shift(t_lo)), _mm256_set1_epi8(shift(t_above))};
  if (lo_add) return hi_add ? mark_rows_at<true, true>(p, k) : mark_rows_at<true, false>(p, k);
  return hi_add ? mark_rows_at<false, true>(p, k) : mark_rows_at<false, false>(p, k);
}

}  // namespace kernels
}  // namespace qelvo

#endif
