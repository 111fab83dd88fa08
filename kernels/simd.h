// Several builds of each hot loop, chosen at run time:
//   baseline  the plain C++ form, compiled for the target's base instruction
//             set; it is the reference every other form is tested against;
//   NEON      AArch64 (always present there), in *_neon.cpp files;
//   AVX2 and AVX-512 on x86-64 where the processor has them, in *_avx2.cpp
//             and *_avx512.cpp files, or one source compiled for each build
//             through QELVO_ROW_FORMS.
// Every form is plain integer and single-precision code (no fused
// multiply-add, no reassociation), so every build gives the same bits.
//
// How a kernel dispatches: its plane function picks the row function once per
// call, `const auto row = pick_form(forms);`, where forms is a RowForms of the
// row function's builds (a missing one falls back to the next narrower), and
// then calls row() for each row.
#ifndef QELVO_KERNELS_SIMD_H
#define QELVO_KERNELS_SIMD_H

#define QELVO_ALWAYS_INLINE __attribute__((always_inline)) inline

#if defined(__x86_64__) && defined(__GNUC__)
#define QELVO_X86_FORMS 1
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
#define QELVO_X86_FORMS 0
#endif

#if defined(__aarch64__)
#define QELVO_NEON_FORMS 1
#else
#define QELVO_NEON_FORMS 0
#endif

namespace qelvo {
namespace kernels {

// Ordered from narrow to wide; a machine has the baseline and the levels of
// its own architecture that its processor supports.
enum class SimdLevel { kBaseline = 0, kNeon = 1, kAvx2 = 2, kAvx512 = 3 };

// The widest level that runs here, up to the limit.
SimdLevel simd_level();

// Whether this build and this processor run the level (the baseline always).
bool simd_level_supported(SimdLevel level);

// Caps the levels used (the default is no cap), so that tests can run each
// form on a processor that has the wider ones.
void set_simd_level_limit(SimdLevel limit);
SimdLevel simd_level_limit();

// Sets a cap for the life of a scope and restores the previous one after it.
class ScopedSimdLimit {
 public:
  explicit ScopedSimdLimit(SimdLevel limit) : saved_(simd_level_limit()) { set_simd_level_limit(limit); }
  ~ScopedSimdLimit() { set_simd_level_limit(saved_); }
  ScopedSimdLimit(const ScopedSimdLimit&) = delete;
  ScopedSimdLimit& operator=(const ScopedSimdLimit&) = delete;

 private:
  SimdLevel saved_;
};

// Whether the AVX-512 build runs and the processor also has its byte
// permutes (a 256-entry table lookup of 64 bytes in three instructions).
bool simd_byte_permutes();

// The builds of one row function; a null entry is a level without a form of
// its own.
template <typename Fn>
struct RowForms {
  Fn baseline;
  Fn neon = nullptr;
  Fn avx2 = nullptr;
  Fn avx512 = nullptr;
};

// The form of the widest level that runs, falling back to narrower ones.
template <typename Fn>
Fn pick_form(const RowForms<Fn>& f) {
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      if (f.avx512) return f.avx512;
      [[fallthrough]];
    case SimdLevel::kAvx2:
      if (f.avx2) return f.avx2;
      return f.baseline;
    case SimdLevel::kNeon:
      if (f.neon) return f.neon;
      return f.baseline;
    default:
      return f.baseline;
  }
}

}  // namespace kernels
}  // namespace qelvo

// Defines the RowForms `name##_forms` of a row function from one source: the
// body name##_body is a QELVO_ALWAYS_INLINE function that each build compiles
// (and vectorises) for its own instruction set. Use inside an unnamed
// namespace.
#if QELVO_X86_FORMS
#define QELVO_ROW_FORMS(ret, name, params, args)                            \
  ret name##_baseline params { return name##_body args; }                   \
  QELVO_TARGET_AVX2 ret name##_avx2 params { return name##_body args; }     \
  QELVO_TARGET_AVX512 ret name##_avx512 params { return name##_body args; } \
  const RowForms<ret(*) params> name##_forms{name##_baseline, nullptr, name##_avx2, name##_avx512};
#else
#define QELVO_ROW_FORMS(ret, name, params, args)          \
  ret name##_baseline params { return name##_body args; } \
  const RowForms<ret(*) params> name##_forms{name##_baseline};
#endif

#endif
