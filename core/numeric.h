// The engine's arithmetic guards: clamping with an optional warning,
// zero-safe division, clamped linear interpolation and the distance beyond a
// band, beside the exact conversions of arith.h. Internal: not exported from
// the shared library.
#ifndef QELVO_NUMERIC_H
#define QELVO_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <string>

#include "arith.h"

namespace qelvo {

// value clamped to [lo, hi] (upper bound first, so lo wins when lo > hi).
// With a non-empty name, a value outside the range logs one warning line.
int32_t clip_msg(int32_t value, int32_t lo, int32_t hi, const std::string& name);
// The same for a name given as text, which becomes a string only for the
// warning: the frame's own clamps allocate nothing.
int32_t clip_msg(int32_t value, int32_t lo, int32_t hi, const char* name);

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

}  // namespace qelvo

#endif
