#include "kernel_util.h"

#include "simd.h"

#if QELVO_X86_FORMS
#include <immintrin.h>
#endif

namespace qelvo {
namespace kernels {

namespace {

#if QELVO_X86_FORMS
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
#endif

}  // namespace

void lut_row(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) {
#if QELVO_X86_FORMS
  if (simd_byte_permutes()) {
    lut_row_vbmi(src, dst, n, lut);
    return;
  }
#endif
  size_t x = 0;
  // Eight independent lookups per step keep the loads in flight.
  for (; x + 8 <= n; x += 8) {
    const uint8_t a0 = lut[src[x + 0]], a1 = lut[src[x + 1]], a2 = lut[src[x + 2]], a3 = lut[src[x + 3]];
    const uint8_t a4 = lut[src[x + 4]], a5 = lut[src[x + 5]], a6 = lut[src[x + 6]], a7 = lut[src[x + 7]];
    dst[x + 0] = a0;
    dst[x + 1] = a1;
    dst[x + 2] = a2;
    dst[x + 3] = a3;
    dst[x + 4] = a4;
    dst[x + 5] = a5;
    dst[x + 6] = a6;
    dst[x + 7] = a7;
  }
  for (; x < n; ++x) dst[x] = lut[src[x]];
}

}  // namespace kernels
}  // namespace qelvo
