// Foreground-edge marking, the AVX-512 column form: 64 columns at a time,
// the row's ends through masked loads and stores.

#include "edge_marking_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

namespace {

constexpr int32_t kColumnChunk = 512;

// A whole row (border columns too): the three rows' minimum, maximum and
// in-band count of each column first (a pixel's nine samples lie in three
// columns), then per pixel those of its three columns, about half the work
// of taking the nine samples per pixel. The column entries run from x - e
// to x + e past the row's ends, where they repeat the border column's, as
// the clamped samples do.
QELVO_TARGET_AVX512 uint32_t mark_row_columns(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e,
                                              uint8_t* m, int32_t w, const EdgeBand& band) {
  const uint8_t lo = band.lo, span = band.span, hi = band.hi, nmax = band.nmax;
  constexpr int32_t kColumns = kColumnChunk + 2 * static_cast<int32_t>(kEdgeColumnReach) + 64;
  alignas(64) uint8_t cmin[kColumns], cmax[kColumns], cnt[kColumns];
  const __m512i vlo = _mm512_set1_epi8(static_cast<char>(lo)), vspan = _mm512_set1_epi8(static_cast<char>(span));
  const __m512i vhi = _mm512_set1_epi8(static_cast<char>(hi)), vnmax = _mm512_set1_epi8(static_cast<char>(nmax));
  const __m512i one = _mm512_set1_epi8(1);
  uint64_t count = 0;
  for (int32_t x0 = 0; x0 < w; x0 += kColumnChunk) {
    const int32_t x1 = w - x0 < kColumnChunk ? w : x0 + kColumnChunk;
    // Entries for the columns x0 - e .. x1 - 1 + e; those inside the row
    // from q_lo to q_hi - 1.
    const int32_t q0 = x0 - e, nq = x1 - x0 + 2 * e;
    const int32_t q_lo = q0 > 0 ? q0 : 0, q_hi = q0 + nq < w ? q0 + nq : w;
    for (int32_t q = q_lo; q < q_hi; q += 64) {
      const __mmask64 k = q_hi - q >= 64 ? ~0ull : (1ull << (q_hi - q)) - 1;
      const __m512i va = _mm512_maskz_loadu_epi8(k, a + q);
      const __m512i vb = _mm512_maskz_loadu_epi8(k, b + q);
      const __m512i vc = _mm512_maskz_loadu_epi8(k, c + q);
      const int32_t i = q - q0;
      _mm512_storeu_si512(cmin + i, _mm512_min_epu8(_mm512_min_epu8(va, vb), vc));
      _mm512_storeu_si512(cmax + i, _mm512_max_epu8(_mm512_max_epu8(va, vb), vc));
      __m512i n = _mm512_maskz_mov_epi8(_mm512_cmple_epu8_mask(_mm512_sub_epi8(va, vlo), vspan), one);
      n = _mm512_mask_add_epi8(n, _mm512_cmple_epu8_mask(_mm512_sub_epi8(vb, vlo), vspan), n, one);
      n = _mm512_mask_add_epi8(n, _mm512_cmple_epu8_mask(_mm512_sub_epi8(vc, vlo), vspan), n, one);
      _mm512_storeu_si512(cnt + i, n);
    }
    // Past the row's ends: the border column's entries.
    for (int32_t i = 0; i < q_lo - q0; ++i) {
      cmin[i] = cmin[q_lo - q0];
      cmax[i] = cmax[q_lo - q0];
      cnt[i] = cnt[q_lo - q0];
    }
    for (int32_t i = q_hi - q0; i < nq; ++i) {
      cmin[i] = cmin[q_hi - 1 - q0];
      cmax[i] = cmax[q_hi - 1 - q0];
      cnt[i] = cnt[q_hi - 1 - q0];
    }
    for (int32_t x = x0; x < x1; x += 64) {
      const __mmask64 cols = x1 - x >= 64 ? ~0ull : (1ull << (x1 - x)) - 1;
      const int32_t o = x - x0;  // entry of column x - e
      const __m512i mn = _mm512_min_epu8(
          _mm512_min_epu8(_mm512_maskz_loadu_epi8(cols, cmin + o), _mm512_maskz_loadu_epi8(cols, cmin + o + e)),
          _mm512_maskz_loadu_epi8(cols, cmin + o + 2 * e));
      const __m512i mx = _mm512_max_epu8(
          _mm512_max_epu8(_mm512_maskz_loadu_epi8(cols, cmax + o), _mm512_maskz_loadu_epi8(cols, cmax + o + e)),
          _mm512_maskz_loadu_epi8(cols, cmax + o + 2 * e));
      const __m512i n = _mm512_add_epi8(
          _mm512_add_epi8(_mm512_maskz_loadu_epi8(cols, cnt + o), _mm512_maskz_loadu_epi8(cols, cnt + o + e)),
          _mm512_maskz_loadu_epi8(cols, cnt + o + 2 * e));
      const __m512i centre = _mm512_maskz_loadu_epi8(cols, b + x);
      const __mmask64 on = cols & _mm512_cmplt_epu8_mask(mn, vlo) & _mm512_cmpgt_epu8_mask(mx, vhi) &
                           _mm512_cmplt_epu8_mask(mn, centre) & _mm512_cmplt_epu8_mask(centre, mx) &
                           _mm512_cmplt_epu8_mask(n, vnmax);
      _mm512_mask_storeu_epi8(m + x, cols, _mm512_maskz_mov_epi8(on, one));
      count += static_cast<uint64_t>(__builtin_popcountll(on));
    }
  }
  return static_cast<uint32_t>(count);
}

}  // namespace

QELVO_TARGET_AVX512 uint32_t mark_plane_columns_avx512(const EdgePlane& p) {
  uint32_t count = 0;
  for (int32_t y = 0; y < p.h; ++y) {
    count += mark_row_columns(edge_row(p, y, -p.e), edge_row(p, y, 0), edge_row(p, y, p.e),
                              static_cast<int32_t>(p.e), p.mask + static_cast<size_t>(y) * static_cast<size_t>(p.w),
                              p.w, p.band);
  }
  return count;
}

}  // namespace kernels
}  // namespace qelvo

#endif
