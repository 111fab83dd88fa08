// Several builds of each hot loop: the baseline build and, on x86-64, AVX2
// and AVX-512 builds chosen at run time where the processor has them. Most
// loops are one source compiled for each build; the hottest are written out
// with each build's vector instructions. Either way they are plain integer
// and single-precision code (no fused multiply-add, no reassociation), so
// every build gives the same bits; the tests run each of them against the
// plain per-pixel definitions.
#ifndef QELVO_KERNELS_SIMD_H
#define QELVO_KERNELS_SIMD_H

#define QELVO_ALWAYS_INLINE __attribute__((always_inline)) inline

#if defined(__x86_64__) && defined(__GNUC__)
#define QELVO_WIDE_BUILDS 1
#define QELVO_TARGET_AVX2 __attribute__((target("avx2")))
#if defined(__clang__)
#define QELVO_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#else
// GCC keeps to 256-bit vectors unless told otherwise.
#define QELVO_TARGET_AVX512 \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512")))
#endif
// The AVX-512 build with the byte permutes, for table lookups.
#define QELVO_TARGET_AVX512_VBMI \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
#else
#define QELVO_WIDE_BUILDS 0
#endif

namespace qelvo {
namespace kernels {

enum class SimdLevel { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest build that runs: what the processor supports, up to the limit.
SimdLevel simd_level();

// Caps the builds used (the default is no cap), so that tests can run each
// build on a processor that has the wider ones.
void set_simd_level_limit(SimdLevel limit);

// Whether the AVX-512 build runs and the processor also has its byte
// permutes (a 256-entry table lookup of 64 bytes in three instructions).
bool simd_byte_permutes();

}  // namespace kernels
}  // namespace qelvo

// Defines name(params), calling name##_body(args) through the widest build
// that runs. The body is a QELVO_ALWAYS_INLINE function, so each build
// compiles (and vectorises) it for its own instruction set.
#if QELVO_WIDE_BUILDS
#define QELVO_DISPATCH(ret, name, params, args)                              \
  ret name##_baseline params { return name##_body args; }                    \
  QELVO_TARGET_AVX2 ret name##_avx2 params { return name##_body args; }      \
  QELVO_TARGET_AVX512 ret name##_avx512 params { return name##_body args; }  \
  ret name params {                                                          \
    switch (simd_level()) {                                                  \
      case SimdLevel::kAvx512:                                               \
        return name##_avx512 args;                                           \
      case SimdLevel::kAvx2:                                                 \
        return name##_avx2 args;                                             \
      default:                                                               \
        return name##_baseline args;                                         \
    }                                                                        \
  }
#else
#define QELVO_DISPATCH(ret, name, params, args) \
  ret name params { return name##_body args; }
#endif

#endif
