// The single-precision up-resizer, the one the CPU chain calls: the work
// follows the mask, visiting only the destination ranges next to a set mask
// entry, and each range is written by the widest range form that runs.

#include "up_resizers_forms.h"
#include "up_resizers_runs.h"

namespace qelvo {
namespace kernels {
namespace urz {

namespace {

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
// definition, in its order. Where a block's column fractions and its
// group's row fractions are whole sixteenths (up-scales by 1, 2, 4 and 8
// away from the first rows and columns) that arithmetic is exact, and the
// wide builds blend in integers instead (see sixteenths()).
constexpr int32_t kChunk = 1024;
// Column arrays hold a last block's unused lanes past the chunk.
constexpr int32_t kPadded = kChunk + kLanes;
// Source columns the inverse lookup covers (any up-scale's span).
constexpr int32_t kSpanMax = kChunk + 2;
// Destination rows, and groups of them, whose extent and fractions are
// worked out before the chunks are visited (the reference geometry's rows
// in one batch).
constexpr int32_t kRowBatch = 1536;
constexpr int32_t kGroupBatch = 512;

}  // namespace

// The plain form: pixel by pixel, in the per-pixel definition's order.
void range_plain(const Range& a) {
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

namespace {

#if QELVO_X86_FORMS
const RowForms<RangeFn> kRangeForms{range_plain, nullptr, range_avx2, range_avx512};
#elif QELVO_NEON_FORMS
const RowForms<RangeFn> kRangeForms{range_plain, range_neon};
#else
const RowForms<RangeFn> kRangeForms{range_plain};
#endif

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
void column_positions(float scale, int32_t j0, int32_t n, int32_t sw, int32_t* x0, int32_t* x1, float* fx, float* gx) {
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

void urz_float(RangeFn write_range, PairBitsFn pair_bits, RowBitsFn row_bits, const uint8_t* source, const uint8_t* mask, int32_t sw,
               int32_t sh, uint8_t* dest, int32_t dw, int32_t dh, int32_t dest_step) {
  const float scale_x = static_cast<float>(sw) / static_cast<float>(dw);
  const float scale_y = static_cast<float>(sh) / static_cast<float>(dh);
  // Past the chunk's columns the arrays repeat its last column, so a last
  // block's unused lanes read inside the source and weigh numbers.
  int32_t x0[kPadded], x1[kPadded];
  uint8_t low0[kPadded], low1[kPadded];
  float fx[kPadded], gx[kPadded];
  uint8_t kx[kPadded];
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
  bool whole_ky[kGroupBatch];  // every row of the group in whole sixteenths
  float fy[kRowBatch];
  uint8_t ky[kRowBatch];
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
        whole_ky[groups] = true;
        ++groups;
      }
      fy[rows] = p.f;
      ky[rows] = sixteenths(p.f);
      if (ky[rows] == kNotSixteenths) whole_ky[groups - 1] = false;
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
      for (int32_t k = 0; k < n + kLanes; ++k) kx[k] = sixteenths(fx[k]);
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
      // Spans up to kBitColumns (any up-scale's) take each mask row's bits
      // once, wider ones the pair bits of each group.
      const bool cached = span <= kBitColumns;
      RowBitsCache bits(row_bits, mask, c_lo, cached ? span : 0);
      // The range handed to the range form: each group sets its rows, each
      // range its columns.
      Range part{x0,      x1, low0,   low1, gx, fx, kx, 0, source, size, 0, 0, nullptr, nullptr, 0,
                 nullptr, static_cast<ptrdiff_t>(dest_step)};
      for (int32_t g = 0; g < groups; ++g) {
        const int32_t ya = y0[g], yb = ya + 1 < sh ? ya + 1 : sh - 1;
        const int64_t top = static_cast<int64_t>(ya) * sw, bottom = static_cast<int64_t>(yb) * sw;
        const uint64_t* const words = cached ? bits.pair(top, bottom) : nullptr;
        if (cached && words == nullptr) continue;  // no set entry in the span
        part.top = top;
        part.bottom = bottom;
        part.fy = fy + start[g];
        part.ky = whole_ky[g] ? ky + start[g] : nullptr;
        part.rows = start[g + 1] - start[g];
        uint8_t* const group_dest = dest + static_cast<int64_t>(i0 + start[g]) * dest_step + j0;
        // Each maximal range [k0, k1) of selected columns, adjoining
        // ranges of neighbouring runs joined.
        int32_t open_lo = 0, open_hi = 0;  // pending range, empty when equal
        int32_t from = 0;
        auto flush = [&] {
          if (open_hi <= open_lo) return;
          part.x0 = x0 + open_lo;
          part.x1 = x1 + open_lo;
          part.low0 = low0 + open_lo;
          part.low1 = low1 + open_lo;
          part.gx = gx + open_lo;
          part.fx = fx + open_lo;
          part.kx = kx + open_lo;
          part.n = open_hi - open_lo;
          part.dest = group_dest + open_lo;
          write_range(part);
        };
        auto on_run = [&](int32_t a, int32_t b) {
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
        };
        if (cached) {
          for_each_set_run(words, c_lo, c_hi, on_run);
        } else {
          for_each_set_run(pair_bits, mask + top, mask + bottom, c_lo, c_hi, on_run);
        }
        flush();
      }
    }
    i0 += rows;
  }
}

}  // namespace

void float_member(const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest, int32_t dw,
                  int32_t dh, int32_t dest_step) {
  // The forms are picked once for the plane.
  urz_float(pick_form(kRangeForms), pick_form(kPairBitsForms), pick_form(kRowBitsForms), source, mask, sw, sh, dest, dw, dh, dest_step);
}

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo
