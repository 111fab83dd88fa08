#include "refinement_chain.h"

#include <cstddef>
#include <cstring>

#include "arith.h"

namespace qelvo {
namespace kernels {

namespace {

constexpr float kMarkSpreadRatio = 0.5f;

float load_f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t load_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The masked bilinear up-resize from the tables' positions and indexes: a
// destination pixel is rewritten only when one of its four mask samples is
// set. Every index must lie inside the source.
void urz_from_tables(const uint8_t* src, const uint8_t* mask, uint32_t w2, uint32_t h2, uint8_t* dst, uint32_t w1,
                     uint32_t h1, uint32_t dst_step, const UrzTables& t) {
  for (uint32_t i = 0; i < h1; ++i) {
    const uint32_t y0 = load_u16(t.y_index + 2 * static_cast<size_t>(i));
    const uint32_t y1 = y0 + 1 < h2 ? y0 + 1 : h2 - 1;
    const float fy = load_f32(t.y_map + 4 * static_cast<size_t>(i)) - static_cast<float>(y0);
    const size_t r0 = static_cast<size_t>(y0) * w2;
    const size_t r1 = static_cast<size_t>(y1) * w2;
    uint8_t* out = dst + static_cast<size_t>(i) * dst_step;
    for (uint32_t j = 0; j < w1; ++j) {
      const uint32_t x0 = load_u16(t.x_index + 2 * static_cast<size_t>(j));
      const uint32_t x1 = x0 + 1 < w2 ? x0 + 1 : w2 - 1;
      if (mask[r0 + x0] != 1 && mask[r0 + x1] != 1 && mask[r1 + x0] != 1 && mask[r1 + x1] != 1) continue;
      const float fx = load_f32(t.x_map + 4 * static_cast<size_t>(j)) - static_cast<float>(x0);
      const float wtl = (1.0f - fy) * (1.0f - fx);
      const float wtr = (1.0f - fy) * fx;
      const float wbl = fy * (1.0f - fx);
      const float wbr = fy * fx;
      const float tl = wtl * static_cast<float>(src[r0 + x0]);
      const float tr = wtr * static_cast<float>(src[r0 + x1]);
      const float bl = wbl * static_cast<float>(src[r1 + x0]);
      const float br = wbr * static_cast<float>(src[r1 + x1]);
      const float v = (((tl + tr) + bl) + br) + 0.5f;
      int32_t iv = sat_i32(v);
      iv = iv > 255 ? 255 : iv;
      iv = iv < 0 ? 0 : iv;
      out[j] = static_cast<uint8_t>(iv);
    }
  }
}

// The up-resize writes W1 x H1 pixels at the output's stride; rows that
// would overlap (a stride below the width) are not written.
bool covers_f1(const ChainPlanes& p) {
  constexpr uint32_t kMax = 0x7FFFFFFFu;
  if (p.in_f1 == nullptr || p.out_f1 == nullptr || p.w1 == 0 || p.h1 == 0) return false;
  if (p.w1 > kMax || p.h1 > kMax || p.out_f1_step > kMax) return false;
  return p.h1 == 1 || p.out_f1_step >= p.w1;
}

}  // namespace

int32_t chain_map_and_mark(const ChainPlanes& p, const ChainSettings& s) {
  blur_map_plane(p.in_f2, p.map, p.w2, p.h2, p.in_f2_step, p.w2, s.f2);
  if (p.in_f1 != nullptr && p.out_f1 != nullptr && p.w1 != 0 && p.h1 != 0) {
    blur_map_plane(p.in_f1, p.out_f1, p.w1, p.h1, p.in_f1_step, p.out_f1_step, s.f1);
  }
  if (static_cast<uint64_t>(p.w2) * p.h2 == 0) return 0;
  return mark_edges(p.in_f2, static_cast<ptrdiff_t>(p.in_f2_step), p.mask, static_cast<int32_t>(p.w2),
                    static_cast<int32_t>(p.h2), static_cast<int32_t>(s.f2.focus), s.mark_window,
                    static_cast<int32_t>(s.f2.clear_range), kMarkSpreadRatio);
}

void chain_refine_marked(const ChainPlanes& p, const ChainSettings& s, int32_t marked) {
  const int32_t w2 = static_cast<int32_t>(p.w2);
  const int32_t h2 = static_cast<int32_t>(p.h2);
  inpaint_joint_bilateral(p.map, p.refill, p.mask, p.in_f2, w2, h2, static_cast<ptrdiff_t>(p.in_f2_step),
                          s.jbf_window, s.range_lut);
  lowpass_3tap(p.refill, p.map, p.lowpass_temp, p.w2, p.h2, lowpass_3tap_kernel(s.lpf_sel));
  // The fresh mapping of F2 equals the first except at the refilled pixels;
  // mapping only those (found through the mask) measured slower than the
  // whole plane, since the marks of a frame touch most blocks of the mask.
  blur_map_plane(p.in_f2, p.refill, p.w2, p.h2, p.in_f2_step, p.w2, s.f2);
  alpha_blend(p.refill, w2, p.map, w2, w2, h2, s.alpha);

  // With nothing marked the up-resize would write nothing.
  if (marked > 0 && covers_f1(p)) {
    if (s.urz != nullptr) {
      urz_from_tables(p.map, p.mask, p.w2, p.h2, p.out_f1, p.w1, p.h1, p.out_f1_step, *s.urz);
    } else {
      bilinear_urz(UrzKind::kFloat, p.map, p.mask, w2, h2, p.out_f1, static_cast<int32_t>(p.w1),
                   static_cast<int32_t>(p.h1), static_cast<int32_t>(p.out_f1_step));
    }
  }
  if (p.out_f2 != nullptr) {
    for (uint32_t r = 0; r < p.h2 && p.w2 != 0; ++r) {
      std::memcpy(p.out_f2 + static_cast<size_t>(r) * p.out_f2_step, p.map + static_cast<size_t>(r) * p.w2, p.w2);
    }
  }
}

}  // namespace kernels
}  // namespace qelvo
