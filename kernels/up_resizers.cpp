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

// The single-precision member. Columns are handled in chunks: a chunk's
// column coordinates and weights are computed once, and each source row's
// samples at those columns (with their mask entries) are gathered once into
// one of two slots, since destination rows walk the source rows in order.
// Per destination row only the weight arithmetic is left, done for the
// blocks of columns that hold a selected pixel, in plain loops the compiler
// vectorises; every product and sum is the one of the per-pixel definition.
constexpr int32_t kChunk = 512;
constexpr int32_t kBlock = 32;

struct RowSlot {
  int64_t row;
  float v0[kChunk];
  float v1[kChunk];
  uint8_t m[kChunk];
};

// Clamping the value to [0, 255] before the truncation gives the same byte
// as truncating first and clamping the integer.
QELVO_ALWAYS_INLINE void urz_block_body(const float* __restrict gx, const float* __restrict fx,
                                        const float* __restrict t0, const float* __restrict t1,
                                        const float* __restrict b0, const float* __restrict b1, float gy, float fy,
                                        uint8_t* __restrict out, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    const float wtl = gy * gx[k];
    const float wtr = gy * fx[k];
    const float wbl = fy * gx[k];
    const float wbr = fy * fx[k];
    float v = (((wtl * t0[k] + wtr * t1[k]) + wbl * b0[k]) + wbr * b1[k]) + 0.5f;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    out[k] = static_cast<uint8_t>(static_cast<int32_t>(v));
  }
}

QELVO_DISPATCH(void, urz_block,
               (const float* __restrict gx, const float* __restrict fx, const float* __restrict t0,
                const float* __restrict t1, const float* __restrict b0, const float* __restrict b1, float gy,
                float fy, uint8_t* __restrict out, int32_t n),
               (gx, fx, t0, t1, b0, b1, gy, fy, out, n))

// Selection flags of n columns from the two source rows' flags, and
// whether any and whether all of them are set.
inline void summarise(const uint8_t* flag, int32_t n, bool& any, bool& all) {
  uint8_t o = 0, d = 1;
  for (int32_t k = 0; k < n; ++k) {
    o = static_cast<uint8_t>(o | flag[k]);
    d = static_cast<uint8_t>(d & flag[k]);
  }
  any = o != 0;
  all = d != 0;
}

inline void block_flags(const uint8_t* ma, const uint8_t* mb, uint8_t* flag, int32_t n, bool& any, bool& all) {
  for (int32_t k = 0; k < n; ++k) flag[k] = static_cast<uint8_t>(ma[k] | mb[k]);
  summarise(flag, n, any, all);
}

void urz_float(const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest, int32_t dw,
               int32_t dh, int32_t dest_step) {
  const float scale_x = static_cast<float>(sw) / static_cast<float>(dw);
  const float scale_y = static_cast<float>(sh) / static_cast<float>(dh);
  int32_t x0[kChunk], x1[kChunk];
  float fx[kChunk], gx[kChunk];
  uint8_t flag[kChunk], out[kBlock];
  // One source row of the chunk's span as floats and set flags, when the
  // span is short enough (always for an up-scale).
  constexpr int32_t kSpan = 2 * kChunk;
  float frow[kSpan];
  uint8_t mrow[kSpan];
  RowSlot slots[2];
  for (int32_t j0 = 0; j0 < dw; j0 += kChunk) {
    const int32_t n = dw - j0 < kChunk ? dw - j0 : kChunk;
    for (int32_t k = 0; k < n; ++k) {
      const FloatPos p = float_pos(scale_x, j0 + k, sw);
      x0[k] = p.i0;
      x1[k] = p.i1;
      fx[k] = p.f;
      gx[k] = 1.0f - p.f;
    }
    const int32_t c0 = x0[0];
    const int32_t span = x1[n - 1] - c0 + 1;
    slots[0].row = slots[1].row = -1;
    auto slot_for = [&](int64_t row, int64_t keep) -> RowSlot& {
      for (RowSlot& s : slots) {
        if (s.row == row) return s;
      }
      RowSlot& s = slots[0].row != keep ? slots[0] : slots[1];
      const uint8_t* src = source + row * sw;
      const uint8_t* msk = mask + row * sw;
      if (span <= kSpan) {
        for (int32_t c = 0; c < span; ++c) {
          frow[c] = static_cast<float>(src[c0 + c]);
          mrow[c] = static_cast<uint8_t>(msk[c0 + c] == 1);
        }
        for (int32_t k = 0; k < n; ++k) {
          const int32_t i0 = x0[k] - c0, i1 = x1[k] - c0;
          s.v0[k] = frow[i0];
          s.v1[k] = frow[i1];
          s.m[k] = static_cast<uint8_t>(mrow[i0] | mrow[i1]);
        }
      } else {
        for (int32_t k = 0; k < n; ++k) {
          s.v0[k] = static_cast<float>(src[x0[k]]);
          s.v1[k] = static_cast<float>(src[x1[k]]);
          s.m[k] = static_cast<uint8_t>(msk[x0[k]] == 1 || msk[x1[k]] == 1);
        }
      }
      s.row = row;
      return s;
    };
    for (int32_t i = 0; i < dh; ++i) {
      const FloatPos py = float_pos(scale_y, i, sh);
      const RowSlot& a = slot_for(py.i0, py.i1);
      const RowSlot& b = slot_for(py.i1, py.i0);
      const float fy = py.f;
      const float gy = 1.0f - fy;
      uint8_t* drow = dest + static_cast<int64_t>(i) * dest_step + j0;
      // A chunk selected throughout (or not at all) is done in one go.
      bool any, all;
      block_flags(a.m, b.m, flag, n, any, all);
      if (!any) continue;
      if (all) {
        urz_block(gx, fx, a.v0, a.v1, b.v0, b.v1, gy, fy, drow, n);
        continue;
      }
      for (int32_t k0 = 0; k0 < n; k0 += kBlock) {
        const int32_t bn = n - k0 < kBlock ? n - k0 : kBlock;
        bool block_any, block_all;
        summarise(flag + k0, bn, block_any, block_all);
        if (!block_any) continue;
        if (block_all) {
          urz_block(gx + k0, fx + k0, a.v0 + k0, a.v1 + k0, b.v0 + k0, b.v1 + k0, gy, fy, drow + k0, bn);
        } else {
          urz_block(gx + k0, fx + k0, a.v0 + k0, a.v1 + k0, b.v0 + k0, b.v1 + k0, gy, fy, out, bn);
          for (int32_t k = 0; k < bn; ++k) {
            if (flag[k0 + k]) drow[k0 + k] = out[k];
          }
        }
      }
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
