// Joint-bilateral refill, the AVX2 form: windows of up to 7 x 7 in byte lanes.

#include "inpainting_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

// The wide builds: a window of up to 7 x 7 as byte lanes, lane 8 j + i for
// window row j and column i; the lanes past the window read inside the map
// (the eighth row repeats the last one) and are masked out.

namespace {

QELVO_TARGET_AVX2 inline uint32_t sum_u32x8_avx2(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

}  // namespace

QELVO_TARGET_AVX2 void jbf_rows_avx2(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t e = static_cast<int32_t>(a.e);
  const uint64_t window = window_lane_bits(e);
  // The window lanes of each half (four window rows) as byte masks.
  alignas(32) uint8_t lanes[64];
  for (int32_t l = 0; l < 64; ++l) lanes[l] = (window >> l) & 1u ? 0xFF : 0x00;
  const __m256i in_window[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 32))};
  const RangeSteps& st = a.steps;
  const __m256i one8 = _mm256_set1_epi8(1), one16 = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
  const __m256i first_weight = _mm256_set1_epi8(static_cast<char>(st.base));
  __m256i step_at[kMaxSteps], step_rise[kMaxSteps];
  for (int32_t i = 0; i < st.count; ++i) {
    step_at[i] = _mm256_set1_epi8(static_cast<char>(st.at[i]));
    step_rise[i] = _mm256_set1_epi8(static_cast<char>(st.rise[i]));
  }
  const int32_t x_lo = e, x_hi = a.width - 8 + e;
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* mrow = a.mask + y * w;
    if (!jbf_row_marked(mrow, a.width)) continue;
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    alignas(32) int64_t off[8], goff[8];
    window_rows(off, y, e, static_cast<ptrdiff_t>(w));
    window_rows(goff, y, e, a.guide_step);
    const __m256i rows[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(off)),
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(off + 4))};
    const __m256i grows[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(goff)),
                              _mm256_load_si256(reinterpret_cast<const __m256i*>(goff + 4))};
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = marked_bits(mrow + base, nb); bits != 0; bits &= bits - 1) {
        const int32_t x = base + __builtin_ctzll(bits);
        if (!rows_inside || x < x_lo || x > x_hi) {
          refill_samples(a, y, x, rs, rows_inside);
          continue;
        }
        const __m256i col = _mm256_set1_epi64x(x - e);
        const __m256i c = _mm256_set1_epi8(static_cast<char>(a.guide[y * a.guide_step + x]));
        __m256i totals = zero, sums = zero;
        for (int32_t h = 0; h < 2; ++h) {
          const __m256i at = _mm256_add_epi64(rows[h], col);
          const __m256i g = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(a.guide),
                                                   _mm256_add_epi64(grows[h], col), 1);
          const __m256i m = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(a.mask), at, 1);
          const __m256i s = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(a.src), at, 1);
          const __m256i d = _mm256_or_si256(_mm256_subs_epu8(g, c), _mm256_subs_epu8(c, g));
          const __m256i unmarked = _mm256_cmpeq_epi8(_mm256_and_si256(m, one8), zero);
          const __m256i keep = _mm256_and_si256(in_window[h], unmarked);
          __m256i wgt = first_weight;
          for (int32_t i = 0; i < st.count; ++i) {
            // d >= at as max(d, at) == d.
            const __m256i reached = _mm256_cmpeq_epi8(_mm256_max_epu8(d, step_at[i]), d);
            wgt = _mm256_add_epi8(wgt, _mm256_and_si256(reached, step_rise[i]));
          }
          wgt = _mm256_and_si256(wgt, keep);
          totals = _mm256_add_epi64(totals, _mm256_sad_epu8(wgt, zero));
          sums = _mm256_add_epi32(sums, _mm256_madd_epi16(_mm256_maddubs_epi16(s, wgt), one16));
        }
        // The byte sums sit in the low 16 bits of each 64-bit lane.
        store_refill(a, y * w + x, sum_u32x8_avx2(sums), sum_u32x8_avx2(totals));
      }
    }
  }
}

}  // namespace kernels
}  // namespace qelvo

#endif
