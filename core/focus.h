// The focus stages that the frame driver runs, and the histogram utility of
// the focus selection that is exported as a plain function (the other focus
// operations are QELVOCore methods).
#ifndef QELVO_FOCUS_H
#define QELVO_FOCUS_H

#include <cstdint>

#include "QELVOTypes.h"

class QELVOCore;

// total += the sum of the 256 bins, in wrapping 32-bit arithmetic.
QELVO_EXPORT void histogram_sum(const uint32_t* hist, uint32_t& total);

namespace qelvo {

// Focus box (absolute size around the box centre when tuned), clamped into
// the F1 map, and the focus depth read from it.
void select_focus_depth(QELVOCore& core, const QELVOProcInfo& proc);

// The frame's focus against its history: the history restarts when it must,
// the median of the recent depths replaces the depth, and the result is
// smoothed against the previous frame's focus.
void update_focus(QELVOCore& core, bool isz_mode_switch);

}  // namespace qelvo

#endif
