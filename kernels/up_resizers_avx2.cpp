// The AVX2 forms of the single-precision up-resizer's range and of the
// mask pair bits. The four samples of a block of 16 columns are fetched once
// for all rows of the group and the weights worked in vector lanes with the
// products and sums of the per-pixel definition, in its order. Clamping to
// [0, 255] before the truncation gives the same byte as truncating first and
// clamping the integer; max and min against 0 and 255 select as the two
// comparisons of the definition do. Blocks whose fractions are all whole
// sixteenths blend in 16-bit integer lanes instead, which gives the same
// bytes (see sixteenths()).

#include "up_resizers_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {
namespace urz {

namespace {

// Eight columns of one row: the clamped, truncated values.
QELVO_TARGET_AVX2 inline __m256i blend8_avx2(__m256 gx, __m256 fx, const __m256* t, __m256 gy, __m256 fy) {
  const __m256 wtl = _mm256_mul_ps(gy, gx), wtr = _mm256_mul_ps(gy, fx);
  const __m256 wbl = _mm256_mul_ps(fy, gx), wbr = _mm256_mul_ps(fy, fx);
  __m256 v = _mm256_add_ps(_mm256_mul_ps(wtl, t[0]), _mm256_mul_ps(wtr, t[1]));
  v = _mm256_add_ps(v, _mm256_mul_ps(wbl, t[2]));
  v = _mm256_add_ps(v, _mm256_mul_ps(wbr, t[3]));
  v = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(v);
}

// The bits of 64 columns of two mask rows, column 0 lowest.
QELVO_TARGET_AVX2 inline uint64_t bits64_avx2(const uint8_t* pa, const uint8_t* pb) {
  const __m256i one = _mm256_set1_epi8(1);
  uint64_t bits = 0;
  for (int32_t h = 0; h < 2; ++h) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + 32 * h));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + 32 * h));
    const __m256i on = _mm256_or_si256(_mm256_cmpeq_epi8(a, one), _mm256_cmpeq_epi8(b, one));
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(on))) << (32 * h);
  }
  return bits;
}

}  // namespace

QELVO_TARGET_AVX2 void range_avx2(const Range& a) {
  for (int32_t k = 0; k < a.n; k += kLanes) {
    __m128i s[4];
    fetch_samples_x86(a, k, s);
    const __m128i kx8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.kx + k));
    if (block_exact_x86(a, kx8)) {
      exact_rows_x86(a, k, s, kx8);
      continue;
    }
    __m256 lo[4], hi[4];
    for (int32_t q = 0; q < 4; ++q) {
      lo[q] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(s[q]));
      hi[q] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(s[q], 8)));
    }
    const __m256 gx_lo = _mm256_loadu_ps(a.gx + k), gx_hi = _mm256_loadu_ps(a.gx + k + 8);
    const __m256 fx_lo = _mm256_loadu_ps(a.fx + k), fx_hi = _mm256_loadu_ps(a.fx + k + 8);
    const int32_t rest = a.n - k;
    for (int32_t r = 0; r < a.rows; ++r) {
      const __m256 vfy = _mm256_set1_ps(a.fy[r]), vgy = _mm256_set1_ps(1.0f - a.fy[r]);
      const __m256i i_lo = blend8_avx2(gx_lo, fx_lo, lo, vgy, vfy), i_hi = blend8_avx2(gx_hi, fx_hi, hi, vgy, vfy);
      // Values 0..255: packing saturates nothing; the permute undoes the
      // per-half interleave of the pack.
      const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(i_lo, i_hi), 0xD8);
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
      store_block_x86(a.dest + static_cast<ptrdiff_t>(r) * a.step + k, bytes, rest);
    }
  }
}

QELVO_TARGET_AVX2 void pair_bits_avx2(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
  int32_t i = 0;
  for (; n - i >= 64; i += 64) words[i / 64] = bits64_avx2(pa + i, pb + i);
  if (i == n) return;
  if (n >= 64) {
    // The last 64 columns, of which the word keeps those from i on: no byte
    // past the rows is read.
    words[i / 64] = bits64_avx2(pa + n - 64, pb + n - 64) >> (64 - (n - i));
  } else {
    pair_bits_plain(pa, pb, n, words);
  }
}

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
