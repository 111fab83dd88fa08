// Linked into the Google Benchmark programs: QELVO_BENCH_SIMD=baseline|neon|
// avx2|avx512 caps the kernel forms they run, so that a machine with AVX-512
// also gives the figures of an AVX2-only one. Without it every program runs
// the widest forms the processor has.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "simd.h"

namespace {

namespace k = qelvo::kernels;

const char* name(k::SimdLevel level) {
  switch (level) {
    case k::SimdLevel::kBaseline: return "baseline";
    case k::SimdLevel::kNeon: return "neon";
    case k::SimdLevel::kAvx2: return "avx2";
    case k::SimdLevel::kAvx512: return "avx512";
  }
  return "?";
}

const bool capped = [] {
  const char* want = std::getenv("QELVO_BENCH_SIMD");
  if (want == nullptr || *want == '\0') return false;
  for (k::SimdLevel level : {k::SimdLevel::kBaseline, k::SimdLevel::kNeon, k::SimdLevel::kAvx2,
                             k::SimdLevel::kAvx512}) {
    if (std::strcmp(want, name(level)) == 0) {
      k::set_simd_level_limit(level);
      std::fprintf(stderr, "kernel forms capped at %s: running %s\n", want, name(k::simd_level()));
      return true;
    }
  }
  std::fprintf(stderr, "QELVO_BENCH_SIMD: unknown level '%s' (baseline, neon, avx2, avx512)\n", want);
  std::exit(2);
}();

}  // namespace
