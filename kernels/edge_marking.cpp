// Foreground-edge marking: a pixel lies on a depth edge that crosses the
// in-focus band when its neighbourhood holds depths both below and above the
// band around the focus.

#include <cstring>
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

QELVO_ALWAYS_INLINE uint8_t min_u8(uint8_t a, uint8_t b) { return a < b ? a : b; }
QELVO_ALWAYS_INLINE uint8_t max_u8(uint8_t a, uint8_t b) { return a > b ? a : b; }

// One pixel of the nine-sample test with every coordinate clamped; the plain
// definition, used at the borders and for bands outside the byte range.
bool mark_pixel(const uint8_t* map, ptrdiff_t step, int32_t w, int32_t h, int32_t x, int32_t y, int64_t e,
                int32_t lo, int32_t hi, float ratio) {
  const int64_t rows[3] = {clamp_i64(y - e, 0, h - 1), y, clamp_i64(y + e, 0, h - 1)};
  const int64_t cols[3] = {clamp_i64(x - e, 0, w - 1), x, clamp_i64(x + e, 0, w - 1)};
  int32_t mn = 255, mx = 0, n = 0;
  bool above = false;
  for (int64_t r : rows) {
    for (int64_t c : cols) {
      const int32_t s = map[r * step + c];
      mn = s < mn ? s : mn;
      mx = s > mx ? s : mx;
      if (lo <= s && s <= hi) ++n;
      if (s > hi) above = true;
    }
  }
  const int32_t centre = map[static_cast<int64_t>(y) * step + x];
  return mn < lo && above && mn < centre && centre < mx && static_cast<float>(n) / 9.0f < ratio;
}

// Interior columns [xb, xe) of one row, where no column needs clamping, for
// a band with 1 <= lo <= hi <= 254 so every comparison stays in bytes. The
// ratio test is monotonic in the in-band count n, so it becomes n < nmax.
QELVO_ALWAYS_INLINE uint8_t in_band(uint8_t s, uint8_t lo, uint8_t span) {
  return static_cast<uint8_t>(static_cast<uint8_t>(s - lo) <= span);
}

QELVO_ALWAYS_INLINE void mark_row_u8_body(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                          const uint8_t* __restrict c, ptrdiff_t e, uint8_t* __restrict m,
                                          int32_t xb, int32_t xe, uint8_t lo, uint8_t span, uint8_t hi,
                                          uint8_t nmax) {
  for (int32_t x = xb; x < xe; ++x) {
    const uint8_t s0 = a[x - e], s1 = a[x], s2 = a[x + e];
    const uint8_t s3 = b[x - e], s4 = b[x], s5 = b[x + e];
    const uint8_t s6 = c[x - e], s7 = c[x], s8 = c[x + e];
    const uint8_t mn =
        min_u8(min_u8(min_u8(min_u8(s0, s1), min_u8(s2, s3)), min_u8(min_u8(s4, s5), min_u8(s6, s7))), s8);
    const uint8_t mx =
        max_u8(max_u8(max_u8(max_u8(s0, s1), max_u8(s2, s3)), max_u8(max_u8(s4, s5), max_u8(s6, s7))), s8);
    const uint8_t n = static_cast<uint8_t>(in_band(s0, lo, span) + in_band(s1, lo, span) + in_band(s2, lo, span) +
                                           in_band(s3, lo, span) + in_band(s4, lo, span) + in_band(s5, lo, span) +
                                           in_band(s6, lo, span) + in_band(s7, lo, span) + in_band(s8, lo, span));
    m[x] = static_cast<uint8_t>((mn < lo) & (mx > hi) & (mn < s4) & (s4 < mx) & (n < nmax));
  }
}

// One column x of rows a, b, c with its outer samples at columns cl and cr.
inline uint8_t mark_clamped(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t cl, int64_t x, int64_t cr,
                            uint8_t lo, uint8_t span, uint8_t hi, uint8_t nmax) {
  const uint8_t s0 = a[cl], s1 = a[x], s2 = a[cr], s3 = b[cl], s4 = b[x], s5 = b[cr], s6 = c[cl], s7 = c[x],
                s8 = c[cr];
  const uint8_t mn =
      min_u8(min_u8(min_u8(min_u8(s0, s1), min_u8(s2, s3)), min_u8(min_u8(s4, s5), min_u8(s6, s7))), s8);
  const uint8_t mx =
      max_u8(max_u8(max_u8(max_u8(s0, s1), max_u8(s2, s3)), max_u8(max_u8(s4, s5), max_u8(s6, s7))), s8);
  const int32_t n = in_band(s0, lo, span) + in_band(s1, lo, span) + in_band(s2, lo, span) + in_band(s3, lo, span) +
                    in_band(s4, lo, span) + in_band(s5, lo, span) + in_band(s6, lo, span) + in_band(s7, lo, span) +
                    in_band(s8, lo, span);
  return static_cast<uint8_t>((mn < lo) & (mx > hi) & (mn < s4) & (s4 < mx) & (n < nmax));
}

// Number of set bytes (each 0 or 1) in m[xb .. xe).
uint32_t count_set(const uint8_t* m, int32_t xb, int32_t xe) {
  uint32_t total = 0;
  for (int32_t x = xb; x < xe; ++x) total += m[x];
  return total;
}

// The plain build: whole blocks of 32 columns, the last one moved back to
// end at xe, so that the compiler's vector loop needs no scalar remainder
// (the columns computed twice get the same bytes); then the count.
uint32_t mark_row_plain(const uint8_t* a, const uint8_t* b, const uint8_t* c, ptrdiff_t e, uint8_t* m, int32_t xb,
                        int32_t xe, uint8_t lo, uint8_t span, uint8_t hi, uint8_t nmax) {
  constexpr int32_t kBlock = 32;
  const int32_t n = xe - xb;
  if (n >= kBlock) {
    const int32_t whole = n / kBlock * kBlock;
    mark_row_u8_body(a, b, c, e, m, xb, xb + whole, lo, span, hi, nmax);
    if (whole < n) mark_row_u8_body(a, b, c, e, m, xe - kBlock, xe, lo, span, hi, nmax);
  } else {
    mark_row_u8_body(a, b, c, e, m, xb, xe, lo, span, hi, nmax);
  }
  return count_set(m, xb, xe);
}

#if QELVO_X86_FORMS
// The wide builds: the same tests on 32 (64) columns at a time, counting
// the marks as they are stored.

QELVO_TARGET_AVX2 inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Marks of 32 columns from x on, as one bit per column.
QELVO_TARGET_AVX2 inline uint32_t mark32_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, ptrdiff_t e,
                                              uint8_t* m, int32_t x, __m256i lo, __m256i span, __m256i bias,
                                              __m256i lo_b, __m256i hi_b, __m256i neg_nmax) {
  const __m256i s[9] = {load32(a + x - e), load32(a + x), load32(a + x + e), load32(b + x - e), load32(b + x),
                        load32(b + x + e), load32(c + x - e), load32(c + x), load32(c + x + e)};
  __m256i mn = s[0], mx = s[0], neg_n = _mm256_setzero_si256();
  for (int32_t i = 0; i < 9; ++i) {
    if (i > 0) {
      mn = _mm256_min_epu8(mn, s[i]);
      mx = _mm256_max_epu8(mx, s[i]);
    }
    // In the band when s - lo, wrapping, is at most the span; each such
    // sample adds -1.
    const __m256i t = _mm256_sub_epi8(s[i], lo);
    neg_n = _mm256_add_epi8(neg_n, _mm256_cmpeq_epi8(_mm256_min_epu8(t, span), t));
  }
  // Unsigned comparisons as signed ones of the values offset by 128.
  const __m256i mn_b = _mm256_xor_si256(mn, bias), mx_b = _mm256_xor_si256(mx, bias);
  const __m256i s4_b = _mm256_xor_si256(s[4], bias);
  __m256i on = _mm256_cmpgt_epi8(lo_b, mn_b);                      // mn < lo
  on = _mm256_and_si256(on, _mm256_cmpgt_epi8(mx_b, hi_b));        // mx > hi
  on = _mm256_and_si256(on, _mm256_cmpgt_epi8(s4_b, mn_b));        // mn < centre
  on = _mm256_and_si256(on, _mm256_cmpgt_epi8(mx_b, s4_b));        // centre < mx
  on = _mm256_and_si256(on, _mm256_cmpgt_epi8(neg_n, neg_nmax));   // n < nmax
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + x), _mm256_and_si256(on, _mm256_set1_epi8(1)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(on));
}

QELVO_TARGET_AVX2 uint32_t mark_row_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, ptrdiff_t e,
                                         uint8_t* m, int32_t xb, int32_t xe, uint8_t lo, uint8_t span, uint8_t hi,
                                         uint8_t nmax) {
  constexpr int32_t kBlock = 32;
  if (xe - xb < kBlock) return mark_row_plain(a, b, c, e, m, xb, xe, lo, span, hi, nmax);
  const __m256i vlo = _mm256_set1_epi8(static_cast<char>(lo)), vspan = _mm256_set1_epi8(static_cast<char>(span));
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i lo_b = _mm256_xor_si256(vlo, bias);
  const __m256i hi_b = _mm256_xor_si256(_mm256_set1_epi8(static_cast<char>(hi)), bias);
  const __m256i neg_nmax = _mm256_set1_epi8(static_cast<char>(-static_cast<int32_t>(nmax)));
  uint32_t count = 0;
  int32_t x = xb;
  for (; xe - x >= kBlock; x += kBlock) {
    count += static_cast<uint32_t>(
        __builtin_popcount(mark32_avx2(a, b, c, e, m, x, vlo, vspan, bias, lo_b, hi_b, neg_nmax)));
  }
  if (x < xe) {
    // The last block ends at xe; only its columns from x on are new.
    const uint32_t bits = mark32_avx2(a, b, c, e, m, xe - kBlock, vlo, vspan, bias, lo_b, hi_b, neg_nmax);
    count += static_cast<uint32_t>(__builtin_popcount(bits >> (kBlock - (xe - x))));
  }
  return count;
}

// Windows up to this half size go through per-column extremes and counts.
constexpr int32_t kColumnReach = 64;
constexpr int32_t kColumnChunk = 512;

// A whole row (border columns too): the three rows' minimum, maximum and
// in-band count of each column first (a pixel's nine samples lie in three
// columns), then per pixel those of its three columns, about half the work
// of taking the nine samples per pixel. The column entries run from x - e
// to x + e past the row's ends, where they repeat the border column's, as
// the clamped samples do.
QELVO_TARGET_AVX512 uint32_t mark_row_columns_avx512(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                     int32_t e, uint8_t* m, int32_t w, uint8_t lo, uint8_t span,
                                                     uint8_t hi, uint8_t nmax) {
  constexpr int32_t kColumns = kColumnChunk + 2 * kColumnReach + 64;
  alignas(64) uint8_t cmin[kColumns], cmax[kColumns], cnt[kColumns];
  const __m512i vlo = _mm512_set1_epi8(static_cast<char>(lo)), vspan = _mm512_set1_epi8(static_cast<char>(span));
  const __m512i vhi = _mm512_set1_epi8(static_cast<char>(hi)), vnmax = _mm512_set1_epi8(static_cast<char>(nmax));
  const __m512i one = _mm512_set1_epi8(1);
  uint64_t count = 0;
  for (int32_t x0 = 0; x0 < w; x0 += kColumnChunk) {
    const int32_t x1 = w - x0 < kColumnChunk ? w : x0 + kColumnChunk;
    // Entries for the columns x0 - e .. x1 - 1 + e; those inside the row
    // from q_lo to q_hi - 1.
    const int32_t q0 = x0 - e, nq = x1 - x0 + 2 * e;
    const int32_t q_lo = q0 > 0 ? q0 : 0, q_hi = q0 + nq < w ? q0 + nq : w;
    for (int32_t q = q_lo; q < q_hi; q += 64) {
      const __mmask64 k = q_hi - q >= 64 ? ~0ull : (1ull << (q_hi - q)) - 1;
      const __m512i va = _mm512_maskz_loadu_epi8(k, a + q);
      const __m512i vb = _mm512_maskz_loadu_epi8(k, b + q);
      const __m512i vc = _mm512_maskz_loadu_epi8(k, c + q);
      const int32_t i = q - q0;
      _mm512_storeu_si512(cmin + i, _mm512_min_epu8(_mm512_min_epu8(va, vb), vc));
      _mm512_storeu_si512(cmax + i, _mm512_max_epu8(_mm512_max_epu8(va, vb), vc));
      __m512i n = _mm512_maskz_mov_epi8(_mm512_cmple_epu8_mask(_mm512_sub_epi8(va, vlo), vspan), one);
      n = _mm512_mask_add_epi8(n, _mm512_cmple_epu8_mask(_mm512_sub_epi8(vb, vlo), vspan), n, one);
      n = _mm512_mask_add_epi8(n, _mm512_cmple_epu8_mask(_mm512_sub_epi8(vc, vlo), vspan), n, one);
      _mm512_storeu_si512(cnt + i, n);
    }
    // Past the row's ends: the border column's entries.
    for (int32_t i = 0; i < q_lo - q0; ++i) {
      cmin[i] = cmin[q_lo - q0];
      cmax[i] = cmax[q_lo - q0];
      cnt[i] = cnt[q_lo - q0];
    }
    for (int32_t i = q_hi - q0; i < nq; ++i) {
      cmin[i] = cmin[q_hi - 1 - q0];
      cmax[i] = cmax[q_hi - 1 - q0];
      cnt[i] = cnt[q_hi - 1 - q0];
    }
    for (int32_t x = x0; x < x1; x += 64) {
      const __mmask64 cols = x1 - x >= 64 ? ~0ull : (1ull << (x1 - x)) - 1;
      const int32_t o = x - x0;  // entry of column x - e
      const __m512i mn = _mm512_min_epu8(
          _mm512_min_epu8(_mm512_maskz_loadu_epi8(cols, cmin + o), _mm512_maskz_loadu_epi8(cols, cmin + o + e)),
          _mm512_maskz_loadu_epi8(cols, cmin + o + 2 * e));
      const __m512i mx = _mm512_max_epu8(
          _mm512_max_epu8(_mm512_maskz_loadu_epi8(cols, cmax + o), _mm512_maskz_loadu_epi8(cols, cmax + o + e)),
          _mm512_maskz_loadu_epi8(cols, cmax + o + 2 * e));
      const __m512i n = _mm512_add_epi8(
          _mm512_add_epi8(_mm512_maskz_loadu_epi8(cols, cnt + o), _mm512_maskz_loadu_epi8(cols, cnt + o + e)),
          _mm512_maskz_loadu_epi8(cols, cnt + o + 2 * e));
      const __m512i centre = _mm512_maskz_loadu_epi8(cols, b + x);
      const __mmask64 on = cols & _mm512_cmplt_epu8_mask(mn, vlo) & _mm512_cmpgt_epu8_mask(mx, vhi) &
                           _mm512_cmplt_epu8_mask(mn, centre) & _mm512_cmplt_epu8_mask(centre, mx) &
                           _mm512_cmplt_epu8_mask(n, vnmax);
      _mm512_mask_storeu_epi8(m + x, cols, _mm512_maskz_mov_epi8(on, one));
      count += static_cast<uint64_t>(__builtin_popcountll(on));
    }
  }
  return static_cast<uint32_t>(count);
}

QELVO_TARGET_AVX512 uint32_t mark_row_avx512(const uint8_t* a, const uint8_t* b, const uint8_t* c, ptrdiff_t e,
                                             uint8_t* m, int32_t xb, int32_t xe, uint8_t lo, uint8_t span,
                                             uint8_t hi, uint8_t nmax) {
  const __m512i vlo = _mm512_set1_epi8(static_cast<char>(lo)), vspan = _mm512_set1_epi8(static_cast<char>(span));
  const __m512i vhi = _mm512_set1_epi8(static_cast<char>(hi)), vnmax = _mm512_set1_epi8(static_cast<char>(nmax));
  const __m512i one = _mm512_set1_epi8(1);
  uint64_t count = 0;
  for (int32_t x = xb; x < xe; x += 64) {
    // Masked loads and stores keep the last block inside the row.
    const __mmask64 cols = xe - x >= 64 ? ~0ull : (1ull << (xe - x)) - 1;
    const __m512i s[9] = {
        _mm512_maskz_loadu_epi8(cols, a + x - e), _mm512_maskz_loadu_epi8(cols, a + x),
        _mm512_maskz_loadu_epi8(cols, a + x + e), _mm512_maskz_loadu_epi8(cols, b + x - e),
        _mm512_maskz_loadu_epi8(cols, b + x),     _mm512_maskz_loadu_epi8(cols, b + x + e),
        _mm512_maskz_loadu_epi8(cols, c + x - e), _mm512_maskz_loadu_epi8(cols, c + x),
        _mm512_maskz_loadu_epi8(cols, c + x + e)};
    __m512i mn = s[0], mx = s[0], n = _mm512_setzero_si512();
    for (int32_t i = 0; i < 9; ++i) {
      if (i > 0) {
        mn = _mm512_min_epu8(mn, s[i]);
        mx = _mm512_max_epu8(mx, s[i]);
      }
      const __mmask64 in = _mm512_cmple_epu8_mask(_mm512_sub_epi8(s[i], vlo), vspan);
      n = _mm512_mask_add_epi8(n, in, n, one);
    }
    const __mmask64 on = cols & _mm512_cmplt_epu8_mask(mn, vlo) & _mm512_cmpgt_epu8_mask(mx, vhi) &
                         _mm512_cmplt_epu8_mask(mn, s[4]) & _mm512_cmplt_epu8_mask(s[4], mx) &
                         _mm512_cmplt_epu8_mask(n, vnmax);
    _mm512_mask_storeu_epi8(m + x, cols, _mm512_maskz_mov_epi8(on, one));
    count += static_cast<uint64_t>(__builtin_popcountll(on));
  }
  return static_cast<uint32_t>(count);
}
#endif

// Marks the interior columns [xb, xe) of one row and returns their count.
uint32_t mark_row(const uint8_t* a, const uint8_t* b, const uint8_t* c, ptrdiff_t e, uint8_t* m, int32_t xb,
                  int32_t xe, uint8_t lo, uint8_t span, uint8_t hi, uint8_t nmax) {
#if QELVO_X86_FORMS
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      return mark_row_avx512(a, b, c, e, m, xb, xe, lo, span, hi, nmax);
    case SimdLevel::kAvx2:
      return mark_row_avx2(a, b, c, e, m, xb, xe, lo, span, hi, nmax);
    default:
      break;
  }
#endif
  return mark_row_plain(a, b, c, e, m, xb, xe, lo, span, hi, nmax);
}

// Extremes of the windows [x - s, x + s] cut to [0, n - 1] of a row of
// per-column extremes. Narrow windows are scanned; wide ones use block
// prefix and suffix extremes over the row padded with its border values
// (van Herk / Gil-Werman), a constant cost per pixel.
class SlidingExtremes {
 public:
  SlidingExtremes(size_t n, int64_t s) : n_(n), s_(static_cast<size_t>(s)) {
    if (s_ > kScanLimit) {
      const size_t len = n_ + 2 * s_;
      gmin_.resize(len);
      gmax_.resize(len);
      hmin_.resize(len);
      hmax_.resize(len);
    }
  }

  void run(const uint8_t* cmin, const uint8_t* cmax, uint8_t* wmin, uint8_t* wmax) {
    if (s_ <= kScanLimit) {
      for (size_t x = 0; x < n_; ++x) {
        const size_t c0 = x < s_ ? 0 : x - s_;
        const size_t c1 = x + s_ > n_ - 1 ? n_ - 1 : x + s_;
        uint8_t mn = 255, mx = 0;
        for (size_t c = c0; c <= c1; ++c) {
          mn = min_u8(mn, cmin[c]);
          mx = max_u8(mx, cmax[c]);
        }
        wmin[x] = mn;
        wmax[x] = mx;
      }
      return;
    }
    const size_t len = n_ + 2 * s_;
    const size_t k = 2 * s_ + 1;
    auto at = [&](const uint8_t* v, size_t i) {
      const size_t c = i < s_ ? 0 : (i - s_ > n_ - 1 ? n_ - 1 : i - s_);
      return v[c];
    };
    for (size_t i = 0; i < len; ++i) {
      const bool first = i % k == 0;
      gmin_[i] = first ? at(cmin, i) : min_u8(gmin_[i - 1], at(cmin, i));
      gmax_[i] = first ? at(cmax, i) : max_u8(gmax_[i - 1], at(cmax, i));
    }
    for (size_t i = len; i-- > 0;) {
      const bool last = i % k == k - 1 || i == len - 1;
      hmin_[i] = last ? at(cmin, i) : min_u8(hmin_[i + 1], at(cmin, i));
      hmax_[i] = last ? at(cmax, i) : max_u8(hmax_[i + 1], at(cmax, i));
    }
    for (size_t x = 0; x < n_; ++x) {
      wmin[x] = min_u8(hmin_[x], gmin_[x + k - 1]);
      wmax[x] = max_u8(hmax_[x], gmax_[x + k - 1]);
    }
  }

 private:
  static constexpr size_t kScanLimit = 8;
  size_t n_, s_;
  std::vector<uint8_t> gmin_, gmax_, hmin_, hmax_;
};

}  // namespace

int32_t mark_edges(const uint8_t* map, ptrdiff_t step, uint8_t* mask, int32_t width, int32_t height,
                   int32_t focus, int32_t size, int32_t range, float ratio) {
  if (height < 1 || width < 1) return 0;
  const int32_t lo = sub_i32(focus, range);
  const int32_t hi = add_i32(focus, range);
  // A negative size samples the same positions as its magnitude.
  const int64_t half = size / 2;
  const int64_t e = half < 0 ? -half : half;
  const size_t w = static_cast<size_t>(width);

  if (lo <= 0 || hi >= 255) {
    // No byte lies below a band starting at 0 or above one ending at 255.
    for (int32_t y = 0; y < height; ++y) std::memset(mask + static_cast<size_t>(y) * w, 0, w);
    return 0;
  }

  uint32_t count = 0;
  if (lo > hi || lo > 254 || hi < 1) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const bool m = mark_pixel(map, step, width, height, x, y, e, lo, hi, ratio);
        mask[static_cast<size_t>(y) * w + x] = m ? 1 : 0;
        count += m ? 1u : 0u;
      }
    }
    return static_cast<int32_t>(count);
  }

  uint8_t nmax = 0;
  while (nmax < 10 && static_cast<float>(nmax) / 9.0f < ratio) ++nmax;
  const uint8_t lo8 = static_cast<uint8_t>(lo), hi8 = static_cast<uint8_t>(hi);
  const uint8_t span = static_cast<uint8_t>(hi - lo);
  // Columns [xb, xe) never clamp: x - e >= 0 and x + e <= width - 1.
  const int64_t xb64 = e < width ? e : width;
  const int64_t xe64 = width - e > xb64 ? width - e : xb64;
  const int32_t xb = static_cast<int32_t>(xb64), xe = static_cast<int32_t>(xe64);
#if QELVO_X86_FORMS
  // The wide build's per-column form takes whole rows, border columns too.
  const bool whole_rows = simd_level() == SimdLevel::kAvx512 && e <= kColumnReach;
#endif
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* mrow = mask + static_cast<size_t>(y) * w;
    const uint8_t* a = map + clamp_i64(y - e, 0, height - 1) * step;
    const uint8_t* b = map + static_cast<int64_t>(y) * step;
    const uint8_t* c = map + clamp_i64(y + e, 0, height - 1) * step;
#if QELVO_X86_FORMS
    if (whole_rows) {
      count += mark_row_columns_avx512(a, b, c, static_cast<int32_t>(e), mrow, width, lo8, span, hi8, nmax);
      continue;
    }
#endif
    // Border columns, whose outer samples repeat the border column.
    auto border = [&](int32_t x) {
      const int64_t cl = clamp_i64(x - e, 0, width - 1), cr = clamp_i64(x + e, 0, width - 1);
      const uint8_t on = mark_clamped(a, b, c, cl, x, cr, lo8, span, hi8, nmax);
      mrow[x] = on;
      count += on;
    };
    for (int32_t x = 0; x < xb; ++x) border(x);
    if (xe > xb) count += mark_row(a, b, c, static_cast<ptrdiff_t>(e), mrow, xb, xe, lo8, span, hi8, nmax);
    for (int32_t x = xe; x < width; ++x) border(x);
  }
  return static_cast<int32_t>(count);
}

int32_t mark_edges_reference(const uint8_t* map, ptrdiff_t step, uint8_t* mask, int32_t width, int32_t height,
                             int32_t focus, int32_t size, int32_t range, float ratio) {
  if (height < 1 || width < 1) return 0;
  const int32_t lo = sub_i32(focus, range);
  const int32_t hi = add_i32(focus, range);
  const int64_t half = size / 2;
  const int64_t e = half < 0 ? -half : half;
  uint32_t count = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool m = mark_pixel(map, step, width, height, x, y, e, lo, hi, ratio);
      mask[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = m ? 1 : 0;
      count += m ? 1u : 0u;
    }
  }
  return static_cast<int32_t>(count);
}

void mark_edges_minmax(const uint8_t* map, uint8_t* mask, int32_t width, int32_t height, int32_t focus,
                       int32_t size, int32_t range, int32_t threshold) {
  if (width < 1 || height < 1) return;
  const size_t w = static_cast<size_t>(width);
  std::memset(mask, 0, w * static_cast<size_t>(height));
  const int32_t lo = sub_i32(focus, range);
  const int32_t hi = add_i32(focus, range);
  const int32_t s = size / 2;
  if (s < 0) {
    // An empty window: minimum 255, maximum 0.
    if (0 - 255 <= threshold) return;
    for (size_t i = 0; i < w * static_cast<size_t>(height); ++i) {
      const int32_t v = map[i];
      mask[i] = (lo <= v && v <= hi) ? 1 : 0;
    }
    return;
  }
  // The window's extremes do not change when clamped samples repeat border
  // ones, so the window is cut to the map: the extremes are taken per column
  // over the window's rows, then along the row (a sliding window over the
  // column extremes when the window is wide). The work is bounded by the map
  // whatever the size.
  const int64_t sy = s < height ? s : height - 1;
  const int64_t sx = s < width ? s : width - 1;
  std::vector<uint8_t> cmin(w), cmax(w), wmin(w), wmax(w);
  SlidingExtremes sliding(w, sx);
  for (int32_t y = 0; y < height; ++y) {
    const int64_t r0 = y - sy < 0 ? 0 : y - sy;
    const int64_t r1 = y + sy > height - 1 ? height - 1 : y + sy;
    std::memcpy(cmin.data(), map + r0 * width, w);
    std::memcpy(cmax.data(), map + r0 * width, w);
    for (int64_t r = r0 + 1; r <= r1; ++r) {
      const uint8_t* row = map + r * width;
      for (size_t x = 0; x < w; ++x) {
        cmin[x] = min_u8(cmin[x], row[x]);
        cmax[x] = max_u8(cmax[x], row[x]);
      }
    }
    sliding.run(cmin.data(), cmax.data(), wmin.data(), wmax.data());
    const uint8_t* own = map + static_cast<size_t>(y) * w;
    uint8_t* mrow = mask + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) {
      const int32_t v = own[x];
      const int32_t spread = static_cast<int32_t>(wmax[x]) - static_cast<int32_t>(wmin[x]);
      mrow[x] = (lo <= v && v <= hi && spread > threshold) ? 1 : 0;
    }
  }
}

}  // namespace kernels
}  // namespace qelvo
