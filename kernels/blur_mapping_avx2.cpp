// AVX2 build of the byte-form row of the depth-to-blur mapping.
#include "blur_mapping_forms.h"

#if QELVO_X86_FORMS

#include <immintrin.h>

namespace qelvo {
namespace kernels {

namespace {

// The blur of 32 pixels before any cap, saturated at 255. db and df are the
// background and foreground distances, of which at most one is non-zero.
// With both gains below 128 one multiply-add of byte pairs (distance as
// unsigned, gain as signed byte) gives db * gb + df * gf per 16-bit lane
// without saturating (at most 255 * 127); larger gains are picked per pixel
// and multiplied in 16-bit lanes.
template <bool kSmallGains>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i blur32(__m256i db, __m256i df, __m256i gains, __m256i gb, __m256i gf) {
  __m256i lo, hi;
  if (kSmallGains) {
    lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(db, df), gains);
    hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(db, df), gains);
  } else {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dist = _mm256_or_si256(db, df);
    const __m256i gain = _mm256_blendv_epi8(gb, gf, _mm256_cmpeq_epi8(db, zero));
    lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(dist, zero), _mm256_unpacklo_epi8(gain, zero));
    hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(dist, zero), _mm256_unpackhi_epi8(gain, zero));
  }
  // Unpack and pack work within 128-bit lanes alike, so the order comes back.
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 5), _mm256_srli_epi16(hi, 5));
}

template <bool kSmallGains, CapUse kCaps>
QELVO_TARGET_AVX2 void map_row(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w,
                               const ByteMapFields& f) {
  const __m256i near = _mm256_set1_epi8(static_cast<char>(f.near_edge));
  const __m256i far = _mm256_set1_epi8(static_cast<char>(f.far_edge));
  const __m256i gains = _mm256_set1_epi16(static_cast<int16_t>(f.gain_bg | (f.gain_fg << 8)));
  const __m256i gb = _mm256_set1_epi8(static_cast<char>(f.gain_bg));
  const __m256i gf = _mm256_set1_epi8(static_cast<char>(f.gain_fg));
  const __m256i cap = _mm256_set1_epi8(static_cast<char>(f.cap));
  const __m256i cap_bg = _mm256_set1_epi8(static_cast<char>(f.cap_bg));
  const __m256i cap_fg = _mm256_set1_epi8(static_cast<char>(f.cap_fg));
  uint32_t x = 0;
  for (; w - x >= 32; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    const __m256i db = _mm256_subs_epu8(near, v), df = _mm256_subs_epu8(v, far);
    __m256i r = blur32<kSmallGains>(db, df, gains, gb, gf);
    if (kCaps == CapUse::kOne) {
      r = _mm256_min_epu8(r, cap);
    } else if (kCaps == CapUse::kEach) {
      // Where db is 0 the pixel is on the foreground side or unblurred.
      r = _mm256_min_epu8(r, _mm256_blendv_epi8(cap_bg, cap_fg, _mm256_cmpeq_epi8(db, _mm256_setzero_si256())));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), r);
  }
  for (; x < w; ++x) d[x] = byte_map_value(s[x], f);
}

template <bool kSmallGains>
QELVO_TARGET_AVX2 void map_row_caps(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w,
                                    const ByteMapFields& f) {
  switch (f.caps) {
    case CapUse::kNone:
      return map_row<kSmallGains, CapUse::kNone>(s, d, w, f);
    case CapUse::kOne:
      return map_row<kSmallGains, CapUse::kOne>(s, d, w, f);
    case CapUse::kEach:
      return map_row<kSmallGains, CapUse::kEach>(s, d, w, f);
  }
}

}  // namespace

QELVO_TARGET_AVX2 void map_row_u8_avx2(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w,
                                       const ByteMapFields& f) {
  if (f.gain_bg < 128 && f.gain_fg < 128) {
    map_row_caps<true>(s, d, w, f);
  } else {
    map_row_caps<false>(s, d, w, f);
  }
}

}  // namespace kernels
}  // namespace qelvo

#endif
