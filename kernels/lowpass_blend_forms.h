// Hand-written builds of the low-pass and blend rows, beside the plain forms
// of lowpass_blend.cpp; each takes the arguments of the plain row it stands
// for and gives the same bytes under the condition its table states.
#ifndef QELVO_KERNELS_LOWPASS_BLEND_FORMS_H
#define QELVO_KERNELS_LOWPASS_BLEND_FORMS_H

#include <cstdint>

#include "simd.h"

namespace qelvo {
namespace kernels {
namespace lowpass_forms {

// Low-pass rows for taps that each lie in 0 .. 64 and add up to at most 256:
// every sum of two taps times a byte then fits a signed 16-bit lane, so the
// unsigned-by-signed byte multiply-add forms the products without
// saturating. Horizontal rows write columns xb .. xe - 1 of dst and read
// src[xb - R] .. src[xe - 1 + R]; vertical rows write columns 0 .. w - 1
// from the 2R + 1 rows given. The stored byte is the low 8 bits of
// (sum + 8) >> 4 with the sum in 16 bits.
#if QELVO_X86_FORMS
void hrow3_avx2(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t);
void hrow5_avx2(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t);
void vrow3_avx2(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t);
void vrow5_avx2(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t);
// Blend rows for weights with ws + wd = 64 (alpha in 0 .. 64).
void blend_row_avx2(const uint8_t* s, uint8_t* d, int32_t w, uint16_t ws, uint16_t wd);
#endif

#if QELVO_NEON_FORMS
void hrow3_neon(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t);
void hrow5_neon(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t);
void vrow3_neon(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t);
void vrow5_neon(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t);
void blend_row_neon(const uint8_t* s, uint8_t* d, int32_t w, uint16_t ws, uint16_t wd);
#endif

// The 3-tap low-pass of a whole plane (pitch w, at least 32 pixels wide) for
// taps that are non-negative and add up to at most 16: dst gets the vertical
// pass over the horizontal results, tmp the horizontal results as 32-bit
// values; edges repeat. The AVX-512 level takes the AVX2 form.
#if QELVO_X86_FORMS
void lowpass3_plane_avx2(const uint8_t* src, uint8_t* dst, int32_t* tmp, uint32_t w, uint32_t h, const uint16_t* t);
#endif
#if QELVO_NEON_FORMS
void lowpass3_plane_neon(const uint8_t* src, uint8_t* dst, int32_t* tmp, uint32_t w, uint32_t h, const uint16_t* t);
#endif

}  // namespace lowpass_forms
}  // namespace kernels
}  // namespace qelvo

#endif
