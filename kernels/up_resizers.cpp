// Masked bilinear up-resizers: a destination pixel is rewritten only when
// one of the four source samples it interpolates is marked in the mask;
// every other destination byte keeps what it held.

#include <cstring>

#include "kernel_util.h"
#include "kernels.h"
#include "numeric.h"
#include "simd.h"

#if QELVO_WIDE_BUILDS
#include <immintrin.h>
#endif

namespace qelvo {
namespace kernels {

namespace {

inline bool set(uint8_t m) { return m == 1; }

// Source coordinate of destination index k in single precision, truncated
// toward zero and clamped, with the fraction measured from the clamped
// coordinate (so the first row and column of an up-scale extrapolate).
struct FloatPos {
  int32_t i0, i1;
  float f;
};
inline FloatPos float_pos(float scale, int32_t k, int32_t n) {
  const float s = scale * (static_cast<float>(k) + 0.5f) - 0.5f;
  const int32_t i0 = clamp_i32(sat_i32(s), 0, n - 1);
  return FloatPos{i0, i0 + 1 < n ? i0 + 1 : n - 1, s - static_cast<float>(i0)};
}

// The same position with the truncation and clamp done inline: a value
// that is not above 0 (or not a number) gives 0, one at or above n gives
// n - 1, and every other value converts within range. Equal to float_pos
// for every input.
inline FloatPos fast_pos(float scale, int32_t k, int32_t n) {
  const float s = scale * (static_cast<float>(k) + 0.5f) - 0.5f;
  int32_t i0;
  if (!(s > 0.0f)) {
    i0 = 0;
  } else if (s >= static_cast<float>(n)) {
    i0 = n - 1;
  } else {
    i0 = static_cast<int32_t>(s);
    i0 = i0 < n - 1 ? i0 : n - 1;
  }
  return FloatPos{i0, i0 + 1 < n ? i0 + 1 : n - 1, s - static_cast<float>(i0)};
}

inline uint8_t float_blend(float fy, float fx, float tl, float tr, float bl, float br) {
  const float wtl = (1.0f - fy) * (1.0f - fx);
  const float wtr = (1.0f - fy) * fx;
  const float wbl = fy * (1.0f - fx);
  const float wbr = fy * fx;
  const float v = (((wtl * tl + wtr * tr) + wbl * bl) + wbr * br) + 0.5f;
  return static_cast<uint8_t>(clamp_i32(static_cast<int32_t>(v), 0, 255));
}

bool geometry_ok(int32_t source_w, int32_t source_h, int32_t dest_w, int32_t dest_h, int32_t dest_step) {
  return source_w >= 1 && source_h >= 1 && rows_fit(dest_w, dest_h, dest_step);
}

// The single-precision member. Only destination pixels next to a set mask
// entry are computed, and at the reference geometry they are a few percent
// of the plane, so the work follows the mask rather than the destination:
//
// - Columns are handled in chunks whose column coordinates and weights are
//   computed once, with the inverse lookup from a source column to the
//   destination columns that sample it.
// - Destination rows that share their two source rows form a group. The
//   group's two mask rows are scanned 64 columns at a time for runs of set
//   entries; a group without one costs that scan and nothing more.
// - A run of set source columns [a, b] selects exactly the destination
//   columns k with x1[k] >= a and x0[k] <= b, one contiguous range since
//   both coordinates grow with k. Every pixel of such a range is written,
//   so no per-pixel mask test is left.
// - A range is done in blocks of 16 columns. The four samples of a block
//   are fetched once for all rows of the group: where its 16 columns read
//   at most 16 consecutive source bytes per sample (any up-scale), by one
//   load and one byte shuffle each, otherwise byte by byte.
//
// Per destination row only the weight arithmetic remains, one vector per
// quantity; every product and sum is the one of the per-pixel definition,
// in its order.
constexpr int32_t kChunk = 512;
constexpr int32_t kLanes = 16;
// Column arrays hold a last block's unused lanes past the chunk.
constexpr int32_t kPadded = kChunk + kLanes;
// Source columns the inverse lookup covers (any up-scale's span).
constexpr int32_t kSpanMax = 2 * kChunk;

// A range of destination columns over the rows of one group.
struct UrzRange {
  const int32_t* x0;  // source columns and weights from the range's first column on
  const int32_t* x1;
  const uint8_t* low0;  // low bytes of x0 and x1
  const uint8_t* low1;
  const float* gx;
  const float* fx;
  int32_t n;
  const uint8_t* source;  // the source plane, `size` bytes
  int64_t size;
  int64_t top, bottom;  // offsets of the group's two source rows
  float scale_y;
  int32_t y0;
  int32_t r0, r1;  // destination rows
  uint8_t* dest;   // destination row 0 at the range's first column
  ptrdiff_t step;
};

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
inline void gather_block(uint8_t* out, const UrzRange& a, int64_t row, const int32_t* cols) {
  const uint8_t* r = a.source + row;
  for (int32_t k = 0; k < kLanes; ++k) out[k] = r[cols[k]];
}

// Whether a block's 16 columns read at most 16 consecutive bytes of the row
// that lie inside the plane, so that one load and one byte shuffle fetch
// them (any up-scale, away from the plane's last bytes).
inline bool block_in_reach(const UrzRange& a, int64_t row, const int32_t* cols) {
  return cols[kLanes - 1] - cols[0] < kLanes && row + cols[0] + kLanes <= a.size;
}

// Clamping the value to [0, 255] before the truncation gives the same byte
// as truncating first and clamping the integer.
inline uint8_t blend_one(float gx, float fx, float tl, float tr, float bl, float br, float gy, float fy) {
  const float wtl = gy * gx;
  const float wtr = gy * fx;
  const float wbl = fy * gx;
  const float wbr = fy * fx;
  float v = (((wtl * tl + wtr * tr) + wbl * bl) + wbr * br) + 0.5f;
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// The vertical fraction of destination row r as the per-pixel definition
// measures it, from the group's first source row.
inline float row_fraction(const UrzRange& a, int32_t r) {
  const float sy = a.scale_y * (static_cast<float>(r) + 0.5f) - 0.5f;
  return sy - static_cast<float>(a.y0);
}

// Plain build: pixel by pixel.
void urz_range_plain(const UrzRange& a) {
  const uint8_t* top = a.source + a.top;
  const uint8_t* bottom = a.source + a.bottom;
  for (int32_t r = a.r0; r < a.r1; ++r) {
    const float fy = row_fraction(a, r);
    const float gy = 1.0f - fy;
    uint8_t* o = a.dest + static_cast<ptrdiff_t>(r) * a.step;
    for (int32_t k = 0; k < a.n; ++k) {
      const int32_t c0 = a.x0[k], c1 = a.x1[k];
      o[k] = blend_one(a.gx[k], a.fx[k], top[c0], top[c1], bottom[c0], bottom[c1], gy, fy);
    }
  }
}

#if QELVO_WIDE_BUILDS
// Wide builds: the four samples of a block of 16 columns are fetched once
// for all rows of the group, the weights worked in vector lanes with the
// products and sums of the per-pixel definition, in its order (max and min
// against 0 and 255 select as the two comparisons do).

QELVO_TARGET_AVX2 inline __m128i fetch_avx2(const UrzRange& a, int64_t row, const int32_t* cols,
                                            const uint8_t* low) {
  if (block_in_reach(a, row, cols)) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.source + row + cols[0]));
    const __m128i idx = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)),
                                     _mm_set1_epi8(static_cast<char>(low[0])));
    return _mm_shuffle_epi8(bytes, idx);
  }
  alignas(16) uint8_t b[kLanes];
  gather_block(b, a, row, cols);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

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

QELVO_TARGET_AVX2 void urz_range_avx2(const UrzRange& a) {
  for (int32_t k = 0; k < a.n; k += kLanes) {
    const __m128i s[4] = {fetch_avx2(a, a.top, a.x0 + k, a.low0 + k), fetch_avx2(a, a.top, a.x1 + k, a.low1 + k),
                          fetch_avx2(a, a.bottom, a.x0 + k, a.low0 + k),
                          fetch_avx2(a, a.bottom, a.x1 + k, a.low1 + k)};
    __m256 lo[4], hi[4];
    for (int32_t q = 0; q < 4; ++q) {
      lo[q] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(s[q]));
      hi[q] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(s[q], 8)));
    }
    const __m256 gx_lo = _mm256_loadu_ps(a.gx + k), gx_hi = _mm256_loadu_ps(a.gx + k + 8);
    const __m256 fx_lo = _mm256_loadu_ps(a.fx + k), fx_hi = _mm256_loadu_ps(a.fx + k + 8);
    const int32_t rest = a.n - k;
    for (int32_t r = a.r0; r < a.r1; ++r) {
      const float fy = row_fraction(a, r);
      const __m256 vfy = _mm256_set1_ps(fy), vgy = _mm256_set1_ps(1.0f - fy);
      const __m256i i_lo = blend8_avx2(gx_lo, fx_lo, lo, vgy, vfy), i_hi = blend8_avx2(gx_hi, fx_hi, hi, vgy, vfy);
      // Values 0..255: packing saturates nothing; the permute undoes the
      // per-half interleave of the pack.
      const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(i_lo, i_hi), 0xD8);
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
      uint8_t* o = a.dest + static_cast<ptrdiff_t>(r) * a.step + k;
      if (rest >= kLanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      } else {
        alignas(16) uint8_t t[kLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), bytes);
        store_part(o, t, rest);
      }
    }
  }
}

// The compiler's 512-bit intrinsics start from deliberately undefined
// vectors, which its uninitialised-use warning reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

QELVO_TARGET_AVX512 inline __m128i fetch_avx512(const UrzRange& a, int64_t row, const int32_t* cols,
                                                const uint8_t* low) {
  if (block_in_reach(a, row, cols)) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.source + row + cols[0]));
    const __m128i idx = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)),
                                     _mm_set1_epi8(static_cast<char>(low[0])));
    return _mm_shuffle_epi8(bytes, idx);
  }
  alignas(16) uint8_t b[kLanes];
  gather_block(b, a, row, cols);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

QELVO_TARGET_AVX512 inline __m512 widen_avx512(__m128i b) { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(b)); }

QELVO_TARGET_AVX512 void urz_range_avx512(const UrzRange& a) {
  for (int32_t k = 0; k < a.n; k += kLanes) {
    const __m512 tl = widen_avx512(fetch_avx512(a, a.top, a.x0 + k, a.low0 + k));
    const __m512 tr = widen_avx512(fetch_avx512(a, a.top, a.x1 + k, a.low1 + k));
    const __m512 bl = widen_avx512(fetch_avx512(a, a.bottom, a.x0 + k, a.low0 + k));
    const __m512 br = widen_avx512(fetch_avx512(a, a.bottom, a.x1 + k, a.low1 + k));
    const __m512 gx = _mm512_loadu_ps(a.gx + k), fx = _mm512_loadu_ps(a.fx + k);
    const __m512 half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
    const int32_t rest = a.n - k;
    const __mmask16 keep = rest >= kLanes ? static_cast<__mmask16>(0xFFFF)
                                          : static_cast<__mmask16>((1u << rest) - 1u);
    for (int32_t r = a.r0; r < a.r1; ++r) {
      const float fy = row_fraction(a, r);
      const __m512 vfy = _mm512_set1_ps(fy), vgy = _mm512_set1_ps(1.0f - fy);
      const __m512 wtl = _mm512_mul_ps(vgy, gx), wtr = _mm512_mul_ps(vgy, fx);
      const __m512 wbl = _mm512_mul_ps(vfy, gx), wbr = _mm512_mul_ps(vfy, fx);
      __m512 v = _mm512_add_ps(_mm512_mul_ps(wtl, tl), _mm512_mul_ps(wtr, tr));
      v = _mm512_add_ps(v, _mm512_mul_ps(wbl, bl));
      v = _mm512_add_ps(v, _mm512_mul_ps(wbr, br));
      v = _mm512_add_ps(v, half);
      v = _mm512_min_ps(_mm512_max_ps(v, zero), top);
      const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
      // Only the range's bytes are written.
      _mm_mask_storeu_epi8(a.dest + static_cast<ptrdiff_t>(r) * a.step + k, keep, bytes);
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void urz_range(const UrzRange& a) {
#if QELVO_WIDE_BUILDS
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      urz_range_avx512(a);
      return;
    case SimdLevel::kAvx2:
      urz_range_avx2(a);
      return;
    default:
      break;
  }
#endif
  urz_range_plain(a);
}

// Bit i set when mask byte p[i] of either row is 1, for i < n <= 64.
inline uint64_t set_bits(const uint8_t* pa, const uint8_t* pb, int32_t n) {
  uint64_t bits = 0;
  int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes per word: 0x80 in each byte equal to 1, packed into eight
  // bits by one multiplication (the partial products never overlap).
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  auto eq1 = [](uint64_t w) {
    const uint64_t t = w ^ kOnes;
    return ~(((t & kLow7) + kLow7) | t | kLow7);
  };
  for (; n - i >= 8; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, pa + i, 8);
    std::memcpy(&wb, pb + i, 8);
    if ((wa | wb) == 0) continue;
    const uint64_t hi = eq1(wa) | eq1(wb);
    bits |= (((hi >> 7) * 0x0102040810204080ull) >> 56) << i;
  }
#endif
  for (; i < n; ++i) bits |= static_cast<uint64_t>(pa[i] == 1 || pb[i] == 1) << i;
  return bits;
}

// Calls f(a, b) for each maximal run [a, b] of columns in [c0, c1] where
// either mask row holds a set entry (byte value 1), left to right.
template <typename F>
void for_each_set_run(const uint8_t* ma, const uint8_t* mb, int32_t c0, int32_t c1, F&& f) {
  int32_t open = -1;  // start of a run reaching the previous block's end
  for (int32_t c = c0; c <= c1; c += 64) {
    const int32_t nb = c1 - c + 1 < 64 ? c1 - c + 1 : 64;
    uint64_t m = set_bits(ma + c, mb + c, nb);
    if (open >= 0 && (m & 1u) == 0) {
      f(open, c - 1);
      open = -1;
    }
    while (m != 0) {
      const int32_t s = __builtin_ctzll(m);
      if (open < 0) open = c + s;
      const uint64_t rest = ~(m >> s);  // zero bits: the run from s on
      const int32_t end = rest == 0 ? 64 : s + __builtin_ctzll(rest);
      if (end == 64) break;  // the run may go on in the next block
      f(open, c + end - 1);
      open = -1;
      m &= ~0ull << end;
    }
  }
  if (open >= 0) f(open, c1);
}

// First index in [lo, hi) whose value is at least v (values non-decreasing).
inline int32_t first_at_least(const int32_t* a, int32_t lo, int32_t hi, int32_t v) {
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (a[mid] < v) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void urz_float(const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest, int32_t dw,
               int32_t dh, int32_t dest_step) {
  const float scale_x = static_cast<float>(sw) / static_cast<float>(dw);
  const float scale_y = static_cast<float>(sh) / static_cast<float>(dh);
  // Past the chunk's columns the arrays repeat its last column, so a last
  // block's unused lanes read inside the source and weigh numbers.
  int32_t x0[kPadded], x1[kPadded];
  uint8_t low0[kPadded], low1[kPadded];
  float fx[kPadded], gx[kPadded];
  // Destination columns of a source column c of the chunk's span:
  // [first_k[c - c_lo], end_k[c - c_lo]).
  int16_t first_k[kSpanMax], end_k[kSpanMax];
  static_assert(kChunk <= 32767, "chunk indices are held in 16 bits");
  const int64_t size = static_cast<int64_t>(sw) * sh;
  for (int32_t j0 = 0; j0 < dw; j0 += kChunk) {
    const int32_t n = dw - j0 < kChunk ? dw - j0 : kChunk;
    for (int32_t k = 0; k < n; ++k) {
      const FloatPos p = fast_pos(scale_x, j0 + k, sw);
      x0[k] = p.i0;
      x1[k] = p.i1;
      fx[k] = p.f;
      gx[k] = 1.0f - p.f;
    }
    for (int32_t k = n; k < n + kLanes; ++k) {
      x0[k] = x0[n - 1];
      x1[k] = x1[n - 1];
      fx[k] = fx[n - 1];
      gx[k] = gx[n - 1];
    }
    for (int32_t k = 0; k < n + kLanes; ++k) {
      low0[k] = static_cast<uint8_t>(x0[k]);
      low1[k] = static_cast<uint8_t>(x1[k]);
    }
    // Source columns the chunk samples.
    const int32_t c_lo = x0[0], c_hi = x1[n - 1];
    const int32_t span = c_hi - c_lo + 1;
    const bool lookup = span <= kSpanMax;
    if (lookup) {
      int32_t k = 0;
      for (int32_t c = 0; c < span; ++c) {
        while (k < n && x1[k] < c_lo + c) ++k;
        first_k[c] = static_cast<int16_t>(k);
      }
      k = 0;
      for (int32_t c = 0; c < span; ++c) {
        while (k < n && x0[k] <= c_lo + c) ++k;
        end_k[c] = static_cast<int16_t>(k);
      }
    }
    // Calls g(k0, k1) for each maximal range [k0, k1) of selected columns
    // of the chunk under the mask rows ma and mb, left to right.
    auto for_each_range = [&](const uint8_t* ma, const uint8_t* mb, auto&& g) {
      int32_t open_lo = 0, open_hi = 0;  // pending range, empty when equal
      int32_t from = 0;
      for_each_set_run(ma, mb, c_lo, c_hi, [&](int32_t a, int32_t b) {
        int32_t k0, k1;
        if (lookup) {
          k0 = first_k[a - c_lo];
          k1 = end_k[b - c_lo];
        } else {
          k0 = first_at_least(x1, from, n, a);
          k1 = first_at_least(x0, k0, n, b + 1);
        }
        if (k0 >= k1) return;
        from = k1;
        if (open_hi == k0 && open_hi > open_lo) {
          open_hi = k1;  // adjoins the pending range
          return;
        }
        if (open_hi > open_lo) g(open_lo, open_hi);
        open_lo = k0;
        open_hi = k1;
      });
      if (open_hi > open_lo) g(open_lo, open_hi);
    };
    int32_t i = 0;
    while (i < dh) {
      const FloatPos py = fast_pos(scale_y, i, sh);
      int32_t i_end = i + 1;
      while (i_end < dh && fast_pos(scale_y, i_end, sh).i0 == py.i0) ++i_end;
      const int64_t top = static_cast<int64_t>(py.i0) * sw, bottom = static_cast<int64_t>(py.i1) * sw;
      for_each_range(mask + top, mask + bottom, [&](int32_t k0, int32_t k1) {
        const UrzRange range{x0 + k0, x1 + k0, low0 + k0, low1 + k0, gx + k0, fx + k0, k1 - k0, source, size, top, bottom, scale_y,
                             py.i0, i, i_end, dest + j0 + k0, static_cast<ptrdiff_t>(dest_step)};
        urz_range(range);
      });
      i = i_end;
    }
  }
}

// Fixed-point position: start half a step minus half a source pixel, an
// arithmetic shift for the integer part and the low bits for the fraction.
template <int B>
struct FixAxis {
  int32_t step, start;
  FixAxis(int32_t source, int32_t dest) {
    const int32_t shifted = wrap_i32(static_cast<int64_t>(source) << B);
    step = shifted / dest;
    start = sub_i32(step / 2, 1 << (B - 1));
  }
};

template <int B>
inline void fix_split(int32_t pos, int32_t n, int32_t& i0, int32_t& i1, int32_t& f) {
  i0 = clamp_i32(asr_i32(pos, B), 0, n - 1);
  i1 = i0 + 1 < n ? i0 + 1 : n - 1;
  f = static_cast<int32_t>(static_cast<uint32_t>(pos) & ((1u << B) - 1u));
}

template <int BX, int BY, bool kOneStage>
void urz_fixed(const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest, int32_t dw,
               int32_t dh, int32_t dest_step) {
  const FixAxis<BY> ay(sh, dh);
  const FixAxis<BX> ax(sw, dw);
  int32_t py = ay.start;
  for (int32_t i = 0; i < dh; ++i, py = add_i32(py, ay.step)) {
    int32_t y0, y1, fy;
    fix_split<BY>(py, sh, y0, y1, fy);
    const size_t r0 = static_cast<size_t>(y0) * sw, r1 = static_cast<size_t>(y1) * sw;
    uint8_t* drow = dest + static_cast<int64_t>(i) * dest_step;
    int32_t px = ax.start;
    for (int32_t j = 0; j < dw; ++j, px = add_i32(px, ax.step)) {
      int32_t x0, x1, fx;
      fix_split<BX>(px, sw, x0, x1, fx);
      if (!(set(mask[r0 + x0]) || set(mask[r0 + x1]) || set(mask[r1 + x0]) || set(mask[r1 + x1]))) continue;
      const int32_t tl = source[r0 + x0], tr = source[r0 + x1];
      const int32_t bl = source[r1 + x0], br = source[r1 + x1];
      int32_t v;
      if (kOneStage) {
        const int32_t gx = (1 << BX) - fx, gy = (1 << BY) - fy;
        v = ((gx * tl + fx * tr) * gy + (gx * bl + fx * br) * fy + (1 << (BX + BY - 1))) >> (BX + BY);
      } else {
        const int32_t gx = (1 << BX) - fx, gy = (1 << BY) - fy;
        const int32_t top = (gx * tl + fx * tr + (1 << (BX - 1))) >> BX;
        const int32_t bottom = (gx * bl + fx * br + (1 << (BX - 1))) >> BX;
        v = (gy * top + fy * bottom + (1 << (BY - 1))) >> BY;
      }
      drow[j] = static_cast<uint8_t>(clamp_i32(v, 0, 255));
    }
  }
}

// Tenths of a source pixel: start -0.1, step 0.8 on both axes, whatever the
// sizes; division and remainder truncate toward zero, so the first row and
// column extrapolate with weights 11 and -1.
void urz_dec10(const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest, int32_t dw,
               int32_t dh, int32_t dest_step) {
  auto split = [](int32_t pos, int32_t n, int32_t& i0, int32_t& i1, int32_t& f) {
    const int32_t q = pos / 10;
    f = pos - 10 * q;
    i0 = clamp_i32(q, 0, n - 1);
    i1 = i0 + 1 < n ? i0 + 1 : n - 1;
  };
  auto stage = [](int32_t g, int32_t f, int32_t a, int32_t b) {
    const int16_t sum = static_cast<int16_t>(static_cast<uint16_t>(g * a + f * b + 5));
    return static_cast<int32_t>(sum) / 10;
  };
  int32_t py = -1;
  for (int32_t i = 0; i < dh; ++i, py = add_i32(py, 8)) {
    int32_t y0, y1, fy;
    split(py, sh, y0, y1, fy);
    const size_t r0 = static_cast<size_t>(y0) * sw, r1 = static_cast<size_t>(y1) * sw;
    uint8_t* drow = dest + static_cast<int64_t>(i) * dest_step;
    int32_t px = -1;
    for (int32_t j = 0; j < dw; ++j, px = add_i32(px, 8)) {
      int32_t x0, x1, fx;
      split(px, sw, x0, x1, fx);
      if (!(set(mask[r0 + x0]) || set(mask[r0 + x1]) || set(mask[r1 + x0]) || set(mask[r1 + x1]))) continue;
      const int32_t top = stage(10 - fx, fx, source[r0 + x0], source[r0 + x1]);
      const int32_t bottom = stage(10 - fx, fx, source[r1 + x0], source[r1 + x1]);
      const int32_t v = ((10 - fy) * top + fy * bottom + 5) / 10;
      drow[j] = static_cast<uint8_t>(clamp_i32(v, 0, 255));
    }
  }
}

}  // namespace

void bilinear_urz(UrzKind kind, const uint8_t* source, const uint8_t* mask, int32_t source_w, int32_t source_h,
                  uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step) {
  if (!geometry_ok(source_w, source_h, dest_w, dest_h, dest_step)) return;
  switch (kind) {
    case UrzKind::kFloat:
      urz_float(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFix8b:
      urz_fixed<8, 8, true>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFix4b:
      urz_fixed<4, 4, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFix2b:
      urz_fixed<2, 2, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFixY8bX2b:
      urz_fixed<2, 8, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFixY10bX2b:
      urz_fixed<2, 10, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFixY11bX2b:
      urz_fixed<2, 11, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFixY12bX2b:
      urz_fixed<2, 12, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFixY16bX2b:
      urz_fixed<2, 16, false>(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
    case UrzKind::kFixDec10:
      urz_dec10(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
      break;
  }
}

void bilinear_urz_float_reference(const uint8_t* source, const uint8_t* mask, int32_t source_w,
                                  int32_t source_h, uint8_t* dest, int32_t dest_w, int32_t dest_h,
                                  int32_t dest_step) {
  if (!geometry_ok(source_w, source_h, dest_w, dest_h, dest_step)) return;
  const float scale_x = static_cast<float>(source_w) / static_cast<float>(dest_w);
  const float scale_y = static_cast<float>(source_h) / static_cast<float>(dest_h);
  for (int32_t i = 0; i < dest_h; ++i) {
    const FloatPos py = float_pos(scale_y, i, source_h);
    const size_t r0 = static_cast<size_t>(py.i0) * source_w, r1 = static_cast<size_t>(py.i1) * source_w;
    for (int32_t j = 0; j < dest_w; ++j) {
      const FloatPos px = float_pos(scale_x, j, source_w);
      if (!(set(mask[r0 + px.i0]) || set(mask[r0 + px.i1]) || set(mask[r1 + px.i0]) || set(mask[r1 + px.i1]))) {
        continue;
      }
      dest[static_cast<int64_t>(i) * dest_step + j] =
          float_blend(py.f, px.f, source[r0 + px.i0], source[r0 + px.i1], source[r1 + px.i0], source[r1 + px.i1]);
    }
  }
}

}  // namespace kernels
}  // namespace qelvo
