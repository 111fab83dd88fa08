#include "kernel_util.h"

#include "lut_row_forms.h"
#include "simd.h"

namespace qelvo {
namespace kernels {

namespace {

void lut_row_plain(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) {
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

}  // namespace

LutRowFn lut_row_form() {
  RowForms<LutRowFn> forms{lut_row_plain};
#if QELVO_NEON_FORMS
  forms.neon = lut_row_neon;
#endif
#if QELVO_X86_FORMS
  // The AVX-512 build is worth it only with the byte permutes.
  if (simd_byte_permutes()) forms.avx512 = lut_row_vbmi;
#endif
  return pick_form(forms);
}

void lut_row(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) { lut_row_form()(src, dst, n, lut); }

}  // namespace kernels
}  // namespace qelvo
