// The builds of the table lookup of a row (dst[x] = lut[src[x]]).
#ifndef QELVO_KERNELS_LUT_ROW_FORMS_H
#define QELVO_KERNELS_LUT_ROW_FORMS_H

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace qelvo {
namespace kernels {

#if QELVO_X86_FORMS
// 64 bytes a step through the byte permutes of AVX-512 VBMI.
void lut_row_vbmi(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]);
#endif
#if QELVO_NEON_FORMS
// 16 bytes a step through four 64-entry table lookups.
void lut_row_neon(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]);
#endif

}  // namespace kernels
}  // namespace qelvo

#endif
