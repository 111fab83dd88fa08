// Foreground inpainting: marked pixels at a foreground edge get new blur
// values drawn from their unmarked neighbours.

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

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

// Number of offsets t in [lo, hi] whose coordinate, clamped to [0, n - 1],
// is r: windows reaching past a border count the border sample once for
// every offset that lands on it. Visiting each distinct sample once with
// this count gives the same sums as visiting every offset, at a cost bounded
// by the map whatever the window size.
inline uint64_t clamp_count(int64_t lo, int64_t hi, int64_t r, int64_t n) {
  const int64_t a = (r == 0) ? lo : (r > lo ? r : lo);
  const int64_t b = (r == n - 1) ? hi : (r < hi ? r : hi);
  return b >= a ? static_cast<uint64_t>(b - a + 1) : 0u;
}

struct Span {
  int64_t lo, hi;     // offsets, unclamped
  int64_t first, last;  // distinct clamped coordinates
};

inline Span window_span(int64_t centre, int64_t e, int64_t n) {
  Span s;
  s.lo = centre - e;
  s.hi = centre + e;
  s.first = s.lo < 0 ? 0 : (s.lo > n - 1 ? n - 1 : s.lo);
  s.last = s.hi > n - 1 ? n - 1 : (s.hi < 0 ? 0 : s.hi);
  return s;
}

// The row pass of the box mean, then the column pass with one running sum
// per column; the additions happen in the same order as with one column at
// a time.
void box_filter_with(const float* src, float* dst, int32_t width, int32_t height, int32_t r,
                     std::vector<float>& rows, std::vector<float>& acc) {
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(height);
  rows.assign(n, 0.0f);
  acc.assign(w, 0.0f);
  for (int32_t y = 0; y < height; ++y) {
    const float* s = src + static_cast<size_t>(y) * w;
    float* t = rows.data() + static_cast<size_t>(y) * w;
    float run = 0.0f;
    for (int32_t x = 0; x < width; ++x) {
      run += s[x];
      if (x >= r) run -= s[x - r];
      t[x] = run;
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const float* t = rows.data() + static_cast<size_t>(y) * w;
    const float* old = y >= r ? rows.data() + static_cast<size_t>(y - r) * w : nullptr;
    const int64_t cy = y + 1 < r ? y + 1 : r;
    float* d = dst + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < width; ++x) {
      acc[x] += t[x];
      if (old) acc[x] -= old[x];
      const int64_t cx = x + 1 < r ? x + 1 : r;
      d[x] = acc[x] / static_cast<float>(cy * cx);
    }
  }
}

// ---- joint-bilateral refill ----
//
// Only marked pixels do window work; runs of unmarked pixels are skipped 64
// mask bytes at a time. The frame's range table is a short staircase of
// small weights (it falls from 3 to 0 in three steps), and then a weight is
// the table's first entry plus the rises of the steps that the guide
// difference has reached: no table lookup, so in the wide builds the whole
// window of a pixel away from the borders (up to 7 x 7) is weighed at once
// in byte lanes, eight window rows of eight columns. With weights of at
// most 64 every product and pair of products fits the 16-bit lanes, and the
// sums, taken exactly, are the same modulo 2^16 as the definition's
// wrapping sums. Other tables, wider windows, border pixels and the plain
// build go sample by sample.

constexpr int32_t kMaxSteps = 8;
// Largest weight the byte lanes take: a pair of products 255 x 64 stays
// below the 16-bit saturation.
constexpr uint16_t kMaxLaneWeight = 64;

struct RangeSteps {
  bool lanes;      // the table fits the byte lanes
  uint8_t base;    // entry 0
  int32_t count;   // number of steps
  uint8_t at[kMaxSteps];
  uint8_t rise[kMaxSteps];  // entry at[i] minus the entry before it
};

RangeSteps range_steps(const uint16_t lut[256]) {
  RangeSteps s{};
  s.lanes = lut[0] <= kMaxLaneWeight;
  s.base = static_cast<uint8_t>(lut[0]);
  for (int32_t d = 1; d < 256 && s.lanes; ++d) {
    if (lut[d] > kMaxLaneWeight) s.lanes = false;
    if (lut[d] == lut[d - 1]) continue;
    if (s.count == kMaxSteps) {
      s.lanes = false;
      break;
    }
    // The rise modulo 256: adding it to the byte lane of the entry before
    // gives this entry (both are below 256).
    s.at[s.count] = static_cast<uint8_t>(d);
    s.rise[s.count] = static_cast<uint8_t>(lut[d] - lut[d - 1]);
    ++s.count;
  }
  return s;
}

struct JbfPlanes {
  const uint8_t* src;
  uint8_t* dst;
  const uint8_t* mask;
  const uint8_t* guide;
  int32_t width, height;
  ptrdiff_t guide_step;
  int64_t e;
  const uint16_t* lut;
  RangeSteps steps;
};

inline void store_refill(const JbfPlanes& a, size_t o, uint32_t sum, uint32_t total) {
  const uint16_t sum16 = static_cast<uint16_t>(sum);
  const uint16_t total16 = static_cast<uint16_t>(total);
  if (total16 == 0) return;  // the copy stays
  // The integer quotient through one single-precision division: for a
  // dividend and divisor below 2^16 the rounded quotient stays on the same
  // side of every integer (its error is below 2^-8 / total), so truncating
  // it gives sum16 / total16 exactly, at a fraction of an integer
  // division's cost.
  const uint32_t q = static_cast<uint32_t>(static_cast<float>(sum16) / static_cast<float>(total16));
  a.dst[o] = static_cast<uint8_t>(q > 255u ? 255u : q);
}

// One marked pixel, sample by sample.
void refill_samples(const JbfPlanes& a, int32_t y, int32_t x, const Span& rs, bool rows_inside) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t c = a.guide[static_cast<int64_t>(y) * a.guide_step + x];
  const Span cs = window_span(x, a.e, a.width);
  // Both sums wrap at 16 bits; counting a repeated border sample k times
  // adds k times its terms, the same modulo 2^16.
  uint32_t sum = 0, total = 0;
  if (rows_inside && cs.lo >= 0 && cs.hi <= a.width - 1) {
    // The whole window lies inside the map: every sample counts once.
    for (int64_t r = rs.first; r <= rs.last; ++r) {
      const uint8_t* m = a.mask + static_cast<size_t>(r) * w;
      const uint8_t* s = a.src + static_cast<size_t>(r) * w;
      const uint8_t* g = a.guide + r * a.guide_step;
      for (int64_t q = cs.first; q <= cs.last; ++q) {
        const uint32_t keep = (m[q] & 1u) ^ 1u;
        const uint32_t wgt = keep * a.lut[abs_u32(static_cast<int32_t>(g[q]) - c)];
        sum += wgt * s[q];
        total += wgt;
      }
    }
  } else {
    for (int64_t r = rs.first; r <= rs.last; ++r) {
      const uint32_t mr = static_cast<uint32_t>(clamp_count(rs.lo, rs.hi, r, a.height));
      const uint8_t* m = a.mask + static_cast<size_t>(r) * w;
      const uint8_t* s = a.src + static_cast<size_t>(r) * w;
      const uint8_t* g = a.guide + r * a.guide_step;
      for (int64_t q = cs.first; q <= cs.last; ++q) {
        const uint32_t keep = (m[q] & 1u) ^ 1u;
        const uint32_t k = keep * mr * static_cast<uint32_t>(clamp_count(cs.lo, cs.hi, q, a.width));
        const uint32_t wgt = k * a.lut[abs_u32(static_cast<int32_t>(g[q]) - c)];
        sum += wgt * s[q];
        total += wgt;
      }
    }
  }
  store_refill(a, static_cast<size_t>(y) * w + x, sum, total);
}

// Bit i set when bit 0 of mrow[i] is set, for i < n <= 64.
inline uint64_t marked_bits(const uint8_t* mrow, int32_t n) {
  uint64_t bits = 0;
  int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Bit 0 of eight bytes packed into eight bits by one multiplication (the
  // partial products never overlap).
  for (; n - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, mrow + i, 8);
    word &= 0x0101010101010101ull;
    if (word != 0) bits |= ((word * 0x0102040810204080ull) >> 56) << i;
  }
#endif
  for (; i < n; ++i) bits |= static_cast<uint64_t>(mrow[i] & 1u) << i;
  return bits;
}

void jbf_rows_plain(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  for (int32_t y = 0; y < a.height; ++y) {
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    const uint8_t* mrow = a.mask + static_cast<size_t>(y) * w;
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = marked_bits(mrow + base, nb); bits != 0; bits &= bits - 1) {
        refill_samples(a, y, base + __builtin_ctzll(bits), rs, rows_inside);
      }
    }
  }
}

#if QELVO_X86_FORMS
// The wide builds: a window of up to 7 x 7 as byte lanes, lane 8 j + i for
// window row j and column i; the lanes past the window read inside the map
// (the eighth row repeats the last one) and are masked out.

// Lanes of the window rows and columns of a window of 2e + 1, as 64 bits.
inline uint64_t window_lane_bits(int32_t e) {
  const int32_t n = 2 * e + 1;
  uint64_t bits = 0;
  for (int32_t j = 0; j < n; ++j) bits |= ((1ull << n) - 1) << (8 * j);
  return bits;
}

// The eight window rows' offsets for rows y - e .. y - e + 7, the rows past
// the window repeating its last one.
inline void window_rows(int64_t* off, int32_t y, int32_t e, ptrdiff_t step) {
  for (int32_t j = 0; j < 8; ++j) {
    const int32_t r = j < 2 * e + 1 ? y - e + j : y + e;
    off[j] = static_cast<int64_t>(r) * step;
  }
}

// The compiler's 512-bit intrinsics start from deliberately undefined
// vectors, which its uninitialised-use warning reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

QELVO_TARGET_AVX512 void jbf_rows_avx512(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t e = static_cast<int32_t>(a.e);
  const __mmask64 window = window_lane_bits(e);
  const RangeSteps& st = a.steps;
  const __m512i one8 = _mm512_set1_epi8(1), one16 = _mm512_set1_epi16(1), zero = _mm512_setzero_si512();
  const __m512i first_weight = _mm512_set1_epi8(static_cast<char>(st.base));
  __m512i step_at[kMaxSteps], step_rise[kMaxSteps];
  for (int32_t i = 0; i < st.count; ++i) {
    step_at[i] = _mm512_set1_epi8(static_cast<char>(st.at[i]));
    step_rise[i] = _mm512_set1_epi8(static_cast<char>(st.rise[i]));
  }
  // Columns whose window and eight-byte reads stay inside the row, and the
  // windows one read of eight bytes per row holds.
  const int32_t x_lo = e, x_hi = a.width - 8 + e;
  const int32_t per_load = 8 - 2 * e;
  for (int32_t y = 0; y < a.height; ++y) {
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    alignas(64) int64_t off[8], goff[8];
    window_rows(off, y, e, static_cast<ptrdiff_t>(w));
    window_rows(goff, y, e, a.guide_step);
    const __m512i rows = _mm512_load_si512(off), grows = _mm512_load_si512(goff);
    const uint8_t* mrow = a.mask + y * w;
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = marked_bits(mrow + base, nb); bits != 0;) {
        const int32_t i = __builtin_ctzll(bits);
        const int32_t x = base + i;
        if (!rows_inside || x < x_lo || x > x_hi) {
          refill_samples(a, y, x, rs, rows_inside);
          bits &= bits - 1;
          continue;
        }
        // The marked pixels x .. x + run - 1 whose windows the same eight
        // bytes of each row hold.
        int32_t run = 1;
        while (run < per_load && i + run < 64 && ((bits >> (i + run)) & 1u) != 0) ++run;
        bits &= ~(((run == 64 ? 0ull : (1ull << run)) - 1) << i);
        const __m512i col = _mm512_set1_epi64(x - e);
        const __m512i at = _mm512_add_epi64(rows, col);
        const __m512i g0 = _mm512_i64gather_epi64(_mm512_add_epi64(grows, col), a.guide, 1);
        const __m512i m0 = _mm512_i64gather_epi64(at, a.mask, 1);
        const __m512i s0 = _mm512_i64gather_epi64(at, a.src, 1);
        for (int32_t j = 0; j < run; ++j) {
          // Pixel x + j: its window columns moved down to the first lanes.
          const __m512i g = _mm512_srli_epi64(g0, static_cast<unsigned>(8 * j));
          const __m512i m = _mm512_srli_epi64(m0, static_cast<unsigned>(8 * j));
          const __m512i s = _mm512_srli_epi64(s0, static_cast<unsigned>(8 * j));
          const __m512i c = _mm512_set1_epi8(static_cast<char>(a.guide[y * a.guide_step + x + j]));
          const __m512i d = _mm512_or_si512(_mm512_subs_epu8(g, c), _mm512_subs_epu8(c, g));
          const __mmask64 keep = window & _mm512_testn_epi8_mask(m, one8);
          __m512i wgt = first_weight;
          for (int32_t q = 0; q < st.count; ++q) {
            wgt = _mm512_mask_add_epi8(wgt, _mm512_cmpge_epu8_mask(d, step_at[q]), wgt, step_rise[q]);
          }
          wgt = _mm512_maskz_mov_epi8(keep, wgt);
          const uint64_t total = static_cast<uint64_t>(_mm512_reduce_add_epi64(_mm512_sad_epu8(wgt, zero)));
          const __m512i pairs = _mm512_maddubs_epi16(s, wgt);
          const uint32_t sum = static_cast<uint32_t>(_mm512_reduce_add_epi32(_mm512_madd_epi16(pairs, one16)));
          store_refill(a, y * w + x + j, sum, static_cast<uint32_t>(total));
        }
      }
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

QELVO_TARGET_AVX2 inline uint32_t sum_u32x8_avx2(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

QELVO_TARGET_AVX2 void jbf_rows_avx2(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t e = static_cast<int32_t>(a.e);
  const uint64_t window = window_lane_bits(e);
  // The window lanes of each half (four window rows) as byte masks.
  alignas(32) uint8_t lanes[64];
  for (int32_t l = 0; l < 64; ++l) lanes[l] = (window >> l) & 1u ? 0xFF : 0x00;
  const __m256i in_window[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 32))};
  const RangeSteps& st = a.steps;
  const __m256i one8 = _mm256_set1_epi8(1), one16 = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
  const __m256i first_weight = _mm256_set1_epi8(static_cast<char>(st.base));
  __m256i step_at[kMaxSteps], step_rise[kMaxSteps];
  for (int32_t i = 0; i < st.count; ++i) {
    step_at[i] = _mm256_set1_epi8(static_cast<char>(st.at[i]));
    step_rise[i] = _mm256_set1_epi8(static_cast<char>(st.rise[i]));
  }
  const int32_t x_lo = e, x_hi = a.width - 8 + e;
  for (int32_t y = 0; y < a.height; ++y) {
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    alignas(32) int64_t off[8], goff[8];
    window_rows(off, y, e, static_cast<ptrdiff_t>(w));
    window_rows(goff, y, e, a.guide_step);
    const __m256i rows[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(off)),
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(off + 4))};
    const __m256i grows[2] = {_mm256_load_si256(reinterpret_cast<const __m256i*>(goff)),
                              _mm256_load_si256(reinterpret_cast<const __m256i*>(goff + 4))};
    const uint8_t* mrow = a.mask + y * w;
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = marked_bits(mrow + base, nb); bits != 0; bits &= bits - 1) {
        const int32_t x = base + __builtin_ctzll(bits);
        if (!rows_inside || x < x_lo || x > x_hi) {
          refill_samples(a, y, x, rs, rows_inside);
          continue;
        }
        const __m256i col = _mm256_set1_epi64x(x - e);
        const __m256i c = _mm256_set1_epi8(static_cast<char>(a.guide[y * a.guide_step + x]));
        __m256i totals = zero, sums = zero;
        for (int32_t h = 0; h < 2; ++h) {
          const __m256i at = _mm256_add_epi64(rows[h], col);
          const __m256i g = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(a.guide),
                                                   _mm256_add_epi64(grows[h], col), 1);
          const __m256i m = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(a.mask), at, 1);
          const __m256i s = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(a.src), at, 1);
          const __m256i d = _mm256_or_si256(_mm256_subs_epu8(g, c), _mm256_subs_epu8(c, g));
          const __m256i unmarked = _mm256_cmpeq_epi8(_mm256_and_si256(m, one8), zero);
          const __m256i keep = _mm256_and_si256(in_window[h], unmarked);
          __m256i wgt = first_weight;
          for (int32_t i = 0; i < st.count; ++i) {
            // d >= at as max(d, at) == d.
            const __m256i reached = _mm256_cmpeq_epi8(_mm256_max_epu8(d, step_at[i]), d);
            wgt = _mm256_add_epi8(wgt, _mm256_and_si256(reached, step_rise[i]));
          }
          wgt = _mm256_and_si256(wgt, keep);
          totals = _mm256_add_epi64(totals, _mm256_sad_epu8(wgt, zero));
          sums = _mm256_add_epi32(sums, _mm256_madd_epi16(_mm256_maddubs_epi16(s, wgt), one16));
        }
        // The byte sums sit in the low 16 bits of each 64-bit lane.
        store_refill(a, y * w + x, sum_u32x8_avx2(sums), sum_u32x8_avx2(totals));
      }
    }
  }
}
#endif

void jbf_refill(const JbfPlanes& a) {
#if QELVO_X86_FORMS
  if (a.e <= 3 && a.steps.lanes) {
    switch (simd_level()) {
      case SimdLevel::kAvx512:
        jbf_rows_avx512(a);
        return;
      case SimdLevel::kAvx2:
        jbf_rows_avx2(a);
        return;
      default:
        break;
    }
  }
#endif
  jbf_rows_plain(a);
}

}  // namespace

void inpaint_joint_bilateral(const uint8_t* src, uint8_t* dst, const uint8_t* mask, const uint8_t* guide,
                             int32_t width, int32_t height, ptrdiff_t guide_step, int32_t size,
                             const uint16_t range_lut[256]) {
  if (height < 1 || width < 1) return;
  const size_t w = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * w, src + static_cast<size_t>(y) * w, w);
  }
  if (size < -1) return;
  const int64_t e = size / 2;
  if (e == 0) return;  // the window is the marked pixel alone
  JbfPlanes a{src, dst, mask, guide, width, height, guide_step, e, range_lut, range_steps(range_lut)};
  jbf_refill(a);
}

void inpaint_median(uint8_t* blur, const float* alpha, int32_t width, int32_t height, int32_t size) {
  if (width < 1 || height < 1 || size < -1) return;
  const int64_t t = size / 2;
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(height);
  std::vector<uint8_t> out;
  try {
    out.assign(blur, blur + n);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    const Span rs = window_span(y, t, height);
    for (int32_t x = 0; x < width; ++x) {
      const size_t o = static_cast<size_t>(y) * w + x;
      const float a = alpha[o];
      if (!(a > 0.0f)) continue;
      const Span cs = window_span(x, t, width);
      // The collected samples as a histogram of bytes with their counts.
      uint64_t hist[256] = {};
      uint64_t count = 0;
      for (int64_t r = rs.first; r <= rs.last; ++r) {
        const uint64_t mr = clamp_count(rs.lo, rs.hi, r, height);
        const float* arow = alpha + static_cast<size_t>(r) * w;
        const uint8_t* brow = blur + static_cast<size_t>(r) * w;
        for (int64_t q = cs.first; q <= cs.last; ++q) {
          if (arow[q] != 0.0f) continue;
          const uint64_t k = mr * clamp_count(cs.lo, cs.hi, q, width);
          hist[brow[q]] += k;
          count += k;
        }
      }
      if (count == 0) continue;
      // The value of rank count / 2 in ascending order (the upper median).
      const uint64_t rank = count / 2;
      uint64_t seen = 0;
      int32_t m = 0;
      for (int32_t v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > rank) {
          m = v;
          break;
        }
      }
      if (a >= 1.0f) {
        out[o] = static_cast<uint8_t>(m);
      } else {
        const float v = static_cast<float>(blur[o]);
        const float blended = a * static_cast<float>(m) + (1.0f - a) * v + 0.5f;
        out[o] = static_cast<uint8_t>(sat_i32(blended));
      }
    }
  }
  std::memcpy(blur, out.data(), n);
}

void box_filter(const float* src, float* dst, int32_t width, int32_t height, int32_t r) {
  if (width < 1 || height < 1) return;
  if (r < 1) r = 1;
  try {
    std::vector<float> rows, acc;
    box_filter_with(src, dst, width, height, r, rows, acc);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void inpaint_guided_filter(uint8_t* image, const float* alpha, const uint8_t* guide, int32_t width,
                           int32_t height, int32_t r, float eps) {
  if (width < 1 || height < 1) return;
  if (r < 1) r = 1;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    std::vector<float> I(n), p(n), M(n), mean_I(n), mean_p(n), mean_M(n), II(n), Ip(n), corr_II(n),
        corr_Ip(n), a(n), b(n), mean_a(n), mean_b(n);
    std::vector<float> rows, acc;
    auto box = [&](const std::vector<float>& in, std::vector<float>& out) {
      box_filter_with(in.data(), out.data(), width, height, r, rows, acc);
    };
    for (size_t i = 0; i < n; ++i) {
      I[i] = static_cast<float>(guide[i]) / 255.0f;
      if (alpha[i] < 0.5f) {
        p[i] = static_cast<float>(image[i]) / 255.0f;
        M[i] = 1.0f;
      } else {
        p[i] = 0.0f;
        M[i] = 0.0f;
      }
    }
    box(I, mean_I);
    box(p, mean_p);
    box(M, mean_M);
    for (size_t i = 0; i < n; ++i) {
      II[i] = I[i] * I[i];
      Ip[i] = I[i] * p[i];
    }
    box(II, corr_II);
    box(Ip, corr_Ip);
    for (size_t i = 0; i < n; ++i) {
      const float wm = mean_M[i] + 0.000001f;
      const float mI = mean_I[i] / wm;
      const float mp = mean_p[i] / wm;
      const float var = corr_II[i] / wm - mI * mI;
      const float cov = corr_Ip[i] / wm - mI * mp;
      a[i] = cov / (eps + var);
      b[i] = mp - mI * a[i];
    }
    box(a, mean_a);
    box(b, mean_b);
    for (size_t i = 0; i < n; ++i) {
      if (!(alpha[i] >= 0.5f)) continue;
      const float v = (mean_a[i] * I[i] + mean_b[i]) * 255.0f + 0.5f;
      image[i] = static_cast<uint8_t>(clamp_i32(sat_i32(v), 0, 255));
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace kernels
}  // namespace qelvo
