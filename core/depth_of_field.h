// Internal helper of the in-sensor-zoom parameter ramp.
#ifndef QELVO_DEPTH_OF_FIELD_H
#define QELVO_DEPTH_OF_FIELD_H

namespace qelvo {

// One ramp step: prev + (cur - prev) / n in single precision (0 for n == 0,
// which leaves prev).
float isz_iir_step(float cur, float prev, float n);

}  // namespace qelvo

#endif
