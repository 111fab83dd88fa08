// Foreground-edge marking, the AVX2 column form: 32 columns at a time.

#include "edge_marking_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

namespace {

constexpr int32_t kBlock = 32;
// Columns of the row taken at once, and the entries their column extremes
// need: a chunk of up to kChunk + kBlock - 1 columns and e more on each side.
constexpr int32_t kChunk = 512;
// (and room for the border columns' entries, stored 64 at a time).
constexpr int32_t kEntries = kChunk + kBlock + 2 * static_cast<int32_t>(kEdgeColumnReach) + 64;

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

inline uint8_t min3(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t m = a < b ? a : b;
  return m < c ? m : c;
}

inline uint8_t max3(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t m = a > b ? a : b;
  return m > c ? m : c;
}

// The minimum and maximum of rows a, b, c at each column that the windows
// of columns [x0, x1) reach, x0 - e .. x1 - 1 + e, as entries 0 .. x1 - x0 +
// 2e; past the row's ends the border column's, as the clamped samples
// repeat it.
struct Columns {
  alignas(32) uint8_t min[kEntries];
  alignas(32) uint8_t max[kEntries];
};

QELVO_TARGET_AVX2 void column_extremes(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t w,
                                       int32_t x0, int32_t x1, Columns& col) {
  const int32_t q0 = x0 - e, q_end = x1 + e;
  const int32_t q_lo = q0 > 0 ? q0 : 0, q_hi = q_end < w ? q_end : w;
  // Past the row's start (at most e <= 64 entries): the first column's.
  if (q0 < 0) {
    const __m256i l_min = _mm256_set1_epi8(static_cast<char>(min3(a[0], b[0], c[0])));
    const __m256i l_max = _mm256_set1_epi8(static_cast<char>(max3(a[0], b[0], c[0])));
    store(col.min, l_min), store(col.min + kBlock, l_min);
    store(col.max, l_max), store(col.max + kBlock, l_max);
  }
  for (int32_t q = q_lo; q < q_hi; q += kBlock) {
    // The last block moved back to end at q_hi (q_hi - q_lo >= kBlock).
    const int32_t qs = q_hi - q < kBlock ? q_hi - kBlock : q;
    const __m256i va = load(a + qs), vb = load(b + qs), vc = load(c + qs);
    store(col.min + (qs - q0), _mm256_min_epu8(_mm256_min_epu8(va, vb), vc));
    store(col.max + (qs - q0), _mm256_max_epu8(_mm256_max_epu8(va, vb), vc));
  }
  // Past the row's end: the last column's.
  if (q_end > w) {
    const int32_t r = w - 1, i = w - q0;
    const __m256i r_min = _mm256_set1_epi8(static_cast<char>(min3(a[r], b[r], c[r])));
    const __m256i r_max = _mm256_set1_epi8(static_cast<char>(max3(a[r], b[r], c[r])));
    store(col.min + i, r_min), store(col.min + i + kBlock, r_min);
    store(col.max + i, r_max), store(col.max + i + kBlock, r_max);
  }
}

// Marks columns [x0, x1) of one row from its column extremes, in blocks of
// 32 pixels. A block holds a mark only where some sample lies below the
// band and some above it: every block takes that test first, without a
// branch, and most hold none; the others take the in-band counts and the
// centre's tests from the nine samples. Returns the count.
QELVO_TARGET_AVX2 uint32_t mark_chunk(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t w,
                                      int32_t x0, int32_t x1, const Columns& col, uint8_t* m,
                                      const EdgeBand& band) {
  const __m256i lo = _mm256_set1_epi8(static_cast<char>(band.lo));
  const __m256i lo_m1 = _mm256_set1_epi8(static_cast<char>(band.lo - 1));
  const __m256i hi = _mm256_set1_epi8(static_cast<char>(band.hi));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(band.span));
  const __m256i neg_nmax = _mm256_set1_epi8(static_cast<char>(-static_cast<int32_t>(band.nmax)));
  const __m256i one = _mm256_set1_epi8(1);
  // Block j starts at x0 + 32 j, the last one moved back to end at x1 (its
  // columns before x0 + 32 j get the same bytes again).
  auto block_at = [&](int32_t j) { return x1 - (x0 + kBlock * j) < kBlock ? x1 - kBlock : x0 + kBlock * j; };
  const int32_t blocks = (x1 - x0 + kBlock - 1) / kBlock;
  uint64_t open = 0;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t xs = block_at(j), o = xs - x0;  // entry of column xs - e
    const __m256i mn =
        _mm256_min_epu8(_mm256_min_epu8(load(col.min + o), load(col.min + o + e)), load(col.min + o + 2 * e));
    const __m256i mx =
        _mm256_max_epu8(_mm256_max_epu8(load(col.max + o), load(col.max + o + e)), load(col.max + o + 2 * e));
    // Some sample below the band (mn <= lo - 1) and some above (not mx <= hi).
    const __m256i both = _mm256_andnot_si256(le_u8(mx, hi), le_u8(mn, lo_m1));
    store(m + xs, _mm256_setzero_si256());
    open |= static_cast<uint64_t>(_mm256_testz_si256(both, both) == 0) << j;
  }
  uint32_t count = 0;
  for (; open != 0; open &= open - 1) {
    const int32_t j = __builtin_ctzll(open);
    const int32_t x = x0 + kBlock * j, xs = block_at(j), o = xs - x0;
    if (xs < e || xs + kBlock - 1 + e > w - 1) {
      count += mark_columns_plain(a, b, c, e, m, w, x, xs + kBlock, band);
      continue;
    }
    const __m256i mn =
        _mm256_min_epu8(_mm256_min_epu8(load(col.min + o), load(col.min + o + e)), load(col.min + o + 2 * e));
    const __m256i mx =
        _mm256_max_epu8(_mm256_max_epu8(load(col.max + o), load(col.max + o + e)), load(col.max + o + 2 * e));
    const __m256i both = _mm256_andnot_si256(le_u8(mx, hi), le_u8(mn, lo_m1));
    const __m256i s[9] = {load(a + xs - e), load(a + xs), load(a + xs + e), load(b + xs - e), load(b + xs),
                          load(b + xs + e), load(c + xs - e), load(c + xs), load(c + xs + e)};
    __m256i neg_n = _mm256_setzero_si256();
    for (int32_t i = 0; i < 9; ++i) neg_n = _mm256_add_epi8(neg_n, in_band(s[i], lo, span));
    // mn < centre < mx, and n < nmax as -n > -nmax (n <= 9).
    __m256i on = _mm256_andnot_si256(le_u8(s[4], mn), both);
    on = _mm256_andnot_si256(le_u8(mx, s[4]), on);
    on = _mm256_and_si256(on, _mm256_cmpgt_epi8(neg_n, neg_nmax));
    store(m + xs, _mm256_and_si256(on, one));
    count += static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(on)) >> (x - xs)));
  }
  return count;
}

}  // namespace

// The plane a chunk of columns at a time and, within it, row by row, the
// column extremes of the next row taken before the current row's marks:
// those marks read the extremes at unaligned offsets, which would wait for
// stores still in flight if they followed them at once.
QELVO_TARGET_AVX2 uint32_t mark_plane_columns_avx2(const EdgePlane& p) {
  const size_t pitch = static_cast<size_t>(p.w);
  uint32_t count = 0;
  if (p.w < kBlock) {
    for (int32_t y = 0; y < p.h; ++y) {
      count += mark_columns_plain(edge_row(p, y, -p.e), edge_row(p, y, 0), edge_row(p, y, p.e), p.e,
                                  p.mask + y * pitch, p.w, 0, p.w, p.band);
    }
    return count;
  }
  const int32_t e = static_cast<int32_t>(p.e);
  Columns col[2];
  for (int32_t x0 = 0; x0 < p.w;) {
    // Every chunk has at least one whole block.
    const int32_t x1 = p.w - x0 < kChunk + kBlock ? p.w : x0 + kChunk;
    column_extremes(edge_row(p, 0, -e), edge_row(p, 0, 0), edge_row(p, 0, e), e, p.w, x0, x1, col[0]);
    for (int32_t y = 0; y < p.h; ++y) {
      if (y + 1 < p.h) {
        column_extremes(edge_row(p, y + 1, -e), edge_row(p, y + 1, 0), edge_row(p, y + 1, e), e, p.w, x0, x1,
                        col[(y + 1) & 1]);
      }
      count += mark_chunk(edge_row(p, y, -e), edge_row(p, y, 0), edge_row(p, y, e), e, p.w, x0, x1, col[y & 1],
                          p.mask + y * pitch, p.band);
    }
    x0 = x1;
  }
  return count;
}

}  // namespace kernels
}  // namespace qelvo

#endif
