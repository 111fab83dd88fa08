// Which builds of the hot loops this processor runs, and the cap that tests
// put on them.
#include "simd.h"

namespace qelvo {
namespace kernels {

namespace {

SimdLevel g_limit = SimdLevel::kAvx512;

SimdLevel supported_level() {
#if QELVO_X86_FORMS
  __builtin_cpu_init();  // may run before the library's constructors
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
    return SimdLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#elif QELVO_NEON_FORMS
  return SimdLevel::kNeon;  // every AArch64 processor has Advanced SIMD
#endif
  return SimdLevel::kBaseline;
}

// Asked on first use: kernels may run from other libraries' constructors.
SimdLevel supported() {
  static const SimdLevel level = supported_level();
  return level;
}

}  // namespace

bool simd_level_supported(SimdLevel level) {
  switch (level) {
    case SimdLevel::kBaseline:
      return true;
    case SimdLevel::kNeon:
      return supported() == SimdLevel::kNeon;
    case SimdLevel::kAvx2:
      return supported() == SimdLevel::kAvx2 || supported() == SimdLevel::kAvx512;
    case SimdLevel::kAvx512:
      return supported() == SimdLevel::kAvx512;
  }
  return false;
}

SimdLevel simd_level() {
  // The supported levels of one architecture are nested, so the widest one
  // under the cap is the narrower of the two, or the baseline where the cap
  // names a level of the other architecture.
  if (static_cast<int>(supported()) <= static_cast<int>(g_limit)) return supported();
  return simd_level_supported(g_limit) ? g_limit : SimdLevel::kBaseline;
}

void set_simd_level_limit(SimdLevel limit) { g_limit = limit; }

SimdLevel simd_level_limit() { return g_limit; }

bool simd_byte_permutes() {
#if QELVO_X86_FORMS
  static const bool vbmi = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") != 0;
  }();
  return vbmi && simd_level() == SimdLevel::kAvx512;
#else
  return false;
#endif
}

}  // namespace kernels
}  // namespace qelvo
