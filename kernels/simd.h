// Two builds of each hot loop from one source: the baseline build and, on
// x86-64, an AVX2 build chosen at run time where the processor has it. The
// loops are plain integer and single-precision code (no fused multiply-add,
// no reassociation), so both builds give the same bits; the tests run both
// against the plain per-pixel definitions.
#ifndef QELVO_KERNELS_SIMD_H
#define QELVO_KERNELS_SIMD_H

#define QELVO_ALWAYS_INLINE __attribute__((always_inline)) inline

#if defined(__x86_64__) && defined(__GNUC__)
#define QELVO_AVX2_BUILD 1
#define QELVO_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define QELVO_AVX2_BUILD 0
#endif

namespace qelvo {
namespace kernels {

// True when the AVX2 builds run: the processor supports AVX2 and the wide
// builds are allowed.
bool use_avx2();

// Allows (the default) or forbids the wide builds, so that tests can run
// the baseline builds on any processor.
void set_wide_builds_allowed(bool allowed);

}  // namespace kernels
}  // namespace qelvo

// Defines name(params), calling name##_body(args) through the baseline or
// the AVX2 build. The body is a QELVO_ALWAYS_INLINE function, so each build
// compiles (and vectorises) it for its own instruction set.
#if QELVO_AVX2_BUILD
#define QELVO_DISPATCH(ret, name, params, args)                                 \
  ret name##_baseline params { return name##_body args; }                       \
  QELVO_TARGET_AVX2 ret name##_avx2 params { return name##_body args; }         \
  ret name params { return use_avx2() ? name##_avx2 args : name##_baseline args; }
#else
#define QELVO_DISPATCH(ret, name, params, args) \
  ret name params { return name##_body args; }
#endif

#endif
