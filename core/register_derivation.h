// Helpers of the register derivation, internal to the library.
#ifndef QELVO_REGISTER_DERIVATION_H
#define QELVO_REGISTER_DERIVATION_H

#include <cstdint>

namespace qelvo {

// Expands a five-knot piecewise-linear curve with Q4 slopes into 256 values:
// y[0] before the first knot, y[k] plus the rounded Q4 rise on segment k
// (clamped to 0..4095), y[4] from the last knot on. Entries that no part of
// the curve covers keep what the table held; knots outside 0..256 never
// reach outside the table.
void expand_pwl_lut(int32_t out[256], const int32_t x[5], const int32_t y[5], const int32_t slope[4]);

}  // namespace qelvo

#endif
