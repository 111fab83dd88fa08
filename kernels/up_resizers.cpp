// Masked bilinear up-resizers: a destination pixel is rewritten only when
// one of the four source samples it interpolates is marked in the mask;
// every other destination byte keeps what it held.

#include <cstring>

#include "kernel_util.h"
#include "kernels.h"
#include "numeric.h"
#include "simd.h"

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
// - The four source samples of a range are gathered once for all rows of
//   the group; where the ranges cover most of the chunk, whole source rows
//   are gathered instead into two slots that consecutive groups share.
//
// Per destination row only the weight arithmetic remains, in blocks of 16
// columns the compiler vectorises; every product and sum is the one of the
// per-pixel definition, in its order.
constexpr int32_t kChunk = 512;
constexpr int32_t kLanes = 16;
// Column arrays hold a last block's unused lanes past the chunk.
constexpr int32_t kPadded = kChunk + kLanes;
// Source columns the inverse lookup covers (any up-scale's span).
constexpr int32_t kSpanMax = 2 * kChunk;

struct RowSlot {
  int64_t row;
  uint8_t v0[kPadded];
  uint8_t v1[kPadded];
};

// A range of destination columns over the rows of one group: the column
// weights and the four gathered samples from the range's first column on,
// the rows [r0, r1) whose source rows are y0 and the one after it.
struct UrzRange {
  const float* gx;
  const float* fx;
  const uint8_t* t0;
  const uint8_t* t1;
  const uint8_t* b0;
  const uint8_t* b1;
  int32_t n;
  float scale_y;
  int32_t y0;
  int32_t r0, r1;
  uint8_t* dest;  // row 0, the range's first column
  ptrdiff_t step;
};

// One block of columns, as one vector of each quantity (the compiler splits
// it into the registers of the build). Clamping the value to [0, 255]
// before the truncation gives the same byte as truncating first and
// clamping the integer, and keeps the unused lanes' conversions in range.
typedef float LaneF __attribute__((vector_size(kLanes * sizeof(float))));
typedef int32_t LaneI __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef uint16_t LaneW __attribute__((vector_size(kLanes * sizeof(uint16_t))));
typedef uint8_t LaneB __attribute__((vector_size(kLanes)));

// Taken by reference: vectors this wide are not passed by value between
// the builds.
QELVO_ALWAYS_INLINE void load_lanes(LaneF& v, const float* p) { std::memcpy(&v, p, sizeof v); }
QELVO_ALWAYS_INLINE void load_lanes(LaneF& v, const uint8_t* p) {
  LaneB b;
  std::memcpy(&b, p, sizeof b);
  // Widened one step at a time: each step maps to one instruction, where a
  // direct conversion is split into single lanes.
  v = __builtin_convertvector(__builtin_convertvector(__builtin_convertvector(b, LaneW), LaneI), LaneF);
}

QELVO_ALWAYS_INLINE void urz_lanes(const UrzRange& a, int32_t k, float gy, float fy, uint8_t* __restrict out) {
  LaneF vgx, vfx, tl, tr, bl, br;
  load_lanes(vgx, a.gx + k);
  load_lanes(vfx, a.fx + k);
  load_lanes(tl, a.t0 + k);
  load_lanes(tr, a.t1 + k);
  load_lanes(bl, a.b0 + k);
  load_lanes(br, a.b1 + k);
  const LaneF wtl = gy * vgx;
  const LaneF wtr = gy * vfx;
  const LaneF wbl = fy * vgx;
  const LaneF wbr = fy * vfx;
  LaneF v = (((wtl * tl + wtr * tr) + wbl * bl) + wbr * br) + 0.5f;
  const LaneF zero = {}, top = zero + 255.0f;
  v = v > zero ? v : zero;
  v = v < top ? v : top;
  const LaneB bytes = __builtin_convertvector(__builtin_convertvector(v, LaneI), LaneB);
  std::memcpy(out, &bytes, sizeof bytes);
}

// Every row of a range; the arrays hold kLanes - 1 readable entries past
// the range.
QELVO_ALWAYS_INLINE void urz_rows_body(const UrzRange& a) {
  const float y0f = static_cast<float>(a.y0);
  for (int32_t r = a.r0; r < a.r1; ++r) {
    // The vertical fraction as the per-pixel definition measures it.
    const float sy = a.scale_y * (static_cast<float>(r) + 0.5f) - 0.5f;
    const float fy = sy - y0f;
    const float gy = 1.0f - fy;
    uint8_t* out = a.dest + static_cast<ptrdiff_t>(r) * a.step;
    int32_t k = 0;
    for (; a.n - k >= kLanes; k += kLanes) urz_lanes(a, k, gy, fy, out + k);
    if (k < a.n) {
      uint8_t tail[kLanes];
      urz_lanes(a, k, gy, fy, tail);
      // The bytes past the range stay as they are.
      const int32_t rest = a.n - k;
      uint8_t* o = out + k;
      const uint8_t* t = tail;
      if (rest & 8) {
        std::memcpy(o, t, 8);
        o += 8;
        t += 8;
      }
      if (rest & 4) {
        std::memcpy(o, t, 4);
        o += 4;
        t += 4;
      }
      if (rest & 2) {
        std::memcpy(o, t, 2);
        o += 2;
        t += 2;
      }
      if (rest & 1) *o = *t;
    }
  }
}

QELVO_DISPATCH(void, urz_rows, (const UrzRange& a), (a))

// Samples of one source row at the columns x0[k] and x1[k], k in [k0, k1).
inline void gather_row(const uint8_t* __restrict row, const int32_t* __restrict x0, const int32_t* __restrict x1,
                       uint8_t* __restrict v0, uint8_t* __restrict v1, int32_t k0, int32_t k1) {
  for (int32_t k = k0; k < k1; ++k) {
    v0[k] = row[x0[k]];
    v1[k] = row[x1[k]];
  }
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
  int32_t x0[kChunk], x1[kChunk];
  float fx[kPadded], gx[kPadded];
  // The samples of one range: top-left, top-right, bottom-left, bottom-right.
  uint8_t t0[kPadded], t1[kPadded], b0[kPadded], b1[kPadded];
  RowSlot slots[2];
  // Destination columns of a source column c of the chunk's span:
  // [first_k[c - c_lo], end_k[c - c_lo]).
  int16_t first_k[kSpanMax], end_k[kSpanMax];
  static_assert(kChunk <= 32767, "chunk indices are held in 16 bits");
  // Unused lanes read entries no range wrote; they must hold numbers.
  std::memset(fx, 0, sizeof fx);
  std::memset(gx, 0, sizeof gx);
  std::memset(t0, 0, sizeof t0);
  std::memset(t1, 0, sizeof t1);
  std::memset(b0, 0, sizeof b0);
  std::memset(b1, 0, sizeof b1);
  for (RowSlot& s : slots) {
    std::memset(s.v0, 0, sizeof s.v0);
    std::memset(s.v1, 0, sizeof s.v1);
  }
  for (int32_t j0 = 0; j0 < dw; j0 += kChunk) {
    const int32_t n = dw - j0 < kChunk ? dw - j0 : kChunk;
    for (int32_t k = 0; k < n; ++k) {
      const FloatPos p = float_pos(scale_x, j0 + k, sw);
      x0[k] = p.i0;
      x1[k] = p.i1;
      fx[k] = p.f;
      gx[k] = 1.0f - p.f;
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
    slots[0].row = slots[1].row = -1;
    auto slot_for = [&](int64_t row, int64_t keep) -> const RowSlot& {
      for (const RowSlot& s : slots) {
        if (s.row == row) return s;
      }
      RowSlot& s = slots[0].row != keep ? slots[0] : slots[1];
      gather_row(source + row * sw, x0, x1, s.v0, s.v1, 0, n);
      s.row = row;
      return s;
    };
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
      const FloatPos py = float_pos(scale_y, i, sh);
      int32_t i_end = i + 1;
      while (i_end < dh && float_pos(scale_y, i_end, sh).i0 == py.i0) ++i_end;
      const uint8_t* ma = mask + static_cast<int64_t>(py.i0) * sw;
      const uint8_t* mb = mask + static_cast<int64_t>(py.i1) * sw;
      int32_t covered = 0;
      for_each_range(ma, mb, [&](int32_t k0, int32_t k1) { covered += k1 - k0; });
      if (covered == 0) {
        i = i_end;
        continue;
      }
      // Rows of the group, each with its own vertical fraction.
      auto blend_rows = [&](const uint8_t* tl, const uint8_t* tr, const uint8_t* bl, const uint8_t* br, int32_t k0,
                            int32_t k1) {
        const UrzRange range{gx + k0, fx + k0, tl + k0, tr + k0, bl + k0, br + k0, k1 - k0, scale_y, py.i0,
                             i,       i_end,   dest + j0 + k0, static_cast<ptrdiff_t>(dest_step)};
        urz_rows(range);
      };
      if (covered * 2 >= n) {
        // Most of the chunk: whole source rows, shared with the next group.
        const RowSlot& a = slot_for(py.i0, py.i1);
        const RowSlot& b = slot_for(py.i1, py.i0);
        for_each_range(ma, mb, [&](int32_t k0, int32_t k1) { blend_rows(a.v0, a.v1, b.v0, b.v1, k0, k1); });
      } else {
        const uint8_t* ra = source + static_cast<int64_t>(py.i0) * sw;
        const uint8_t* rb = source + static_cast<int64_t>(py.i1) * sw;
        for_each_range(ma, mb, [&](int32_t k0, int32_t k1) {
          gather_row(ra, x0, x1, t0, t1, k0, k1);
          gather_row(rb, x0, x1, b0, b1, k0, k1);
          blend_rows(t0, t1, b0, b1, k0, k1);
        });
      }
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
