// Foreground-edge marking, the AVX-512 column form: words of 64 columns, one
// vector each, the row's ends through masked loads and stores.

#include "edge_marking_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

namespace {

struct Consts {
  __m512i lo, hi, span, nmax, one;
};

// The lanes of the first n columns of a word, n cut to 0..64.
inline __mmask64 first_lanes(int32_t n) {
  return n <= 0 ? 0 : (n >= kEdgeWord ? ~__mmask64{0} : (__mmask64{1} << n) - 1);
}

// The full test of the word's columns x + i of the lanes in cols, whose
// windows lie inside the row; writes the mask bytes of the lanes in store
// (a superset of cols: the others get 0) and returns the count.
QELVO_TARGET_AVX512 inline uint32_t mark_word(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e,
                                              int32_t x, __mmask64 cols, __mmask64 store, uint8_t* m,
                                              const Consts& k) {
  // Lane i reads columns x + i - e, x + i and x + i + e: only those of the
  // lanes in cols, which lie inside the row.
  const __m512i s[9] = {
      _mm512_maskz_loadu_epi8(cols, a + x - e), _mm512_maskz_loadu_epi8(cols, a + x),
      _mm512_maskz_loadu_epi8(cols, a + x + e), _mm512_maskz_loadu_epi8(cols, b + x - e),
      _mm512_maskz_loadu_epi8(cols, b + x),     _mm512_maskz_loadu_epi8(cols, b + x + e),
      _mm512_maskz_loadu_epi8(cols, c + x - e), _mm512_maskz_loadu_epi8(cols, c + x),
      _mm512_maskz_loadu_epi8(cols, c + x + e)};
  const __m512i centre = s[4];
  __m512i mn = s[0], mx = s[0];
  __m512i n = _mm512_maskz_mov_epi8(_mm512_cmple_epu8_mask(_mm512_sub_epi8(s[0], k.lo), k.span), k.one);
  for (int32_t i = 1; i < 9; ++i) {
    mn = _mm512_min_epu8(mn, s[i]);
    mx = _mm512_max_epu8(mx, s[i]);
    n = _mm512_mask_add_epi8(n, _mm512_cmple_epu8_mask(_mm512_sub_epi8(s[i], k.lo), k.span), n, k.one);
  }
  const __mmask64 on = cols & _mm512_cmplt_epu8_mask(mn, k.lo) & _mm512_cmpgt_epu8_mask(mx, k.hi) &
                       _mm512_cmplt_epu8_mask(mn, centre) & _mm512_cmplt_epu8_mask(centre, mx) &
                       _mm512_cmplt_epu8_mask(n, k.nmax);
  _mm512_mask_storeu_epi8(m + x, store, _mm512_maskz_mov_epi8(on, k.one));
  return static_cast<uint32_t>(__builtin_popcountll(on));
}

// One row: the bits of each word, where the three rows' minimum lies below
// the band and where their maximum lies above it, then per word the pixels
// whose windows reach both. Words without any get zeros; in the others the
// full test takes the pixels whose windows lie inside the row, the ones
// near the row's ends go one by one.
QELVO_TARGET_AVX512 uint32_t mark_row(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, uint8_t* m,
                                      int32_t w, const EdgeBand& band, const Consts& k) {
  const int32_t nw = (w + kEdgeWord - 1) / kEdgeWord, rem = w - kEdgeWord * (nw - 1);
  uint64_t below[kEdgeChunkWords + 2], above[kEdgeChunkWords + 2];
  uint32_t count = 0;
  for (int32_t k0 = 0; k0 < nw;) {
    const int32_t k1 = nw - k0 <= kEdgeChunkWords ? nw : k0 + kEdgeChunkWords;
    // Entry i holds word k0 - 1 + i; the words before the row's first and
    // past its last repeat the border column's bit.
    const int32_t kb = k0 > 0 ? k0 - 1 : 0, ke = k1 < nw ? k1 + 1 : nw;
    for (int32_t j = kb; j < ke; ++j) {
      const int32_t x = kEdgeWord * j, n = j == nw - 1 ? rem : kEdgeWord;
      const __mmask64 lanes = first_lanes(n);
      const __m512i va = _mm512_maskz_loadu_epi8(lanes, a + x), vb = _mm512_maskz_loadu_epi8(lanes, b + x),
                    vc = _mm512_maskz_loadu_epi8(lanes, c + x);
      const __m512i mn = _mm512_min_epu8(_mm512_min_epu8(va, vb), vc);
      const __m512i mx = _mm512_max_epu8(_mm512_max_epu8(va, vb), vc);
      below[j - k0 + 1] = edge_fill(_mm512_cmplt_epu8_mask(mn, k.lo), n);
      above[j - k0 + 1] = edge_fill(_mm512_cmpgt_epu8_mask(mx, k.hi), n);
    }
    if (k0 == 0) below[0] = edge_repeat(below[1]), above[0] = edge_repeat(above[1]);
    if (k1 == nw) {
      below[nw - k0 + 1] = edge_repeat(below[nw - k0] >> 63);
      above[nw - k0 + 1] = edge_repeat(above[nw - k0] >> 63);
    }
    for (int32_t j = k0; j < k1; ++j) {
      const int32_t i = j - k0 + 1, x = kEdgeWord * j;
      const __mmask64 lanes = first_lanes(j == nw - 1 ? rem : kEdgeWord);
      const uint64_t open = edge_window(below + i, e) & edge_window(above + i, e) & lanes;
      if (open == 0) {
        _mm512_mask_storeu_epi8(m + x, lanes, _mm512_setzero_si512());
        continue;
      }
      // The lanes whose windows lie inside the row: x + i - e >= 0 and
      // x + i + e <= w - 1.
      const __mmask64 inner = first_lanes(w - e - x) & ~first_lanes(e - x);
      count += mark_word(a, b, c, e, x, open & inner, lanes, m, k);
      if ((open & ~inner) != 0) count += mark_bits_plain(a, b, c, e, m, w, x, open & ~inner, band);
    }
    k0 = k1;
  }
  return count;
}

}  // namespace

QELVO_TARGET_AVX512 uint32_t mark_plane_columns_avx512(const EdgePlane& p) {
  const size_t pitch = static_cast<size_t>(p.w);
  const int32_t e = static_cast<int32_t>(p.e);
  const Consts k{_mm512_set1_epi8(static_cast<char>(p.band.lo)), _mm512_set1_epi8(static_cast<char>(p.band.hi)),
                 _mm512_set1_epi8(static_cast<char>(p.band.span)), _mm512_set1_epi8(static_cast<char>(p.band.nmax)),
                 _mm512_set1_epi8(1)};
  uint32_t count = 0;
  for (int32_t y = 0; y < p.h; ++y) {
    count += mark_row(edge_row(p, y, -e), edge_row(p, y, 0), edge_row(p, y, e), e, p.mask + y * pitch, p.w, p.band,
                      k);
  }
  return count;
}

}  // namespace kernels
}  // namespace qelvo

#endif
