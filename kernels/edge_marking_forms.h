// The forms of the foreground-edge marking, for kernels/edge_marking*.cpp
// only.
#ifndef QELVO_KERNELS_EDGE_MARKING_FORMS_H
#define QELVO_KERNELS_EDGE_MARKING_FORMS_H

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace qelvo {
namespace kernels {

// A band with 1 <= lo <= hi <= 254, so that every test stays in bytes: a
// sample s lies in it when s - lo, wrapping, is at most span = hi - lo. The
// ratio test is monotonic in the in-band count n and becomes n < nmax.
struct EdgeBand {
  uint8_t lo, span, hi, nmax;
};

// A map to mark: h >= 1 rows of width w >= 1 at the given step, the mask's
// rows of pitch w, the half window size e >= 0.
struct EdgePlane {
  const uint8_t* map;
  ptrdiff_t step;
  uint8_t* mask;
  int32_t w, h;
  int64_t e;
  EdgeBand band;
};

// The map row at y + d, clamped to the map.
inline const uint8_t* edge_row(const EdgePlane& p, int64_t y, int64_t d) {
  const int64_t r = y + d < 0 ? 0 : (y + d > p.h - 1 ? p.h - 1 : y + d);
  return p.map + r * p.step;
}

// Marks every pixel of the plane and returns the number of marks. A form
// takes the whole plane so that the wide ones can overlap one row's work
// with the next one's.
using MarkPlaneFn = uint32_t (*)(const EdgePlane& p);

// The column forms take, per row, the minimum and maximum of the three rows
// at each column first, then each pixel's from its three columns; they hold
// half window sizes e up to this. Wider windows take the per-sample forms.
constexpr int64_t kEdgeColumnReach = 64;

// The plain per-sample marking of columns [xb, xe) of the row whose nine
// samples come from rows a (y - e), b (y) and c (y + e): any e, the outer
// columns clamped. Returns their count. The wide forms hand it the rows too
// narrow for their vectors and the blocks that touch a border.
uint32_t mark_columns_plain(const uint8_t* a, const uint8_t* b, const uint8_t* c, int64_t e, uint8_t* m, int32_t w,
                            int32_t xb, int32_t xe, const EdgeBand& band);

#if QELVO_X86_FORMS
uint32_t mark_plane_columns_avx2(const EdgePlane& p);
uint32_t mark_plane_columns_avx512(const EdgePlane& p);
#endif
#if QELVO_NEON_FORMS
uint32_t mark_plane_columns_neon(const EdgePlane& p);
#endif

}  // namespace kernels
}  // namespace qelvo

#endif
