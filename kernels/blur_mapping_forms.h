// The builds of the depth-to-blur mapping's row for records whose fields all
// fit bytes, and what they share.
#ifndef QELVO_KERNELS_BLUR_MAPPING_FORMS_H
#define QELVO_KERNELS_BLUR_MAPPING_FORMS_H

#include <cstdint>

#include "simd.h"

namespace qelvo {
namespace kernels {

// How the caps act on a plane: the products saturate at 255 by themselves,
// so a cap only acts where a side's largest blur can exceed it. kNone: no
// cap acts; kOne: one value caps both sides alike (`cap`); kEach: each side
// takes its own cap.
enum class CapUse : uint8_t { kNone, kOne, kEach };

// A record in the byte form: focus and clear range in 0..255, both gains in
// 0..255 (the foreground gain 0 for the single-sided mapping), caps at most
// 255. Below near_edge (focus - clear, at least 0) the background distance
// near_edge - v is positive, above far_edge (focus + clear, at most 255) the
// foreground distance v - far_edge; between them both are 0.
struct ByteMapFields {
  uint8_t focus, clear, gain_bg, gain_fg, cap_bg, cap_fg;
  uint8_t near_edge, far_edge;
  CapUse caps;
  uint8_t cap;  // the common cap under kOne
};

using ByteMapRowFn = void (*)(const uint8_t* __restrict, uint8_t* __restrict, uint32_t, const ByteMapFields&);

// One pixel of the byte form, for the ends of rows in the vector builds.
inline uint8_t byte_map_value(uint8_t v, const ByteMapFields& f) {
  const uint32_t db = v < f.near_edge ? static_cast<uint32_t>(f.near_edge - v) : 0u;
  const uint32_t df = v > f.far_edge ? static_cast<uint32_t>(v - f.far_edge) : 0u;
  const uint32_t r = db != 0 ? (db * f.gain_bg) >> 5 : (df * f.gain_fg) >> 5;
  const uint32_t cap = db != 0 ? f.cap_bg : f.cap_fg;
  return static_cast<uint8_t>(r < cap ? r : cap);
}

// A whole plane of the byte form: rows at their own steps.
using ByteMapPlaneFn = void (*)(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                                uint32_t src_step, uint32_t dst_step, const ByteMapFields& f);

#if QELVO_X86_FORMS
// 32 pixels a step; the gains picked per pixel and multiplied in 16-bit lanes.
void map_row_u8_avx2(const uint8_t* __restrict s, uint8_t* __restrict d, uint32_t w, const ByteMapFields& f);
#endif
#if QELVO_NEON_FORMS
// Through the arithmetic in 16-bit lanes, or on planes big enough to repay it
// through a 256-entry table that the arithmetic fills once for the plane,
// whichever executes fewer instructions under the record's caps.
void map_plane_u8_neon(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                       uint32_t dst_step, const ByteMapFields& f);
#endif

}  // namespace kernels
}  // namespace qelvo

#endif
