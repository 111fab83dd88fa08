// The fixed-point up-resizers: binary positions with a number of fraction
// bits per axis, and the member in tenths of a source pixel. No path of the
// library calls them; they are plain per-pixel loops.

#include "arith.h"
#include "up_resizers_forms.h"

namespace qelvo {
namespace kernels {
namespace urz {

namespace {

inline bool set(uint8_t m) { return m == 1; }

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

void fixed_member(UrzKind kind, const uint8_t* source, const uint8_t* mask, int32_t sw, int32_t sh, uint8_t* dest,
                  int32_t dw, int32_t dh, int32_t dest_step) {
  switch (kind) {
    case UrzKind::kFloat:
      break;
    case UrzKind::kFix8b:
      urz_fixed<8, 8, true>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFix4b:
      urz_fixed<4, 4, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFix2b:
      urz_fixed<2, 2, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFixY8bX2b:
      urz_fixed<2, 8, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFixY10bX2b:
      urz_fixed<2, 10, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFixY11bX2b:
      urz_fixed<2, 11, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFixY12bX2b:
      urz_fixed<2, 12, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFixY16bX2b:
      urz_fixed<2, 16, false>(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
    case UrzKind::kFixDec10:
      urz_dec10(source, mask, sw, sh, dest, dw, dh, dest_step);
      break;
  }
}

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo
