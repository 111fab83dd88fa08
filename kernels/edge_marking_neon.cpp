// Foreground-edge marking, the NEON column form: 16 columns at a time.

#include "edge_marking_forms.h"

#if QELVO_NEON_FORMS
#include <arm_neon.h>

namespace qelvo {
namespace kernels {

namespace {

constexpr int32_t kBlock = 16;
// Columns of the row taken at once, and the entries their column extremes
// need: a chunk of up to kChunk + kBlock - 1 columns, e more on each side
// and room for the border columns' entries, stored 64 at a time.
constexpr int32_t kChunk = 512;
constexpr int32_t kEntries = kChunk + kBlock + 2 * static_cast<int32_t>(kEdgeColumnReach) + 64;

inline uint8_t min3(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t m = a < b ? a : b;
  return m < c ? m : c;
}

inline uint8_t max3(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t m = a > b ? a : b;
  return m > c ? m : c;
}

inline void store4(uint8_t* p, uint8x16_t v) {
  vst1q_u8(p, v), vst1q_u8(p + 16, v), vst1q_u8(p + 32, v), vst1q_u8(p + 48, v);
}

// The minimum and maximum of rows a, b, c at each column that the windows
// of columns [x0, x1) reach, x0 - e .. x1 - 1 + e, as entries 0 .. x1 - x0 +
// 2e; past the row's ends the border column's, as the clamped samples
// repeat it.
struct Columns {
  uint8_t min[kEntries];
  uint8_t max[kEntries];
};

void column_extremes(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t w, int32_t x0,
                     int32_t x1, Columns& col) {
  const int32_t q0 = x0 - e, q_end = x1 + e;
  const int32_t q_lo = q0 > 0 ? q0 : 0, q_hi = q_end < w ? q_end : w;
  if (q0 < 0) {
    store4(col.min, vdupq_n_u8(min3(a[0], b[0], c[0])));
    store4(col.max, vdupq_n_u8(max3(a[0], b[0], c[0])));
  }
  for (int32_t q = q_lo; q < q_hi; q += kBlock) {
    // The last block moved back to end at q_hi (q_hi - q_lo >= kBlock).
    const int32_t qs = q_hi - q < kBlock ? q_hi - kBlock : q;
    const uint8x16_t va = vld1q_u8(a + qs), vb = vld1q_u8(b + qs), vc = vld1q_u8(c + qs);
    vst1q_u8(col.min + (qs - q0), vminq_u8(vminq_u8(va, vb), vc));
    vst1q_u8(col.max + (qs - q0), vmaxq_u8(vmaxq_u8(va, vb), vc));
  }
  if (q_end > w) {
    const int32_t r = w - 1, i = w - q0;
    store4(col.min + i, vdupq_n_u8(min3(a[r], b[r], c[r])));
    store4(col.max + i, vdupq_n_u8(max3(a[r], b[r], c[r])));
  }
}

// Marks columns [x0, x1) of one row from its column extremes, in blocks of
// 16 pixels. A block holds a mark only where some sample lies below the
// band and some above it; most blocks hold none and cost just that test.
// The others take the in-band counts and the centre's tests from the nine
// samples. Returns the count.
uint32_t mark_chunk(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t e, int32_t w, int32_t x0,
                    int32_t x1, const Columns& col, uint8_t* m, const EdgeBand& band) {
  const uint8x16_t lo = vdupq_n_u8(band.lo), hi = vdupq_n_u8(band.hi), span = vdupq_n_u8(band.span);
  const uint8x16_t nmax = vdupq_n_u8(band.nmax), one = vdupq_n_u8(1);
  uint32_t count = 0;
  for (int32_t x = x0; x < x1; x += kBlock) {
    // The last block moved back to end at x1; its columns from x on are
    // new, the others get the same bytes again.
    const int32_t xs = x1 - x < kBlock ? x1 - kBlock : x;
    const int32_t o = xs - x0;  // entry of column xs - e
    const uint8x16_t mn = vminq_u8(vminq_u8(vld1q_u8(col.min + o), vld1q_u8(col.min + o + e)),
                                   vld1q_u8(col.min + o + 2 * e));
    const uint8x16_t mx = vmaxq_u8(vmaxq_u8(vld1q_u8(col.max + o), vld1q_u8(col.max + o + e)),
                                   vld1q_u8(col.max + o + 2 * e));
    const uint8x16_t both = vandq_u8(vcltq_u8(mn, lo), vcgtq_u8(mx, hi));
    if (vmaxvq_u8(both) == 0) {
      vst1q_u8(m + xs, vdupq_n_u8(0));
      continue;
    }
    if (xs < e || xs + kBlock - 1 + e > w - 1) {
      count += mark_columns_plain(a, b, c, e, m, w, x, xs + kBlock, band);
      continue;
    }
    const uint8x16_t s[9] = {vld1q_u8(a + xs - e), vld1q_u8(a + xs), vld1q_u8(a + xs + e),
                             vld1q_u8(b + xs - e), vld1q_u8(b + xs), vld1q_u8(b + xs + e),
                             vld1q_u8(c + xs - e), vld1q_u8(c + xs), vld1q_u8(c + xs + e)};
    // In the band when s - lo, wrapping, is at most the span; each such
    // sample adds 1.
    uint8x16_t n = vdupq_n_u8(0);
    for (int32_t i = 0; i < 9; ++i) n = vsubq_u8(n, vcleq_u8(vsubq_u8(s[i], lo), span));
    uint8x16_t on = vandq_u8(both, vandq_u8(vcltq_u8(mn, s[4]), vcltq_u8(s[4], mx)));
    on = vandq_u8(on, vcltq_u8(n, nmax));
    // Only the new columns count: the first x - xs lanes are cleared.
    const uint8x16_t bits = vandq_u8(on, one);
    vst1q_u8(m + xs, bits);
    uint8_t fresh[kBlock];
    vst1q_u8(fresh, bits);
    for (int32_t i = x - xs; i < kBlock; ++i) count += fresh[i];
  }
  return count;
}

}  // namespace

uint32_t mark_plane_columns_neon(const EdgePlane& p) {
  const size_t pitch = static_cast<size_t>(p.w);
  uint32_t count = 0;
  if (p.w < kBlock) {
    for (int32_t y = 0; y < p.h; ++y) {
      count += mark_columns_plain(edge_row(p, y, -p.e), edge_row(p, y, 0), edge_row(p, y, p.e), p.e,
                                  p.mask + y * pitch, p.w, 0, p.w, p.band);
    }
    return count;
  }
  const int32_t e = static_cast<int32_t>(p.e);
  Columns col;
  for (int32_t x0 = 0; x0 < p.w;) {
    // Every chunk has at least one whole block.
    const int32_t x1 = p.w - x0 < kChunk + kBlock ? p.w : x0 + kChunk;
    for (int32_t y = 0; y < p.h; ++y) {
      const uint8_t *a = edge_row(p, y, -e), *b = edge_row(p, y, 0), *c = edge_row(p, y, e);
      column_extremes(a, b, c, e, p.w, x0, x1, col);
      count += mark_chunk(a, b, c, e, p.w, x0, x1, col, p.mask + y * pitch, p.band);
    }
    x0 = x1;
  }
  return count;
}

}  // namespace kernels
}  // namespace qelvo

#endif
