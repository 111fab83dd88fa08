// The kernel package of the blur-map refinement for the vision processor (its
// arguments are named in offload_format.h).
#ifndef QELVO_BATCH_H
#define QELVO_BATCH_H

#include <cstdint>

#include "QELVOTypes.h"

extern "C" {
// The package as the pattern runtime loads it (layout in xelp_package.h).
QELVO_EXPORT extern const uint8_t qelvoBatch[];
QELVO_EXPORT extern const uint32_t qelvoBatch_len;
}

#endif
