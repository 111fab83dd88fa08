// The kernel package of the blur-map refinement for the vision processor and
// the names of its seven arguments, in the slot order the offload binds them.
#ifndef QELVO_BATCH_H
#define QELVO_BATCH_H

#include <cstdint>

#include "QELVOTypes.h"

extern "C" {
// The package as the pattern runtime loads it (layout in xelp_package.h).
QELVO_EXPORT extern const uint8_t qelvoBatch[];
QELVO_EXPORT extern const uint32_t qelvoBatch_len;
}

namespace qelvo {

constexpr int kVpuArgSlots = 7;
extern const char* const kVpuArgNames[kVpuArgSlots];

}  // namespace qelvo

#endif
