// Exact arithmetic shared by every layer: saturating float-to-integer
// conversions and two's-complement 32-bit arithmetic without undefined
// behaviour. Internal: not exported from the shared library.
#ifndef QELVO_BASE_ARITH_H
#define QELVO_BASE_ARITH_H

#include <cstdint>

namespace qelvo {

// Saturating conversions toward zero: out-of-range values give the nearest
// bound, NaN gives 0. These replace plain casts wherever a value may fall
// outside the target type, so results agree across processors.
int32_t sat_i32(double v);
uint32_t sat_u32(double v);
int64_t sat_i64(double v);
inline int32_t sat_i32(float v) { return sat_i32(static_cast<double>(v)); }
inline uint32_t sat_u32(float v) { return sat_u32(static_cast<double>(v)); }

// Two's-complement 32-bit arithmetic without undefined behaviour.
inline int32_t wrap_i32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int32_t add_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t sub_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t mul_i32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// Value of a "x 1000" tuning word: the word as unsigned, to float, / 1000 in
// single precision.
inline float milli(uint32_t word) { return static_cast<float>(word) / 1000.0f; }

}  // namespace qelvo

#endif
