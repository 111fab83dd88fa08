#include "numeric.h"

#include <limits>
#include <sstream>

#include "QELVOCore.h"

namespace qelvo {

namespace {

template <typename T>
void warn_division(const std::string& name, T divisor) {
  std::ostringstream os;
  os << "[warning][" << "safe_division" << "]" << "[PUX][GLMoR][QELVO] warning " << name << " = " << divisor
     << " division-by-zero." << std::endl;
  QELVOCore::showLog(os.str());
}

}  // namespace

int32_t clip_msg(int32_t value, int32_t lo, int32_t hi, const std::string& name) {
  if ((value < lo || value > hi) && !name.empty()) {
    std::ostringstream os;
    os << "[warning][" << "clip_msg" << "]" << "[PUX][GLMoR][QELVO] warning " << name << " = " << value
       << " is out of range [" << lo << ", " << hi << "]" << std::endl;
    QELVOCore::showLog(os.str());
  }
  int32_t v = value > hi ? hi : value;
  return v < lo ? lo : v;
}

int32_t clip_msg(int32_t value, int32_t lo, int32_t hi, const char* name) {
  if ((value < lo || value > hi) && name != nullptr) return clip_msg(value, lo, hi, std::string(name));
  const int32_t v = value > hi ? hi : value;
  return v < lo ? lo : v;
}

float safe_division(float a, float b, const std::string& name) {
  if (b == 0.0f) {
    if (!name.empty()) warn_division(name, b);
    return 0.0f;
  }
  return a / b;
}

double safe_division(double a, double b, const std::string& name) {
  if (b == 0.0) {
    if (!name.empty()) warn_division(name, b);
    return 0.0;
  }
  return a / b;
}

int32_t safe_division(int32_t a, int32_t b, const std::string& name) {
  if (b == 0) {
    if (!name.empty()) warn_division(name, b);
    return 0;
  }
  // The one quotient that does not fit wraps, as a 32-bit division would.
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
  return a / b;
}

double linear_interp(double x, double x0, double y0, double x1, double y1) {
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  // Only x0 < x < x1 gets here, so the span is positive; with x0 >= x1 the returns above form a
  // step at x0. For x = 30 between (20, 100) and (40, 50) this gives 100 + (10 * -50) / 20 = 75.
  return y0 + safe_division((x - x0) * (y1 - y0), x1 - x0, std::string());
}

float linear_interp(float x, float x0, float y0, float x1, float y1) {
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  const float dx = x - x0;
  const float dy = y1 - y0;
  const float prod = dx * dy;
  const float span = x1 - x0;
  const float q = safe_division(prod, span, std::string());
  return y0 + q;
}

int32_t linear_interp(int32_t x, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  // The product wraps at 32 bits, so large spans give a wrong value. The quotient truncates toward
  // zero: x = 1 between (0, 10) and (2, 7) gives 10 + (-3 / 2) = 9.
  const int32_t prod = mul_i32(sub_i32(x, x0), sub_i32(y1, y0));
  return add_i32(y0, safe_division(prod, sub_i32(x1, x0), std::string()));
}

int32_t abs_diff_clip(int32_t a, int32_t b, int32_t c) {
  const int32_t diff = sub_i32(a, b);
  // Negating as unsigned avoids signed overflow when diff is the smallest int32, which stays
  // negative. For a = 100, b = 130, c = 10 the result is 30 - 10 = 20.
  const int32_t mag = diff < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(diff)) : diff;
  return clip_msg(sub_i32(mag, c), 0, 255, std::string());
}

}  // namespace qelvo
