// Masked bilinear up-resizers: a destination pixel is rewritten only when
// one of the four source samples it interpolates is marked in the mask;
// every other destination byte keeps what it held.

#include <cstring>

#include "kernel_util.h"
#include "kernels.h"
#include "arith.h"
#include "simd.h"

#if QELVO_X86_FORMS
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
// n - 1 (compared in double, where n is exact), and every other value
// converts within range. Equal to float_pos for every input.
inline FloatPos fast_pos(float scale, int32_t k, int32_t n) {
  const float s = scale * (static_cast<float>(k) + 0.5f) - 0.5f;
  int32_t i0;
  if (!(s > 0.0f)) {
    i0 = 0;
  } else if (static_cast<double>(s) >= static_cast<double>(n)) {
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
// - Destination rows are taken in batches; the rows of a batch that share
//   their two source rows form a group, and each row's vertical fraction
//   is worked out once.
// - Columns are handled in chunks whose column coordinates and weights are
//   computed once, with the inverse lookup from a source column to the
//   destination columns that sample it.
// - For each group the chunk's span of its two mask rows is turned into
//   one bit per column (64 columns per vector compare in the wide builds)
//   and walked for runs of set entries; a group without one costs that and
//   nothing more.
// - A run of set source columns [a, b] selects exactly the destination
//   columns k with x1[k] >= a and x0[k] <= b, one contiguous range since
//   both coordinates grow with k. Every pixel of such a range is written,
//   so no per-pixel mask test is left.
// - A range is done in blocks of 16 columns. The four samples of a block
//   are fetched once for all rows of the group: where its 16 columns read
//   at most 16 consecutive source bytes per sample (any up-scale), by one
//   load and one byte shuffle each, otherwise byte by byte.
//
// Per destination row only the weight arithmetic remains, in vector lanes
// in the wide builds; every product and sum is the one of the per-pixel
// definition, in its order.
constexpr int32_t kChunk = 1024;
constexpr int32_t kLanes = 16;
// Column arrays hold a last block's unused lanes past the chunk.
constexpr int32_t kPadded = kChunk + kLanes;
// Source columns the inverse lookup covers (any up-scale's span).
constexpr int32_t kSpanMax = kChunk + 2;
// Destination rows, and groups of them, whose extent and fractions are
// worked out before the chunks are visited (the reference geometry's rows
// in one batch).
constexpr int32_t kRowBatch = 1536;
constexpr int32_t kGroupBatch = 512;
// Mask columns turned into bits at a time.
constexpr int32_t kBitColumns = 1024;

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
  const float* fy;      // vertical fractions of the group's rows
  int32_t rows;
  uint8_t* dest;  // the group's first row at the range's first column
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

// The plain build: pixel by pixel, in the per-pixel definition's order.
void urz_range_plain(const UrzRange& a) {
  const uint8_t* top = a.source + a.top;
  const uint8_t* bottom = a.source + a.bottom;
  for (int32_t r = 0; r < a.rows; ++r) {
    uint8_t* o = a.dest + static_cast<ptrdiff_t>(r) * a.step;
    for (int32_t k = 0; k < a.n; ++k) {
      const int32_t c0 = a.x0[k], c1 = a.x1[k];
      o[k] = float_blend(a.fy[r], a.fx[k], top[c0], top[c1], bottom[c0], bottom[c1]);
    }
  }
}

// Bit i of words[i / 64] set when byte i of either mask row is 1, i < n.
void pair_bits_plain(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
  for (int32_t w = 0; w * 64 < n; ++w) {
    const int32_t base = w * 64, nb = n - base < 64 ? n - base : 64;
    uint64_t bits = 0;
    for (int32_t i = 0; i < nb; ++i) {
      bits |= static_cast<uint64_t>((pa[base + i] == 1) | (pb[base + i] == 1)) << i;
    }
    words[w] = bits;
  }
}

#if QELVO_X86_FORMS
// Wide builds: the four samples of a block of 16 columns are fetched once
// for all rows of the group, the weights worked in vector lanes with the
// products and sums of the per-pixel definition, in its order. Clamping to
// [0, 255] before the truncation gives the same byte as truncating first
// and clamping the integer; max and min against 0 and 255 select as the
// two comparisons of the definition do.

QELVO_TARGET_AVX2 inline __m128i fetch_avx2(const UrzRange& a, int64_t row, const int32_t* cols,
                                            const uint8_t* low) {
  if (block_in_reach(a, row, cols)) {
    // The shuffle offsets are the low bytes' wrapping differences.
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
    for (int32_t r = 0; r < a.rows; ++r) {
      const __m256 vfy = _mm256_set1_ps(a.fy[r]), vgy = _mm256_set1_ps(1.0f - a.fy[r]);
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

QELVO_TARGET_AVX2 void pair_bits_avx2(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
  const __m256i one = _mm256_set1_epi8(1);
  int32_t i = 0;
  for (; n - i >= 64; i += 64) {
    uint64_t bits = 0;
    for (int32_t h = 0; h < 2; ++h) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + i + 32 * h));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + i + 32 * h));
      const __m256i on = _mm256_or_si256(_mm256_cmpeq_epi8(a, one), _mm256_cmpeq_epi8(b, one));
      bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(on))) << (32 * h);
    }
    words[i / 64] = bits;
  }
  if (i < n) pair_bits_plain(pa + i, pb + i, n - i, words + i / 64);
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
  const __m512 half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  for (int32_t k = 0; k < a.n; k += kLanes) {
    const __m512 tl = widen_avx512(fetch_avx512(a, a.top, a.x0 + k, a.low0 + k));
    const __m512 tr = widen_avx512(fetch_avx512(a, a.top, a.x1 + k, a.low1 + k));
    const __m512 bl = widen_avx512(fetch_avx512(a, a.bottom, a.x0 + k, a.low0 + k));
    const __m512 br = widen_avx512(fetch_avx512(a, a.bottom, a.x1 + k, a.low1 + k));
    const __m512 gx = _mm512_loadu_ps(a.gx + k), fx = _mm512_loadu_ps(a.fx + k);
    const int32_t rest = a.n - k;
    // Only the range's bytes are written.
    const __mmask16 keep =
        rest >= kLanes ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << rest) - 1u);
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

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void urz_range(const UrzRange& a) {
#if QELVO_X86_FORMS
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

void pair_bits(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
#if QELVO_X86_FORMS
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      pair_bits_avx512(pa, pb, n, words);
      return;
    case SimdLevel::kAvx2:
      pair_bits_avx2(pa, pb, n, words);
      return;
    default:
      break;
  }
#endif
  pair_bits_plain(pa, pb, n, words);
}

// Calls f(a, b) for each maximal run [a, b] of columns in [c0, c1] where
// either mask row holds a set entry (byte value 1), left to right.
template <typename F>
void for_each_set_run(const uint8_t* ma, const uint8_t* mb, int32_t c0, int32_t c1, F&& f) {
  uint64_t words[kBitColumns / 64];
  int32_t open = -1;  // start of a run reaching the previous word's end
  for (int32_t s = c0; s <= c1; s += kBitColumns) {
    const int32_t ns = c1 - s + 1 < kBitColumns ? c1 - s + 1 : kBitColumns;
    pair_bits(ma + s, mb + s, ns, words);
    for (int32_t w = 0; w * 64 < ns; ++w) {
      const int32_t c = s + 64 * w;
      uint64_t m = words[w];
      if (open >= 0 && (m & 1u) == 0) {
        f(open, c - 1);
        open = -1;
      }
      while (m != 0) {
        const int32_t b = __builtin_ctzll(m);
        if (open < 0) open = c + b;
        const uint64_t rest = ~(m >> b);  // zero bits: the run from b on
        const int32_t end = rest == 0 ? 64 : b + __builtin_ctzll(rest);
        if (end == 64) break;  // the run may go on in the next word
        f(open, c + end - 1);
        open = -1;
        m &= ~0ull << end;
      }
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

// Column coordinates, fractions and their complements of the destination
// columns j0 .. j0 + n - 1, as fast_pos gives them. For a source narrower
// than 2^24 the last column is a float exactly, so clamping the value to it
// before the truncation gives the same coordinate, in a loop without
// branches that the compiler vectorises.
void column_positions(float scale, int32_t j0, int32_t n, int32_t sw, int32_t* x0, int32_t* x1, float* fx,
                      float* gx) {
  if (sw < (1 << 24)) {
    const float last = static_cast<float>(sw - 1);
    for (int32_t k = 0; k < n; ++k) {
      const float s = scale * (static_cast<float>(j0 + k) + 0.5f) - 0.5f;
      float c = s > 0.0f ? s : 0.0f;
      c = c < last ? c : last;
      const int32_t i0 = static_cast<int32_t>(c);
      x0[k] = i0;
      x1[k] = i0 + 1 < sw ? i0 + 1 : sw - 1;
      fx[k] = s - static_cast<float>(i0);
      gx[k] = 1.0f - fx[k];
    }
    return;
  }
  for (int32_t k = 0; k < n; ++k) {
    const FloatPos p = fast_pos(scale, j0 + k, sw);
    x0[k] = p.i0;
    x1[k] = p.i1;
    fx[k] = p.f;
    gx[k] = 1.0f - p.f;
  }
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
  // A batch of rows: group g is the rows [start[g], start[g + 1]) (counted
  // from the batch's first row) whose first source row is y0[g]; fy holds
  // each row's vertical fraction.
  // A batch ends after kRowBatch rows or kGroupBatch groups.
  int16_t start[kGroupBatch + 1];
  int32_t y0[kGroupBatch];
  float fy[kRowBatch];
  static_assert(kRowBatch <= 32767, "batch rows are held in 16 bits");
  const int64_t size = static_cast<int64_t>(sw) * sh;
  for (int32_t i0 = 0; i0 < dh;) {
    const int32_t most = dh - i0 < kRowBatch ? dh - i0 : kRowBatch;
    int32_t groups = 0, rows = 0;
    for (; rows < most; ++rows) {
      const FloatPos p = fast_pos(scale_y, i0 + rows, sh);
      if (groups == 0 || p.i0 != y0[groups - 1]) {
        if (groups == kGroupBatch) break;
        start[groups] = static_cast<int16_t>(rows);
        y0[groups] = p.i0;
        ++groups;
      }
      fy[rows] = p.f;
    }
    start[groups] = static_cast<int16_t>(rows);
    for (int32_t j0 = 0; j0 < dw; j0 += kChunk) {
      const int32_t n = dw - j0 < kChunk ? dw - j0 : kChunk;
      column_positions(scale_x, j0, n, sw, x0, x1, fx, gx);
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
      for (int32_t g = 0; g < groups; ++g) {
        const int32_t ya = y0[g], yb = ya + 1 < sh ? ya + 1 : sh - 1;
        const int64_t top = static_cast<int64_t>(ya) * sw, bottom = static_cast<int64_t>(yb) * sw;
        UrzRange range{x0,   x1,         low0,          low1,          gx,
                       fx,   0,          source,        size,          top,
                       bottom, fy + start[g], start[g + 1] - start[g],
                       dest + static_cast<int64_t>(i0 + start[g]) * dest_step + j0, static_cast<ptrdiff_t>(dest_step)};
        // Each maximal range [k0, k1) of selected columns, adjoining
        // ranges of neighbouring runs joined.
        int32_t open_lo = 0, open_hi = 0;  // pending range, empty when equal
        int32_t from = 0;
        auto flush = [&] {
          if (open_hi <= open_lo) return;
          UrzRange part = range;
          part.x0 += open_lo;
          part.x1 += open_lo;
          part.low0 += open_lo;
          part.low1 += open_lo;
          part.gx += open_lo;
          part.fx += open_lo;
          part.n = open_hi - open_lo;
          part.dest += open_lo;
          urz_range(part);
        };
        for_each_set_run(mask + top, mask + bottom, c_lo, c_hi, [&](int32_t a, int32_t b) {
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
            open_hi = k1;
            return;
          }
          flush();
          open_lo = k0;
          open_hi = k1;
        });
        flush();
      }
    }
    i0 += rows;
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
