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
bool g_wide_builds_allowed = true;
}  // namespace

bool use_avx2() {
#if QELVO_AVX2_BUILD
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2 && g_wide_builds_allowed;
#else
  return false;
#endif
}

void set_wide_builds_allowed(bool allowed) { g_wide_builds_allowed = allowed; }

}  // namespace kernels
}  // namespace qelvo
