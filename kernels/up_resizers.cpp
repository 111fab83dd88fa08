// Masked bilinear up-resizers: a destination pixel is rewritten only when
// one of the four source samples it interpolates is marked in the mask;
// every other destination byte keeps what it held. The entry points: the
// members behind one call, and the per-pixel definition of the
// single-precision member that its fast form is tested against.

#include "kernel_util.h"
#include "kernels.h"
#include "arith.h"
#include "up_resizers_forms.h"

namespace qelvo {
namespace kernels {

namespace {

inline bool set(uint8_t m) { return m == 1; }

inline urz::FloatPos float_pos(float scale, int32_t k, int32_t n) {
  const float s = scale * (static_cast<float>(k) + 0.5f) - 0.5f;
  const int32_t i0 = clamp_i32(sat_i32(s), 0, n - 1);
  return urz::FloatPos{i0, i0 + 1 < n ? i0 + 1 : n - 1, s - static_cast<float>(i0)};
}

bool geometry_ok(int32_t source_w, int32_t source_h, int32_t dest_w, int32_t dest_h, int32_t dest_step) {
  return source_w >= 1 && source_h >= 1 && rows_fit(dest_w, dest_h, dest_step);
}

}  // namespace

void bilinear_urz(UrzKind kind, const uint8_t* source, const uint8_t* mask, int32_t source_w, int32_t source_h,
                  uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step) {
  if (!geometry_ok(source_w, source_h, dest_w, dest_h, dest_step)) return;
  if (kind == UrzKind::kFloat) {
    urz::float_member(source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
  } else {
    urz::fixed_member(kind, source, mask, source_w, source_h, dest, dest_w, dest_h, dest_step);
  }
}

void bilinear_urz_float_reference(const uint8_t* source, const uint8_t* mask, int32_t source_w, int32_t source_h,
                                  uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step) {
  if (!geometry_ok(source_w, source_h, dest_w, dest_h, dest_step)) return;
  const float scale_x = static_cast<float>(source_w) / static_cast<float>(dest_w);
  const float scale_y = static_cast<float>(source_h) / static_cast<float>(dest_h);
  for (int32_t i = 0; i < dest_h; ++i) {
    const urz::FloatPos py = float_pos(scale_y, i, source_h);
    const size_t r0 = static_cast<size_t>(py.i0) * source_w, r1 = static_cast<size_t>(py.i1) * source_w;
    for (int32_t j = 0; j < dest_w; ++j) {
      const urz::FloatPos px = float_pos(scale_x, j, source_w);
      if (!(set(mask[r0 + px.i0]) || set(mask[r0 + px.i1]) || set(mask[r1 + px.i0]) || set(mask[r1 + px.i1]))) {
        continue;
      }
      dest[static_cast<int64_t>(i) * dest_step + j] =
          urz::float_blend(py.f, px.f, source[r0 + px.i0], source[r0 + px.i1], source[r1 + px.i0], source[r1 + px.i1]);
    }
  }
}

}  // namespace kernels
}  // namespace qelvo
