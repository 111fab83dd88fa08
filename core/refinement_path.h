// The ways the refinement stage can make a frame's blur maps, and the one
// choice between them from the stage's inputs.
#ifndef QELVO_REFINEMENT_PATH_H
#define QELVO_REFINEMENT_PATH_H

#include <cstdint>

namespace qelvo {

enum class RefinementPath : uint8_t {
  kPassThrough,  // refinement off: the depth maps are copied through
  kHold,         // the hold count runs and the focus stays put: plain mapping
  kOffload,      // the vision-processor job
  kCpu,          // the CPU chain
};

// What the choice reads, as the stage finds it at the top of a frame.
struct RefinementInputs {
  uint32_t enable;                 // refinement switch word
  int32_t alpha;                   // blend weight word; 0 switches refinement off too
  int32_t hold_count;              // inpaint_trigger_count before the frame
  bool hold_reset;                 // first frame or in-sensor-zoom switch: the count starts again from 0
  uint32_t focus;                  // the F2 pass's bm_focus
  double focus_pre;                // the previous frame's focus
  int32_t focus_change_threshold;  // a focus step below this keeps the hold
  int32_t xpu;                     // offload switch
  uint32_t mark_size;              // edge-marking window
  uint32_t jbf_size;               // inpainting window
  bool offload_object;             // the offload object exists
};

// The path a frame takes. kOffload names the attempt: a job that cannot run
// leaves the frame to the CPU chain.
RefinementPath choose_refinement_path(const RefinementInputs& in);

}  // namespace qelvo

#endif
