// Arithmetic guards used throughout the library: clamping with an optional
// warning, zero-safe division, clamped linear interpolation, the distance
// beyond a band, and saturating float-to-integer conversions. Internal: not
// exported from the shared library.
#ifndef QELVO_NUMERIC_H
#define QELVO_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <string>

namespace qelvo {

// value clamped to [lo, hi] (upper bound first, so lo wins when lo > hi).
// With a non-empty name, a value outside the range logs one warning line.
int32_t clip_msg(int32_t value, int32_t lo, int32_t hi, const std::string& name);

// a / b, or 0 when b is zero; with a non-empty name a zero divisor logs one
// warning line.
float safe_division(float a, float b, const std::string& name);
int32_t safe_division(int32_t a, int32_t b, const std::string& name);
double safe_division(double a, double b, const std::string& name);

// Two-point interpolation holding y0 at and below x0 and y1 at and above x1,
// every step in the form's own type.
double linear_interp(double x, double x0, double y0, double x1, double y1);
float linear_interp(float x, float x0, float y0, float x1, float y1);
int32_t linear_interp(int32_t x, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// |a - b| - c clamped into 0..255, silently.
int32_t abs_diff_clip(int32_t a, int32_t b, int32_t c);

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
