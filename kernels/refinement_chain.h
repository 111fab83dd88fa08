// The refinement chain of the blur maps, made of the image kernels: the one
// definition that the engine's CPU path and the host form of the
// vision-processor package both run.
//
//   map_and_mark:   map F2 (F2 fields) into the scratch map, map F1 (F1
//                   fields) into the F1 output, mark F2's foreground edges;
//   refine_marked:  inpaint the marked pixels, low-pass, blend with a fresh
//                   F2 mapping, up-resize the result into the F1 output near
//                   the marks and copy it into the F2 output.
//
// A caller may stop between the two (the CPU path's mask-ratio test).
#ifndef QELVO_KERNELS_REFINEMENT_CHAIN_H
#define QELVO_KERNELS_REFINEMENT_CHAIN_H

#include <cstdint>

#include "kernels.h"

namespace qelvo {
namespace kernels {

// The planes of one frame and the W2 x H2 scratch regions (pitch W2). The
// outputs are written at the inputs' geometry and at their own strides; a
// null plane is skipped.
struct ChainPlanes {
  const uint8_t* in_f1;
  uint32_t in_f1_step;
  uint8_t* out_f1;
  uint32_t out_f1_step;
  uint32_t w1, h1;
  const uint8_t* in_f2;
  uint32_t in_f2_step;
  uint8_t* out_f2;
  uint32_t out_f2_step;
  uint32_t w2, h2;
  uint8_t* map;           // the plain F2 mapping, later the refined map
  uint8_t* refill;        // the inpainted map, later the fresh mapping
  uint8_t* mask;          // the foreground-edge marks
  int32_t* lowpass_temp;  // the low-pass's horizontal results
};

// Source positions of the up-resize, as tables: per F1 column and row the
// single-precision position in F2 and its 16-bit index, stored unaligned
// little-endian (4-byte floats, 2-byte indexes).
struct UrzTables {
  const uint8_t* x_map;
  const uint8_t* y_map;
  const uint8_t* x_index;
  const uint8_t* y_index;
};

struct ChainSettings {
  BlurMapFields f1;
  BlurMapFields f2;
  int32_t mark_window;
  int32_t jbf_window;
  int32_t lpf_sel;  // clamped to the kernel rows by the low-pass
  int32_t alpha;
  const uint16_t* range_lut;  // 256 joint-bilateral range weights
  const UrzTables* urz;       // null: the up-resizer computes the positions
};

// Marks use the F2 fields' focus and clear range and a spread ratio of 0.5.
// Returns the number of marked F2 pixels (0 for an empty F2 map).
int32_t chain_map_and_mark(const ChainPlanes& p, const ChainSettings& s);

// The rest of the chain for a non-empty F2 map with `marked` marks.
void chain_refine_marked(const ChainPlanes& p, const ChainSettings& s, int32_t marked);

}  // namespace kernels
}  // namespace qelvo

#endif
