// Internal stages of the zoom and depth-of-field control that the frame
// driver runs, the in-sensor-zoom switch test, and the ramp step.
#ifndef QELVO_DEPTH_OF_FIELD_H
#define QELVO_DEPTH_OF_FIELD_H

#include <cstdint>

#include "QELVOCore.h"

namespace qelvo {

// A sensor zoom ratio from this value up is in-sensor zoom.
constexpr float kIszSensorRatio = 1.5f;

// The sensor ratio is in in-sensor zoom (a ratio that is not a number is not).
inline bool in_isz(float sensor_ratio) { return sensor_ratio >= kIszSensorRatio; }

// The frame's sensor ratio crossed the in-sensor-zoom threshold since the
// previous frame (never on the first frame).
bool isz_switched(const QELVOCore& core);

// Zoom ratios from the refocus request or the crop geometry; zero ratios are
// reported with the ratio dump and the frame goes on.
void select_zoom_ratios(QELVOCore& core, QELVOProcInfo* proc);

// Across an in-sensor-zoom switch the previous parameters are converted into
// the new focus mapping, and the frame's parameters ramp toward their own
// values over the tuned number of frames.
void ramp_after_isz_switch(QELVOCore& core, bool isz_mode_switch);

// The application's depth of field, the output size and the gain of the
// clamped kernel index scale the gains and caps.
void apply_app_dof(QELVOCore& core, const QELVOProcInfo& proc, int32_t kernel_index);

// One ramp step: prev + (cur - prev) / n in single precision (0 for n == 0,
// which leaves prev).
float isz_iir_step(float cur, float prev, float n);

}  // namespace qelvo

#endif
