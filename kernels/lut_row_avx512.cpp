// AVX-512 VBMI build of the table lookup of a row.
#include "lut_row_forms.h"

#if QELVO_X86_FORMS

#include <immintrin.h>

namespace qelvo {
namespace kernels {

// 64 bytes at a time: two permutes pick entries 0..127 and 128..255 by the
// low seven bits, the top bit chooses between them. Masked loads and stores
// keep the last block inside the row.
QELVO_TARGET_AVX512_VBMI void lut_row_vbmi(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) {
  const __m512i t0 = _mm512_loadu_si512(lut), t1 = _mm512_loadu_si512(lut + 64);
  const __m512i t2 = _mm512_loadu_si512(lut + 128), t3 = _mm512_loadu_si512(lut + 192);
  size_t x = 0;
  for (; n - x >= 64; x += 64) {
    const __m512i v = _mm512_loadu_si512(src + x);
    const __m512i lo = _mm512_permutex2var_epi8(t0, v, t1);
    const __m512i hi = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_storeu_si512(dst + x, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi));
  }
  if (x < n) {
    const __mmask64 k = (1ull << (n - x)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(k, src + x);
    const __m512i lo = _mm512_permutex2var_epi8(t0, v, t1);
    const __m512i hi = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_mask_storeu_epi8(dst + x, k, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi));
  }
}

}  // namespace kernels
}  // namespace qelvo

#endif
