// Foreground-edge marking: a pixel lies on a depth edge that crosses the
// in-focus band when its neighbourhood holds depths both below and above the
// band around the focus.

#include <cstring>
#include <vector>

#include "kernel_util.h"
#include "kernels.h"
#include "arith.h"
#include "edge_marking_forms.h"
#include "simd.h"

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

QELVO_ALWAYS_INLINE uint8_t in_band(uint8_t s, uint8_t lo, uint8_t span) {
  return static_cast<uint8_t>(static_cast<uint8_t>(s - lo) <= span);
}

// Interior columns [xb, xe) of one row, where no column needs clamping.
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
QELVO_ALWAYS_INLINE uint8_t mark_clamped(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t cl,
                                         int64_t x, int64_t cr, uint8_t lo, uint8_t span, uint8_t hi,
                                         uint8_t nmax) {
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

// Columns [xb, xe) of one row: those whose outer samples clamp one by one,
// the interior ones in whole blocks of 32 columns, the last block moved
// back to end at the interior's end, so that the compiler's vector loop
// needs no scalar remainder (the columns computed twice get the same
// bytes); then the count.
QELVO_ALWAYS_INLINE uint32_t mark_row_samples_body(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t e,
                                                   uint8_t* m, int32_t w, int32_t xb, int32_t xe,
                                                   const EdgeBand& band) {
  // Interior columns [i0, i1) never clamp: x - e >= 0 and x + e <= w - 1.
  const int64_t i0 = e < xb ? xb : (e > xe ? xe : e);
  const int64_t i1 = w - e < i0 ? i0 : (w - e > xe ? xe : w - e);
  for (int64_t x = xb; x < i0; ++x) {
    m[x] = mark_clamped(a, b, c, x - e < 0 ? 0 : x - e, x, x + e > w - 1 ? w - 1 : x + e, band.lo, band.span,
                        band.hi, band.nmax);
  }
  constexpr int32_t kBlock = 32;
  const int32_t ib = static_cast<int32_t>(i0), ie = static_cast<int32_t>(i1), n = ie - ib;
  if (n >= kBlock) {
    const int32_t whole = n / kBlock * kBlock;
    mark_row_u8_body(a, b, c, e, m, ib, ib + whole, band.lo, band.span, band.hi, band.nmax);
    if (whole < n) mark_row_u8_body(a, b, c, e, m, ie - kBlock, ie, band.lo, band.span, band.hi, band.nmax);
  } else {
    mark_row_u8_body(a, b, c, e, m, ib, ie, band.lo, band.span, band.hi, band.nmax);
  }
  for (int64_t x = i1; x < xe; ++x) {
    m[x] = mark_clamped(a, b, c, x - e < 0 ? 0 : x - e, x, x + e > w - 1 ? w - 1 : x + e, band.lo, band.span,
                        band.hi, band.nmax);
  }
  uint32_t total = 0;
  for (int32_t x = xb; x < xe; ++x) total += m[x];
  return total;
}

QELVO_ALWAYS_INLINE uint32_t mark_plane_samples_body(const EdgePlane& p) {
  uint32_t count = 0;
  for (int32_t y = 0; y < p.h; ++y) {
    count += mark_row_samples_body(edge_row(p, y, -p.e), edge_row(p, y, 0), edge_row(p, y, p.e), p.e,
                                   p.mask + static_cast<size_t>(y) * static_cast<size_t>(p.w), p.w, 0, p.w, p.band);
  }
  return count;
}

// The per-sample forms, one source for each build.
QELVO_ROW_FORMS(uint32_t, mark_plane_samples, (const EdgePlane& p), (p))

// The column forms, for half sizes up to kEdgeColumnReach; the plain build
// takes the samples.
#if QELVO_X86_FORMS
const RowForms<MarkPlaneFn> mark_plane_column_forms{mark_plane_samples_baseline, nullptr, mark_plane_columns_avx2,
                                                    mark_plane_columns_avx512};
#elif QELVO_NEON_FORMS
const RowForms<MarkPlaneFn> mark_plane_column_forms{mark_plane_samples_baseline, mark_plane_columns_neon};
#else
const RowForms<MarkPlaneFn> mark_plane_column_forms{mark_plane_samples_baseline};
#endif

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

uint32_t mark_columns_plain(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t e, uint8_t* m, int32_t w,
                            int32_t xb, int32_t xe, const EdgeBand& band) {
  return mark_row_samples_body(a, b, c, e, m, w, xb, xe, band);
}

uint32_t mark_bits_plain(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t e, uint8_t* m, int32_t w,
                         int32_t x0, uint64_t bits, const EdgeBand& band) {
  uint32_t count = 0;
  for (; bits != 0; bits &= bits - 1) {
    const int64_t x = x0 + __builtin_ctzll(bits);
    const uint8_t on = mark_clamped(a, b, c, x - e < 0 ? 0 : x - e, x, x + e > w - 1 ? w - 1 : x + e, band.lo,
                                    band.span, band.hi, band.nmax);
    m[x] = on;
    count += on;
  }
  return count;
}

int32_t mark_edges(const uint8_t* map, ptrdiff_t step, uint8_t* mask, int32_t width, int32_t height,
                   int32_t focus, int32_t size, int32_t range, float ratio) {
  if (height < 1 || width < 1) return 0;
  const int32_t lo = sub_i32(focus, range);
  const int32_t hi = add_i32(focus, range);
  // A negative size samples the same positions as its magnitude.
  const int64_t half = size / 2;
  const int64_t e = half < 0 ? -half : half;
  const size_t w = static_cast<size_t>(width);

  if (lo <= 0 || hi >= 255 || e == 0) {
    // No byte lies below a band starting at 0 or above one ending at 255,
    // and a window of nine times the centre never holds it strictly
    // between its extremes.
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
  const EdgeBand band{static_cast<uint8_t>(lo), static_cast<uint8_t>(hi - lo), static_cast<uint8_t>(hi), nmax};
  const EdgePlane plane{map, step, mask, width, height, e, band};
  const MarkPlaneFn mark =
      e <= kEdgeColumnReach ? pick_form(mark_plane_column_forms) : pick_form(mark_plane_samples_forms);
  count = mark(plane);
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
