// The kernel package: the refinement program (edge-marking window 5,
// joint-bilateral window 7) and its seven argument declarations.
#include "qelvo_batch.h"

#include "offload_format.h"
#include "xelp_package.h"

#define QB_U32(v) \
  static_cast<uint8_t>((v) & 0xffu), static_cast<uint8_t>(((v) >> 8) & 0xffu), \
      static_cast<uint8_t>(((v) >> 16) & 0xffu), static_cast<uint8_t>(((v) >> 24) & 0xffu)
// One declaration: id, reserved word, 64-bit byte size (below 2^32 here).
#define QB_ARG(id, size) QB_U32(id), QB_U32(0u), QB_U32(size), QB_U32(0u)

namespace {
constexpr uint32_t kArgCount = qelvo::vpu::kArgSlots;
constexpr uint32_t kNamesBytes = 59;  // the text below with its NUL
constexpr uint32_t kTableBytes = kXelpPackageHeaderBytes + kArgCount * kXelpPackageArgBytes + kNamesBytes;
// The whole package is 19420 bytes; what follows the argument table is the
// program body.
constexpr uint32_t kPackageBytes = 19420;
constexpr uint32_t kBodyBytes = kPackageBytes - kTableBytes;
static_assert(kTableBytes < kPackageBytes, "the argument table fits the package");
}  // namespace

extern "C" {

// Declared sizes: 0 for the four planes (any size; the program checks each
// access against the memory), the fixed head of the working tables (the 256
// range weights), the argument block and the 4-byte result word. The
// program body is left zero: the host stand-in runs the program by its id.
constexpr uint8_t qelvoBatch[kPackageBytes] = {
    QB_U32(kXelpPackageMagic), QB_U32(kXelpPackageVersion), QB_U32(kXelpProgramQelvoRefine),
    QB_U32(kArgCount), QB_U32(kNamesBytes), QB_U32(kBodyBytes),
    QB_ARG(1u, 0u),    // inDepthF1
    QB_ARG(2u, 0u),    // inDepthF2
    QB_ARG(3u, 0u),    // outF1
    QB_ARG(4u, 0u),    // outF2
    QB_ARG(5u, static_cast<uint32_t>(qelvo::vpu::kRangeWeightBytes)),  // wrkBuf
    QB_ARG(6u, static_cast<uint32_t>(sizeof(QELVOVPUArgs))),           // argBuf
    QB_ARG(7u, 4u),    // inpaintCount
    'i', 'n', 'D', 'e', 'p', 't', 'h', 'F', '1', ';',
    'i', 'n', 'D', 'e', 'p', 't', 'h', 'F', '2', ';',
    'o', 'u', 't', 'F', '1', ';',
    'o', 'u', 't', 'F', '2', ';',
    'w', 'r', 'k', 'B', 'u', 'f', ';',
    'a', 'r', 'g', 'B', 'u', 'f', ';',
    'i', 'n', 'p', 'a', 'i', 'n', 't', 'C', 'o', 'u', 'n', 't', 0,
};

const uint32_t qelvoBatch_len = kPackageBytes;

}  // extern "C"

namespace {

// The names text of the package is the offload's slot names, in slot order.
constexpr bool names_are_the_slots() {
  uint32_t at = kTableBytes - kNamesBytes;
  for (int s = 0; s < qelvo::vpu::kArgSlots; ++s) {
    for (const char* c = qelvo::vpu::kArgNames[s]; *c != '\0'; ++c) {
      if (qelvoBatch[at++] != static_cast<uint8_t>(*c)) return false;
    }
    if (qelvoBatch[at++] != (s + 1 < qelvo::vpu::kArgSlots ? ';' : '\0')) return false;
  }
  return at == kTableBytes;
}
static_assert(names_are_the_slots(), "the package declares the offload's argument names");

}  // namespace
