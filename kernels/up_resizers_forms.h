// The builds of the single-precision up-resizer's two hot loops, shared by
// up_resizers_float.cpp and the per-instruction-set files beside it:
//   a range form writes a range of destination columns over the rows of one
//   group of rows that share their two source rows;
//   a pair-bits form turns two mask rows into one bit per column.
// The plain forms are the reference; every other form gives the same bytes.
#ifndef QELVO_KERNELS_UP_RESIZERS_FORMS_H
#define QELVO_KERNELS_UP_RESIZERS_FORMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel_util.h"
#include "kernels.h"
#include "simd.h"

#if QELVO_X86_FORMS
#include <immintrin.h>
#endif

namespace qelvo {
namespace kernels {
namespace urz {

// Destination columns per block of a range form.
constexpr int32_t kLanes = 16;

// A range of destination columns over the rows of one group. The column
// arrays hold at least kLanes entries past n (a last block's unused lanes
// repeat a real column), so a block may read them whole.
struct Range {
  const int32_t* x0;  // source columns and weights from the range's first column on
  const int32_t* x1;
  const uint8_t* low0;  // low bytes of x0 and x1
  const uint8_t* low1;
  const float* gx;  // 1 - fx
  const float* fx;
  // fx in sixteenths where it is a whole number of them (0 .. 16), else
  // kNotSixteenths; see sixteenths().
  const uint8_t* kx;
  int32_t n;
  const uint8_t* source;  // the source plane, `size` bytes
  int64_t size;
  int64_t top, bottom;  // offsets of the group's two source rows
  const float* fy;      // vertical fractions of the group's rows
  // The rows' fractions in sixteenths when every one of the group's is a
  // whole number of them, else null.
  const uint8_t* ky;
  int32_t rows;
  uint8_t* dest;  // the group's first row at the range's first column
  ptrdiff_t step;
};

using RangeFn = void (*)(const Range&);

// Bit i of words[i / 64] set when byte i of either mask row is 1, i < n.
using PairBitsFn = void (*)(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words);

// Bit i of words[i / 64] set when byte i of the mask row is 1, i < n.
using RowBitsFn = void (*)(const uint8_t* p, int32_t n, uint64_t* words);

void range_plain(const Range& a);
void pair_bits_plain(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words);
void row_bits_plain(const uint8_t* p, int32_t n, uint64_t* words);
#if QELVO_X86_FORMS
void range_avx2(const Range& a);
void pair_bits_avx2(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words);
void range_avx512(const Range& a);
void pair_bits_avx512(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words);
#endif
#if QELVO_NEON_FORMS
void range_neon(const Range& a);
void pair_bits_neon(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words);
void row_bits_neon(const uint8_t* p, int32_t n, uint64_t* words);
#endif

// The byte of one destination pixel from its fractions and four samples, in
// the per-pixel definition's order of products and sums.
inline uint8_t float_blend(float fy, float fx, float tl, float tr, float bl, float br) {
  const float wtl = (1.0f - fy) * (1.0f - fx);
  const float wtr = (1.0f - fy) * fx;
  const float wbl = fy * (1.0f - fx);
  const float wbr = fy * fx;
  const float v = (((wtl * tl + wtr * tr) + wbl * bl) + wbr * br) + 0.5f;
  return static_cast<uint8_t>(clamp_i32(static_cast<int32_t>(v), 0, 255));
}

// Fractions in sixteenths. Where both of a pixel's fractions are whole
// numbers of sixteenths in [0, 1] (up-scales by 1, 2, 4 and 8 away from the
// first rows and columns), every weight of float_blend is a whole number of
// 1/256 and every product and partial sum a whole number of 1/256 below
// 2^16, so the single-precision arithmetic is exact: the byte is
// ((16 - ky) * (gx16 * tl + kx * tr) + ky * (gx16 * bl + kx * br) + 128) >> 8
// with gx16 = 16 - kx, in integers no wider than 16 bits (at most
// 16 * 16 * 255 + 128). The block forms take that form where it holds.
constexpr uint8_t kNotSixteenths = 0xFF;

// Without branches, so that the compilers vectorise the loops over a chunk's
// columns: adding 2^23 rounds s to an integer in the low bits of t's
// mantissa, and s is that integer exactly when taking 2^23 away again gives
// s back. Negative s, NaN and s beyond 16 fail one of the two tests.
inline uint8_t sixteenths(float f) {
  const float s = f * 16.0f;  // exact: a power of two
  const float t = s + 8388608.0f;
  uint32_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const uint32_t i = bits - 0x4B000000u;  // the bits of 2^23
  const bool whole = (t - 8388608.0f == s) & (i <= 16u);
  return whole ? static_cast<uint8_t>(i) : kNotSixteenths;
}

// Source coordinate of destination index k in single precision, truncated
// toward zero and clamped, with the fraction measured from the clamped
// coordinate (so the first row and column of an up-scale extrapolate).
struct FloatPos {
  int32_t i0, i1;
  float f;
};

// The members behind the entry point, for planes that passed its checks.
void float_member(const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest, int32_t dw,
                  int32_t dh, int32_t dest_step);
// One of the fixed-point members (kind is not kFloat).
void fixed_member(UrzKind kind, const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest,
                  int32_t dw, int32_t dh, int32_t dest_step);

// Helpers of the block forms. They carry no target attribute, so every copy
// of them is the same code whichever file it is compiled in.

// Writes the first n (< kLanes) bytes of p; the bytes after them stay.
QELVO_ALWAYS_INLINE void store_part(uint8_t* o, const uint8_t* p, int32_t n) {
  if (n & 8) {
    std::memcpy(o, p, 8);
    o += 8;
    p += 8;
  }
  if (n & 4) {
    std::memcpy(o, p, 4);
    o += 4;
    p += 4;
  }
  if (n & 2) {
    std::memcpy(o, p, 2);
    o += 2;
    p += 2;
  }
  if (n & 1) *o = *p;
}

// The bytes row[cols[k]] of a block of columns, one by one.
inline void gather_block(uint8_t* out, const Range& a, int64_t row, const int32_t* cols) {
  const uint8_t* r = a.source + row;
  for (int32_t k = 0; k < kLanes; ++k) out[k] = r[cols[k]];
}

// Whether a block's columns read at most kLanes consecutive bytes of the row
// that lie inside the plane, so that one load and one byte shuffle fetch
// them (any up-scale, away from the plane's last bytes). The shuffle offsets
// are then the low bytes' wrapping differences.
inline bool block_in_reach(const Range& a, int64_t row, const int32_t* cols) {
  return cols[kLanes - 1] - cols[0] < kLanes && row + cols[0] + kLanes <= a.size;
}

#if QELVO_X86_FORMS
// The bytes of a block of columns as one vector, for the AVX2 and AVX-512
// ranges: one load and a byte shuffle where the block is in reach, else
// gathered one by one.
QELVO_TARGET_AVX2 inline __m128i fetch_block_x86(const Range& a, int64_t row, const int32_t* cols,
                                                 const uint8_t* low) {
  if (block_in_reach(a, row, cols)) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.source + row + cols[0]));
    const __m128i idx =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)), _mm_set1_epi8(static_cast<char>(low[0])));
    return _mm_shuffle_epi8(bytes, idx);
  }
  alignas(16) uint8_t b[kLanes];
  gather_block(b, a, row, cols);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

// The bytes of a block's four samples: top left, top right, bottom left and
// bottom right. Where every column of the block, of either sample, lies in
// [x0[0], x1[15]] and that is less than 16 columns wide (any up-scale), one
// load per source row and a shuffle per sample fetch them (the bottom row
// lies at or below the top one, so its load is the one to keep inside the
// plane); otherwise each sample is fetched on its own.
QELVO_TARGET_AVX2 inline void fetch_samples_x86(const Range& a, int32_t k, __m128i* s) {
  const int32_t* const x0 = a.x0 + k;
  const int32_t* const x1 = a.x1 + k;
  if (x1[kLanes - 1] - x0[0] < kLanes && a.bottom + x0[0] + kLanes <= a.size) {
    const __m128i base = _mm_set1_epi8(static_cast<char>(a.low0[k]));
    const __m128i i0 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.low0 + k)), base);
    const __m128i i1 = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.low1 + k)), base);
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.source + a.top + x0[0]));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.source + a.bottom + x0[0]));
    s[0] = _mm_shuffle_epi8(top, i0);
    s[1] = _mm_shuffle_epi8(top, i1);
    s[2] = _mm_shuffle_epi8(bottom, i0);
    s[3] = _mm_shuffle_epi8(bottom, i1);
    return;
  }
  s[0] = fetch_block_x86(a, a.top, x0, a.low0 + k);
  s[1] = fetch_block_x86(a, a.top, x1, a.low1 + k);
  s[2] = fetch_block_x86(a, a.bottom, x0, a.low0 + k);
  s[3] = fetch_block_x86(a, a.bottom, x1, a.low1 + k);
}

// The first rest bytes of a block's row (all 16 when rest is at least 16);
// the bytes after them stay.
QELVO_TARGET_AVX2 inline void store_block_x86(uint8_t* o, __m128i bytes, int32_t rest) {
  if (rest >= kLanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
  } else {
    alignas(16) uint8_t t[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), bytes);
    store_part(o, t, rest);
  }
}

// Whether a block's column fractions kx8 are all whole sixteenths, its
// group's rows being so too: the exact integer blend applies.
QELVO_TARGET_AVX2 inline bool block_exact_x86(const Range& a, __m128i kx8) {
  return a.ky != nullptr && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(kx8, _mm_set1_epi8(16)), kx8)) == 0xFFFF;
}

// The rows of the block of columns from k whose fractions are all whole
// sixteenths (kx8), in the exact integer form of the blend: each source
// row's horizontal blend once for the block (top and bottom, at most
// 16 * 255), then per row the vertical one and the rounding shift, in 16-bit
// lanes. The vertical blend is taken as 16 top + ky (bottom - top) + 128:
// the difference and the product wrap modulo 2^16, but the sum equals
// (16 - ky) top + ky bottom + 128 <= 16 * 16 * 255 + 128 < 2^16, which the
// wrapping sum therefore gives exactly. s: the bytes of the top left, top
// right, bottom left and bottom right samples.
QELVO_TARGET_AVX2 inline void exact_rows_x86(const Range& a, int32_t k, const __m128i* s, __m128i kx8) {
  const __m256i kx = _mm256_cvtepu8_epi16(kx8);
  const __m256i gx = _mm256_sub_epi16(_mm256_set1_epi16(16), kx);
  const __m256i top = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(s[0]), gx),
                                       _mm256_mullo_epi16(_mm256_cvtepu8_epi16(s[1]), kx));
  const __m256i bottom = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(s[2]), gx),
                                          _mm256_mullo_epi16(_mm256_cvtepu8_epi16(s[3]), kx));
  const __m256i base = _mm256_add_epi16(_mm256_slli_epi16(top, 4), _mm256_set1_epi16(128));
  const __m256i diff = _mm256_sub_epi16(bottom, top);
  const int32_t rest = a.n - k;
  // The fields in locals: the byte stores could otherwise alias them and
  // have them loaded again on every row.
  const uint8_t* const ky = a.ky;
  const int32_t rows = a.rows;
  const ptrdiff_t step = a.step;
  uint8_t* o = a.dest + k;
  for (int32_t r = 0; r < rows; ++r, o += step) {
    const __m256i v =
        _mm256_srli_epi16(_mm256_add_epi16(base, _mm256_mullo_epi16(diff, _mm256_set1_epi16(ky[r]))), 8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    store_block_x86(o, bytes, rest);
  }
}
#endif

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
