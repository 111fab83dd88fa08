// Foreground inpainting: marked pixels at a foreground edge get new blur
// values drawn from their unmarked neighbours.

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "kernel_util.h"
#include "kernels.h"
#include "arith.h"
#include "inpainting_forms.h"
#include "simd.h"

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

void jbf_rows_plain(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* mrow = a.mask + static_cast<size_t>(y) * w;
    if (!jbf_row_marked(mrow, a.width)) continue;
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = marked_bits(mrow + base, nb); bits != 0; bits &= bits - 1) {
        refill_samples(a, y, base + __builtin_ctzll(bits), rs, rows_inside);
      }
    }
  }
}

// The marked pixels of row y in columns x0 .. x1 - 1, sample by sample.
__attribute__((noinline)) void refill_row_samples(const JbfPlanes& a, int32_t y, int32_t x0, int32_t x1) {
  const Span rs = window_span(y, a.e, a.height);
  const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
  const uint8_t* mrow = a.mask + static_cast<size_t>(y) * static_cast<size_t>(a.width);
  for (int32_t x = x0; x < x1; ++x) {
    if (mrow[x] & 1u) refill_samples(a, y, x, rs, rows_inside);
  }
}

// The byte-lane forms, for windows up to 7 x 7 and tables that fit them
// (the AVX-512 build takes the AVX2 form).
#if QELVO_X86_FORMS
const RowForms<JbfPlaneFn> jbf_lane_forms{jbf_rows_plain, nullptr, jbf_rows_avx2};
#elif QELVO_NEON_FORMS
const RowForms<JbfPlaneFn> jbf_lane_forms{jbf_rows_plain, jbf_rows_neon};
#else
const RowForms<JbfPlaneFn> jbf_lane_forms{jbf_rows_plain};
#endif

}  // namespace

void refill_border_pixels(const JbfPlanes& a) {
  const int32_t e = static_cast<int32_t>(a.e);
  const size_t w = static_cast<size_t>(a.width);
  const int32_t inner_lo = e, inner_hi = a.height - 1 - e;
  for (int32_t y = 0; y < a.height; ++y) {
    if (y >= inner_lo && y <= inner_hi && a.width >= 8) {
      y = inner_hi;  // the rows between: below
      continue;
    }
    const uint8_t* mrow = a.mask + static_cast<size_t>(y) * w;
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      if (marked_bits(mrow + base, nb) != 0) refill_row_samples(a, y, base, base + nb);
    }
  }
  if (a.width < 8) return;  // every row done above
  // The mask bytes of the first e and the last 7 - e columns, in the words
  // of the row's first and last eight bytes.
  const uint64_t left = 0x0101010101010101ull & ((1ull << (8 * e)) - 1);
  const uint64_t right = 0x0101010101010101ull & ~((1ull << (8 * (e + 1))) - 1);
  const uint8_t* mrow = a.mask + static_cast<size_t>(inner_lo) * w;
  for (int32_t y = inner_lo; y <= inner_hi; ++y, mrow += w) {
    uint64_t first, last;
    std::memcpy(&first, mrow, 8);
    std::memcpy(&last, mrow + w - 8, 8);
    if ((first & left) != 0) refill_row_samples(a, y, 0, e);
    if ((last & right) != 0) refill_row_samples(a, y, a.width - 7 + e, a.width);
  }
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

void inpaint_joint_bilateral(const uint8_t* src, uint8_t* dst, const uint8_t* mask, const uint8_t* guide,
                             int32_t width, int32_t height, ptrdiff_t guide_step, int32_t size,
                             const uint16_t range_lut[256]) {
  if (height < 1 || width < 1) return;
  // Both planes have a pitch of width: one copy of the whole plane.
  std::memcpy(dst, src, static_cast<size_t>(width) * static_cast<size_t>(height));
  if (size < -1) return;
  const int64_t e = size / 2;
  if (e == 0) return;  // the window is the marked pixel alone
  const JbfPlanes a{src, dst, mask, guide, width, height, guide_step, e, range_lut, range_steps(range_lut)};
  const JbfPlaneFn refill = e <= 3 && a.steps.lanes ? pick_form(jbf_lane_forms) : jbf_rows_plain;
  refill(a);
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
