#include "kernel_util.h"

#include "simd.h"

namespace qelvo {
namespace kernels {

void lut_row(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) {
  size_t x = 0;
  // Eight independent lookups per step keep the loads in flight.
  for (; x + 8 <= n; x += 8) {
    const uint8_t a0 = lut[src[x + 0]], a1 = lut[src[x + 1]], a2 = lut[src[x + 2]], a3 = lut[src[x + 3]];
    const uint8_t a4 = lut[src[x + 4]], a5 = lut[src[x + 5]], a6 = lut[src[x + 6]], a7 = lut[src[x + 7]];
    dst[x + 0] = a0;
    dst[x + 1] = a1;
    dst[x + 2] = a2;
    dst[x + 3] = a3;
    dst[x + 4] = a4;
    dst[x + 5] = a5;
    dst[x + 6] = a6;
    dst[x + 7] = a7;
  }
  for (; x < n; ++x) dst[x] = lut[src[x]];
}

}  // namespace kernels
}  // namespace qelvo

namespace qelvo {
namespace kernels {

namespace {

SimdLevel g_limit = SimdLevel::kAvx512;

SimdLevel supported_level() {
#if QELVO_WIDE_BUILDS
  __builtin_cpu_init();  // may run before the library's constructors
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
    return SimdLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
  return SimdLevel::kBaseline;
}

}  // namespace

SimdLevel simd_level() {
  static const SimdLevel supported = supported_level();
  return static_cast<int>(supported) < static_cast<int>(g_limit) ? supported : g_limit;
}

void set_simd_level_limit(SimdLevel limit) { g_limit = limit; }

}  // namespace kernels
}  // namespace qelvo
