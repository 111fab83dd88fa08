// The AVX-512 forms of the single-precision up-resizer's range and of the
// mask pair bits. The four samples of a block of 16 columns are fetched once
// for all rows of the group and the weights worked in vector lanes with the
// products and sums of the per-pixel definition, in its order. Clamping to
// [0, 255] before the truncation gives the same byte as truncating first and
// clamping the integer; max and min against 0 and 255 select as the two
// comparisons of the definition do. Blocks whose fractions are all whole
// sixteenths take the AVX2 integer blend (see sixteenths()).

#include "up_resizers_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

// The compiler's 512-bit intrinsics start from deliberately undefined
// vectors, which its uninitialised-use warning reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qelvo {
namespace kernels {
namespace urz {

namespace {

QELVO_TARGET_AVX512 inline __m512 widen_avx512(__m128i b) { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(b)); }

}  // namespace

QELVO_TARGET_AVX512 void range_avx512(const Range& a) {
  const __m512 half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  for (int32_t k = 0; k < a.n; k += kLanes) {
    __m128i s[4];
    fetch_samples_x86(a, k, s);
    const __m128i kx8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.kx + k));
    if (block_exact_x86(a, kx8)) {
      exact_rows_x86(a, k, s, kx8);
      continue;
    }
    const __m512 tl = widen_avx512(s[0]), tr = widen_avx512(s[1]), bl = widen_avx512(s[2]), br = widen_avx512(s[3]);
    const __m512 gx = _mm512_loadu_ps(a.gx + k), fx = _mm512_loadu_ps(a.fx + k);
    const int32_t rest = a.n - k;
    // Only the range's bytes are written.
    const __mmask16 keep = rest >= kLanes ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << rest) - 1u);
    for (int32_t r = 0; r < a.rows; ++r) {
      const __m512 vfy = _mm512_set1_ps(a.fy[r]), vgy = _mm512_set1_ps(1.0f - a.fy[r]);
      const __m512 wtl = _mm512_mul_ps(vgy, gx), wtr = _mm512_mul_ps(vgy, fx);
      const __m512 wbl = _mm512_mul_ps(vfy, gx), wbr = _mm512_mul_ps(vfy, fx);
      __m512 v = _mm512_add_ps(_mm512_mul_ps(wtl, tl), _mm512_mul_ps(wtr, tr));
      v = _mm512_add_ps(v, _mm512_mul_ps(wbl, bl));
      v = _mm512_add_ps(v, _mm512_mul_ps(wbr, br));
      v = _mm512_add_ps(v, half);
      v = _mm512_min_ps(_mm512_max_ps(v, zero), top);
      const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
      _mm_mask_storeu_epi8(a.dest + static_cast<ptrdiff_t>(r) * a.step + k, keep, bytes);
    }
  }
}

QELVO_TARGET_AVX512 void pair_bits_avx512(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
  const __m512i one = _mm512_set1_epi8(1);
  for (int32_t i = 0; i < n; i += 64) {
    const __mmask64 k = n - i >= 64 ? ~0ull : (1ull << (n - i)) - 1;
    words[i / 64] = _mm512_mask_cmpeq_epi8_mask(k, _mm512_maskz_loadu_epi8(k, pa + i), one) |
                    _mm512_mask_cmpeq_epi8_mask(k, _mm512_maskz_loadu_epi8(k, pb + i), one);
  }
}

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
