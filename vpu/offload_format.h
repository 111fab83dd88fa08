// What the engine and the kernel package agree on: the argument block of a
// frame, the layout of the working tables, the names of the seven arguments
// in the slot order the offload binds them, and the two window sizes the
// package implements. Both sides include this header and nothing else of
// each other.
#ifndef QELVO_VPU_OFFLOAD_FORMAT_H
#define QELVO_VPU_OFFLOAD_FORMAT_H

#include <cstdint>

// The 18-word argument block of one frame, as the package reads it.
struct QELVOVPUArgs {
  uint32_t f1_width;
  uint32_t f1_height;
  uint32_t f2_width;
  uint32_t f2_height;
  uint32_t in_f1_stride;
  uint32_t in_f2_stride;
  uint32_t out_f1_stride;
  uint32_t out_f2_stride;
  uint32_t bm_focus;
  uint32_t bm_single_side;
  uint32_t bm_clear_range;
  uint32_t bm_gain_bg;
  uint32_t bm_gain_fg;
  uint32_t bm_max_blur_fg;
  uint32_t bm_max_blur_bg;
  uint32_t reserved;
  uint32_t lpf_sel;
  uint32_t alpha;
};
static_assert(sizeof(QELVOVPUArgs) == 72, "QELVOVPUArgs is 18 words");

namespace qelvo {
namespace vpu {

// The argument slots, in binding order.
enum ArgSlot { kInDepthF1, kInDepthF2, kOutF1, kOutF2, kWrkBuf, kArgBuf, kInpaintCount, kArgSlots };
constexpr const char* kArgNames[kArgSlots] = {"inDepthF1", "inDepthF2", "outF1",       "outF2",
                                              "wrkBuf",    "argBuf",    "inpaintCount"};

// The windows of the package's edge marking and joint-bilateral inpainting;
// a frame tuned for others stays on the CPU.
constexpr uint32_t kMarkWindow = 5;
constexpr uint32_t kJbfWindow = 7;

// The working tables for an F1 map of w1 x h1: 256 range weights (one byte
// each), then per F1 column and per F1 row the up-resize's source position
// (4-byte float) and then per column and per row its index (2-byte), all
// little-endian and unaligned.
struct TableLayout {
  uint64_t x_map, y_map, x_index, y_index, end;
};
constexpr uint64_t kRangeWeightBytes = 256;
constexpr TableLayout table_layout(uint64_t w1, uint64_t h1) {
  return TableLayout{kRangeWeightBytes, kRangeWeightBytes + 4 * w1, kRangeWeightBytes + 4 * (w1 + h1),
                     kRangeWeightBytes + 6 * w1 + 4 * h1, kRangeWeightBytes + 6 * (w1 + h1)};
}

// The working memory sized for a working image of width x height, in 32-bit
// arithmetic as the offload reports it.
constexpr uint32_t working_memory_bytes(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(table_layout(width, height).end);
}

// The 16-bit indexes reach F2 maps of at most this many columns and rows.
constexpr uint32_t kMaxIndexedSide = 65536;

}  // namespace vpu
}  // namespace qelvo

#endif
