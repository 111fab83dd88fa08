// Foreground-edge marking, the AVX2 column form: words of 64 columns. What
// asks only whether samples lie below, in or above the band is taken on bit
// words, four words a vector: the window reaching below and above the band,
// and the in-band count. Only the pixels that pass that and whose centre lies
// outside the band read their samples again, 32 columns at a time, to see
// whether the centre is one of the window's extremes.

#include "edge_marking_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

namespace {

constexpr int32_t kHalf = 32;
// Words in a vector of bit words.
constexpr int32_t kLanes = 4;

QELVO_TARGET_AVX2 inline __m256i load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QELVO_TARGET_AVX2 inline void store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

QELVO_TARGET_AVX2 inline __m256i load_words(const uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QELVO_TARGET_AVX2 inline void store_words(uint64_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

struct Consts {
  // Added to (kAdd) or taken from a byte with saturation, they set its top
  // bit exactly when the byte is at least lo, or at least hi + 1.
  __m256i to_lo, to_above;
  // The half window size e and 64 - e as shift counts of 64-bit lanes.
  __m128i e, e_far;
  // All ones where bit i of 16 - nmax is set (i = 0 .. 4): an in-band count
  // n (0 .. 9) is below nmax (0 .. 10) exactly when n + 16 - nmax carries
  // nothing out of four bits.
  __m256i add[5];
  // Mask bytes from bits: byte i takes byte i / 8 of a 32-bit word and
  // keeps its bit i % 8.
  __m256i spread, bit, one;
};

// The top bit of each byte set where it is at least the threshold that t
// moves to 128: by adding with saturation when the threshold is at most
// 128, else by subtracting.
template <bool kAdd>
QELVO_TARGET_AVX2 inline __m256i at_least(__m256i v, __m256i t) {
  return kAdd ? _mm256_adds_epu8(v, t) : _mm256_subs_epu8(v, t);
}

// The bits of columns [x, x + 64) of one map row: where it is not below the
// band (at least lo), and where it lies above it.
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 inline void word_bits(const uint8_t* r, int32_t x, const Consts& k, uint64_t& not_below,
                                        uint64_t& above) {
  const __m256i v0 = load(r + x), v1 = load(r + x + kHalf);
  const uint32_t nb0 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kLoAdd>(v0, k.to_lo)));
  const uint32_t nb1 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kLoAdd>(v1, k.to_lo)));
  const uint32_t ab0 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kHiAdd>(v0, k.to_above)));
  const uint32_t ab1 = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kHiAdd>(v1, k.to_above)));
  not_below = nb0 | static_cast<uint64_t>(nb1) << kHalf;
  above = ab0 | static_cast<uint64_t>(ab1) << kHalf;
}

// The bits of word j of a map row of nw words (the last one, of rem columns,
// read as the row's last 64 columns and moved into place, its bits past the
// row repeating the last column's).
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 inline void row_word_bits(const uint8_t* r, int32_t j, int32_t nw, int32_t rem, const Consts& k,
                                            uint64_t& nb, uint64_t& ab) {
  if (j == nw - 1 && rem < kEdgeWord) {
    word_bits<kLoAdd, kHiAdd>(r, kEdgeWord * j + rem - kEdgeWord, k, nb, ab);
    nb = edge_fill(nb >> (kEdgeWord - rem), rem);
    ab = edge_fill(ab >> (kEdgeWord - rem), rem);
  } else {
    word_bits<kLoAdd, kHiAdd>(r, kEdgeWord * j, k, nb, ab);
  }
}

// Bit x of each lane taken from column x - e (after) and x + e (before) of
// the words in a row, prev, cur and next.
// The shifts are e and far = 64 - e.
QELVO_TARGET_AVX2 inline __m256i from_left(__m256i prev, __m256i cur, __m128i e, __m128i far) {
  return _mm256_or_si256(_mm256_sll_epi64(cur, e), _mm256_srl_epi64(prev, far));
}
QELVO_TARGET_AVX2 inline __m256i from_right(__m256i cur, __m256i next, __m128i e, __m128i far) {
  return _mm256_or_si256(_mm256_srl_epi64(cur, e), _mm256_sll_epi64(next, far));
}

// The sum and carry of three bit planes.
struct SumCarry {
  __m256i sum, carry;
};
QELVO_TARGET_AVX2 inline SumCarry add3(__m256i a, __m256i b, __m256i c) {
  const __m256i t = _mm256_xor_si256(a, b);
  return {_mm256_xor_si256(t, c), _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, t))};
}

// What one map row gives the windows that hold it, for the words of a chunk
// (entry i for word j0 + i, bit i for column 64 j + i), over its columns
// x - e, x and x + e, clamped to the row.
struct RowWords {
  uint64_t none_below[kEdgeChunkWords];  // none of the three lies below the band
  uint64_t any_above[kEdgeChunkWords];   // some of them lies above it
  // How many of them lie in the band, 0 .. 3, as two bit planes.
  uint64_t count0[kEdgeChunkWords], count1[kEdgeChunkWords];
  uint64_t centre_in[kEdgeChunkWords];  // column x itself lies in the band
};
static_assert(kEdgeChunkWords % kLanes == 0, "a chunk holds whole vectors of words");

// The bits of columns [x, x + 32) of one map row: where it is not below the
// band, and where it lies above it.
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 inline void half_bits(const uint8_t* r, int32_t x, const Consts& k, uint32_t& not_below,
                                        uint32_t& above) {
  const __m256i v = load(r + x);
  not_below = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kLoAdd>(v, k.to_lo)));
  above = static_cast<uint32_t>(_mm256_movemask_epi8(at_least<kHiAdd>(v, k.to_above)));
}

// Words i .. i + 3 of an array of words kept as 32-bit halves, low half
// first; word i alone.
QELVO_TARGET_AVX2 inline __m256i words(const uint32_t* v, int32_t i) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 2 * i));
}
inline void set_word(uint32_t* v, int32_t i, uint64_t bits) {
  v[2 * i] = static_cast<uint32_t>(bits), v[2 * i + 1] = static_cast<uint32_t>(bits >> kHalf);
}

// The row words of map row r for the words j0 .. j1 - 1 of a row of nw
// words, all vectors of four words whole (the entries past the chunk's are
// not used).
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 void fill_row_words(const uint8_t* r, int32_t j0, int32_t j1, int32_t nw, int32_t rem,
                                      const Consts& k, RowWords& out) {
  // Word i + 1 holds the bits of word j0 + i, i = -1 .. n, as two halves;
  // the words before the row's first and past its last repeat the border
  // column's bit, and the words the last vector reads past those copy the
  // last.
  uint32_t nb[2 * (kEdgeChunkWords + 2)], ab[2 * (kEdgeChunkWords + 2)];
  const int32_t n = j1 - j0, nv = (n + kLanes - 1) / kLanes * kLanes;
  const int32_t whole = j1 == nw && rem < kEdgeWord ? n - 1 : n;
  const uint8_t* at = r + kEdgeWord * j0;
  for (int32_t q = 0; q < 2 * whole; ++q) half_bits<kLoAdd, kHiAdd>(at, kHalf * q, k, nb[q + 2], ab[q + 2]);
  if (whole < n) {
    uint64_t lnb, lab;
    row_word_bits<kLoAdd, kHiAdd>(r, nw - 1, nw, rem, k, lnb, lab);
    set_word(nb, n, lnb), set_word(ab, n, lab);
  }
  if (j0 > 0) {
    half_bits<kLoAdd, kHiAdd>(at, -kEdgeWord, k, nb[0], ab[0]);
    half_bits<kLoAdd, kHiAdd>(at, -kHalf, k, nb[1], ab[1]);
  } else {
    nb[0] = nb[1] = 0u - (nb[2] & 1), ab[0] = ab[1] = 0u - (ab[2] & 1);
  }
  if (j1 < nw) {
    uint64_t nnb, nab;
    row_word_bits<kLoAdd, kHiAdd>(r, j1, nw, rem, k, nnb, nab);
    set_word(nb, n + 1, nnb), set_word(ab, n + 1, nab);
  } else {
    nb[2 * n + 2] = nb[2 * n + 3] = 0u - (nb[2 * n + 1] >> 31);
    ab[2 * n + 2] = ab[2 * n + 3] = 0u - (ab[2 * n + 1] >> 31);
  }
  for (int32_t q = 2 * n + 4; q < 2 * (nv + 2); ++q) nb[q] = nb[2 * n + 2], ab[q] = ab[2 * n + 2];
  // The shifts kept in registers: the stores below could reach k.
  const __m128i e = k.e, far = k.e_far;
  for (int32_t i = 0; i < nv; i += kLanes) {
    const __m256i nbp = words(nb, i), nbc = words(nb, i + 1), nbn = words(nb, i + 2);
    const __m256i abp = words(ab, i), abc = words(ab, i + 1), abn = words(ab, i + 2);
    store_words(out.none_below + i,
                _mm256_and_si256(_mm256_and_si256(nbc, from_left(nbp, nbc, e, far)), from_right(nbc, nbn, e, far)));
    store_words(out.any_above + i,
                _mm256_or_si256(_mm256_or_si256(abc, from_left(abp, abc, e, far)), from_right(abc, abn, e, far)));
    // In the band: not below it and not above it.
    const __m256i ibp = _mm256_andnot_si256(abp, nbp), ibc = _mm256_andnot_si256(abc, nbc),
                  ibn = _mm256_andnot_si256(abn, nbn);
    const SumCarry n3 = add3(from_left(ibp, ibc, e, far), ibc, from_right(ibc, ibn, e, far));
    store_words(out.count0 + i, n3.sum);
    store_words(out.count1 + i, n3.carry);
    store_words(out.centre_in + i, ibc);
  }
}

// For the n words of a chunk, the pixels of the row whose windows hold the
// map rows of a, b and c that can be marked: their windows reach below and
// above the band and hold fewer than nmax samples in it (cand); and of
// those the ones whose centre lies outside the band (out), the only ones
// whose centre may be one of the window's extremes. Both as halves of 32
// columns, half 2 i + h for the columns from 64 i + 32 h; bit q of
// open[q / 64] is set when half q holds candidates.
QELVO_TARGET_AVX2 void candidates(const RowWords& a, const RowWords& b, const RowWords& c, int32_t n,
                                  const Consts& k, uint32_t* cand, uint32_t* out, uint64_t* open) {
  open[0] = open[1] = 0;
  for (int32_t i = 0; i < n; i += kLanes) {
    const __m256i none_below = _mm256_and_si256(
        _mm256_and_si256(load_words(a.none_below + i), load_words(b.none_below + i)), load_words(c.none_below + i));
    const __m256i any_above = _mm256_or_si256(
        _mm256_or_si256(load_words(a.any_above + i), load_words(b.any_above + i)), load_words(c.any_above + i));
    // The in-band count, 0 .. 9, as the bit planes s0 .. s3: the three rows'
    // counts of 0 .. 3 added plane by plane.
    const SumCarry p0 = add3(load_words(a.count0 + i), load_words(b.count0 + i), load_words(c.count0 + i));
    const SumCarry p1 = add3(load_words(a.count1 + i), load_words(b.count1 + i), load_words(c.count1 + i));
    const __m256i s0 = p0.sum, s1 = _mm256_xor_si256(p1.sum, p0.carry);
    const __m256i c2 = _mm256_and_si256(p1.sum, p0.carry);
    const __m256i s2 = _mm256_xor_si256(p1.carry, c2), s3 = _mm256_and_si256(p1.carry, c2);
    // The carries of n + 16 - nmax, plane by plane.
    __m256i carry = _mm256_and_si256(s0, k.add[0]);
    const __m256i s[3] = {s1, s2, s3};
    for (int32_t bit = 1; bit < 4; ++bit) {
      const __m256i si = s[bit - 1];
      carry = _mm256_or_si256(_mm256_and_si256(si, carry), _mm256_and_si256(k.add[bit], _mm256_or_si256(si, carry)));
    }
    // A carry, or 16 - nmax = 16 itself: n is not below nmax.
    const __m256i many = _mm256_or_si256(carry, k.add[4]);
    const __m256i can = _mm256_andnot_si256(many, _mm256_andnot_si256(none_below, any_above));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cand + 2 * i), can);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_andnot_si256(load_words(b.centre_in + i), can));
    const uint32_t empty = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(can, _mm256_setzero_si256()))));
    open[i / 32] |= static_cast<uint64_t>(~empty & 0xffu) << (2 * i % 64);
  }
}

// For the 32 columns from xs, whose windows lie inside the row: the bits
// of those whose centre equals its window's minimum or maximum.
QELVO_TARGET_AVX2 inline uint32_t half_extremes(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e,
                                                int32_t xs) {
  const __m256i s[9] = {load(a + xs - e), load(a + xs), load(a + xs + e), load(b + xs - e), load(b + xs),
                        load(b + xs + e), load(c + xs - e), load(c + xs), load(c + xs + e)};
  __m256i mn = s[0], mx = s[0];
  for (int32_t i = 1; i < 9; ++i) {
    mn = _mm256_min_epu8(mn, s[i]);
    mx = _mm256_max_epu8(mx, s[i]);
  }
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(mn, s[4]), _mm256_cmpeq_epi8(mx, s[4]))));
}

// The same for one column x, its outer samples clamped to the row.
inline bool pixel_extreme(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t w, int32_t x) {
  const int32_t cl = x - e < 0 ? 0 : x - e, cr = x + e > w - 1 ? w - 1 : x + e;
  const uint8_t s[9] = {a[cl], a[x], a[cr], b[cl], b[x], b[cr], c[cl], c[x], c[cr]};
  uint8_t mn = s[0], mx = s[0];
  for (uint8_t v : s) mn = v < mn ? v : mn, mx = v > mx ? v : mx;
  return mn == s[4] || mx == s[4];
}

// Of the columns xs + i of the bits of need, in a half some of whose
// windows reach past the row: those whose centre is one of its window's
// extremes. The columns whose windows lie inside the row take the vector
// test over the 32 columns nearest to the half that all do; the others go
// one by one.
QELVO_TARGET_AVX2 uint32_t border_extremes(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e,
                                           int32_t xs, int32_t w, uint32_t need) {
  uint64_t eq = 0;
  // The half's columns whose windows lie inside the row, e .. w - 1 - e.
  const uint64_t inner = w >= kHalf + 2 * e ? edge_bits_between(e - xs, w - e - xs) & 0xffffffffu : 0;
  if ((need & inner) != 0) {
    const int32_t xv = xs < e ? e : (xs > w - kHalf - e ? w - kHalf - e : xs);
    const uint64_t v = half_extremes(a, b, c, e, xv);
    // Lane i of the test is column xv + i, bit i - d of the half's.
    const int32_t d = xv - xs;
    eq = (d >= 0 ? v << d : (-d < kEdgeWord ? v >> -d : 0)) & inner;
  }
  for (uint64_t left = need & ~inner; left != 0; left &= left - 1) {
    const int32_t i = __builtin_ctzll(left);
    if (pixel_extreme(a, b, c, e, w, xs + i)) eq |= uint64_t{1} << i;
  }
  return static_cast<uint32_t>(eq);
}

// Of the columns x + i of the bits of need in the word from x: those whose
// centre is one of its window's extremes.
QELVO_TARGET_AVX2 inline uint64_t word_extremes(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e,
                                                int32_t x, int32_t w, uint64_t need) {
  uint64_t eq = 0;
  for (int32_t h = 0; h < 2; ++h) {
    const uint32_t bits = static_cast<uint32_t>(need >> (kHalf * h));
    if (bits == 0) continue;
    const int32_t xs = x + kHalf * h;
    const uint32_t half = xs >= e && xs + kHalf - 1 + e <= w - 1 ? half_extremes(a, b, c, e, xs)
                                                                 : border_extremes(a, b, c, e, xs, w, bits);
    eq |= static_cast<uint64_t>(half) << (kHalf * h);
  }
  return eq;
}

// The mask bytes (0 or 1) of 32 bits.
QELVO_TARGET_AVX2 inline __m256i mask_bytes(uint32_t bits, const Consts& k) {
  const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(bits)), k.spread);
  return _mm256_min_epu8(_mm256_and_si256(v, k.bit), k.one);
}

// Zeros in the mask bytes of columns [x0, x1) of a row of w >= 64
// columns, x0 a multiple of 64: whole words, the last 64 columns of the
// row as one block.
QELVO_TARGET_AVX2 inline void clear_columns(uint8_t* m, int32_t x0, int32_t x1, int32_t w) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = x0;
  for (; x + kEdgeWord <= x1; x += kEdgeWord) store(m + x, zero), store(m + x + kHalf, zero);
  if (x < x1) store(m + w - kEdgeWord, zero), store(m + w - kHalf, zero);
}

// The row words of the map rows of the three rows of the windows, a chunk
// at a time, each row's taken once (EdgeRowSlots).
template <bool kLoAdd, bool kHiAdd>
class RowWordsCache : public EdgeRowSlots<RowWordsCache<kLoAdd, kHiAdd>> {
 public:
  RowWordsCache(const EdgePlane& p, int32_t nw, int32_t rem, const Consts& k) : p_(p), nw_(nw), rem_(rem), k_(k) {}

  void start_chunk(int32_t j0, int32_t j1) {
    j0_ = j0, j1_ = j1;
    this->forget();
  }

  const RowWords& upper() const { return words_[this->upper_]; }
  const RowWords& middle() const { return words_[this->middle_]; }
  const RowWords& lower() const { return words_[this->lower_]; }

  // Takes the words of map row row into slot s.
  QELVO_TARGET_AVX2 void fill(int32_t s, int32_t row) {
    fill_row_words<kLoAdd, kHiAdd>(p_.map + static_cast<ptrdiff_t>(row) * p_.step, j0_, j1_, nw_, rem_, k_,
                                   words_[s]);
  }

 private:
  const EdgePlane& p_;
  const int32_t nw_, rem_;
  const Consts& k_;
  int32_t j0_ = 0, j1_ = 0;
  RowWords words_[3];
};

// The rows of a plane of width w >= 64, a chunk of words at a time: the
// pixels that can be marked in bit words, the test of the centre against
// the window's extremes for those whose centre lies outside the band, then
// the mask bytes from the bits. Within a chunk the rows go in runs e apart,
// so that each map row's words serve the three windows that hold it.
template <bool kLoAdd, bool kHiAdd>
QELVO_TARGET_AVX2 uint32_t mark_rows(const EdgePlane& p, const Consts& k) {
  const size_t pitch = static_cast<size_t>(p.w);
  const int32_t e = static_cast<int32_t>(p.e), w = p.w, h = p.h;
  const int32_t nw = (w + kEdgeWord - 1) / kEdgeWord, rem = w - kEdgeWord * (nw - 1);
  RowWordsCache<kLoAdd, kHiAdd> cache(p, nw, rem, k);
  uint32_t cand[2 * kEdgeChunkWords], out[2 * kEdgeChunkWords];
  uint64_t open[2];
  uint32_t count = 0;
  const int32_t runs = e < h ? e : h;
  for (int32_t j0 = 0; j0 < nw;) {
    // The last word of a row of rem < 64 columns is written as the row's
    // last 64 columns, with the bits of the word before it: a chunk never
    // leaves it alone for the next.
    const int32_t left = nw - j0;
    const int32_t j1 = left <= kEdgeChunkWords ? nw : j0 + (left == kEdgeChunkWords + 1 ? kEdgeChunkWords - 1
                                                                                         : kEdgeChunkWords);
    const int32_t n = j1 - j0, nv = (n + kLanes - 1) / kLanes * kLanes;
    cache.start_chunk(j0, j1);
    for (int32_t y0 = 0; y0 < runs; ++y0) {
      const int32_t first[3] = {0, y0, y0 + e > h - 1 ? h - 1 : y0 + e};
      cache.start_run(first);
      for (int32_t y = y0;;) {
        const uint8_t *a = edge_row(p, y, -e), *b = edge_row(p, y, 0), *c = edge_row(p, y, e);
        uint8_t* m = p.mask + y * pitch;
        candidates(cache.upper(), cache.middle(), cache.lower(), nv, k, cand, out, open);
        // The words the last vector takes past the chunk's are none of it.
        open[0] &= edge_bits_between(0, 2 * n), open[1] &= edge_bits_between(0, 2 * n - kEdgeWord);
        if (j1 == nw && rem < kEdgeWord) {
          // The last word's bits past the row are no pixels.
          const int32_t q = 2 * (n - 1);
          const uint64_t cols = edge_bits_between(0, rem);
          cand[q] &= static_cast<uint32_t>(cols), cand[q + 1] &= static_cast<uint32_t>(cols >> kHalf);
          open[q / 64] &= ~(uint64_t{3} << q % 64);
          open[q / 64] |= static_cast<uint64_t>(cand[q] != 0) << q % 64 | static_cast<uint64_t>(cand[q + 1] != 0)
                                                                               << (q + 1) % 64;
        }
        clear_columns(m, kEdgeWord * j0, j1 == nw ? w : kEdgeWord * j1, w);
        // The halves with candidates, in column order: their test, their
        // count and their mask bytes, the last half of a row of w not a
        // multiple of 32 as the row's last 32 columns.
        for (int32_t r = 0; r < 2; ++r) {
          for (uint64_t left = open[r]; left != 0; left &= left - 1) {
            const int32_t q = 64 * r + __builtin_ctzll(left);
            const int32_t xs = kEdgeWord * j0 + kHalf * q;
            uint32_t on = cand[q];
            on &= ~(xs >= e && xs + kHalf - 1 + e <= w - 1 ? half_extremes(a, b, c, e, xs)
                                                           : border_extremes(a, b, c, e, xs, w, on & out[q]));
            cand[q] = on;
            count += static_cast<uint32_t>(__builtin_popcount(on));
            if (xs + kHalf <= w) {
              store(m + xs, mask_bytes(on, k));
            } else {
              const int32_t part = w - xs;
              store(m + w - kHalf, mask_bytes(cand[q - 1] >> part | on << (kHalf - part), k));
            }
          }
        }
        y += e;
        if (y >= h) break;
        cache.step_down(y + e > h - 1 ? h - 1 : y + e);
      }
    }
    j0 = j1;
  }
  return count;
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
  const int32_t add = 16 - p.band.nmax;
  auto add_bit = [add](int32_t i) { return static_cast<int64_t>((add >> i) & 1 ? -1 : 0); };
  const Consts k{_mm256_set1_epi8(shift(t_lo)),
                 _mm256_set1_epi8(shift(t_above)),
                 _mm_cvtsi32_si128(static_cast<int32_t>(p.e)),
                 _mm_cvtsi32_si128(kEdgeWord - static_cast<int32_t>(p.e)),
                 {_mm256_set1_epi64x(add_bit(0)), _mm256_set1_epi64x(add_bit(1)), _mm256_set1_epi64x(add_bit(2)),
                  _mm256_set1_epi64x(add_bit(3)), _mm256_set1_epi64x(add_bit(4))},
                 _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3,
                                  3, 3, 3, 3, 3),
                 _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull)),
                 _mm256_set1_epi8(1)};
  if (lo_add) return hi_add ? mark_rows<true, true>(p, k) : mark_rows<true, false>(p, k);
  return hi_add ? mark_rows<false, true>(p, k) : mark_rows<false, false>(p, k);
}

}  // namespace kernels
}  // namespace qelvo

#endif
