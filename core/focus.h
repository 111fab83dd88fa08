// Histogram utility of the focus selection that is exported as a plain
// function (the other focus operations are QELVOCore methods).
#ifndef QELVO_FOCUS_H
#define QELVO_FOCUS_H

#include <cstdint>

#include "QELVOTypes.h"

// total += the sum of the 256 bins, in wrapping 32-bit arithmetic.
QELVO_EXPORT void histogram_sum(const uint32_t* hist, uint32_t& total);

#endif
