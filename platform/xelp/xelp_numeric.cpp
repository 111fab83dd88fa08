// The saturating conversions of the library's numeric helpers (numeric.h),
// for the image kernels compiled into this runtime. The library's own
// numeric.cpp also holds the warning helpers, which log through the engine
// object, so the runtime carries these three definitions instead; they must
// stay identical to the library's (the offload tests compare both paths
// byte for byte).
#include <limits>

#include "numeric.h"

namespace qelvo {

int32_t sat_i32(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t sat_u32(double v) {
  if (v != v) return 0;
  if (v <= 0.0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

int64_t sat_i64(double v) {
  if (v != v) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace qelvo
