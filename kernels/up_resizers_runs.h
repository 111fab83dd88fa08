// Runs of marked columns in a pair of mask rows, for the single-precision
// up-resizer: the rows are turned into one bit per column by a pair-bits
// form and the bits walked for runs, so a stretch of unmarked columns costs
// one vector compare per 64 columns in the wide builds.
#ifndef QELVO_KERNELS_UP_RESIZERS_RUNS_H
#define QELVO_KERNELS_UP_RESIZERS_RUNS_H

#include <cstdint>

#include "simd.h"
#include "up_resizers_forms.h"

namespace qelvo {
namespace kernels {
namespace urz {

// The builds of the pair bits.
extern const RowForms<PairBitsFn> kPairBitsForms;

// Mask columns turned into bits at a time.
constexpr int32_t kBitColumns = 1024;

// Calls f(a, b) for each maximal run [a, b] of columns in [c0, c1] where
// either mask row holds a set entry (byte value 1), left to right.
template <typename F>
void for_each_set_run(PairBitsFn pair_bits, const uint8_t* ma, const uint8_t* mb, int32_t c0, int32_t c1, F&& f) {
  uint64_t words[kBitColumns / 64];
  int32_t open = -1;  // start of a run reaching the previous word's end
  for (int32_t s = c0; s <= c1; s += kBitColumns) {
    const int32_t ns = c1 - s + 1 < kBitColumns ? c1 - s + 1 : kBitColumns;
    pair_bits(ma + s, mb + s, ns, words);
    for (int32_t w = 0; w * 64 < ns; ++w) {
      const int32_t c = s + 64 * w;
      uint64_t m = words[w];
      if (open >= 0 && (m & 1u) == 0) {
        f(open, c - 1);
        open = -1;
      }
      while (m != 0) {
        const int32_t b = __builtin_ctzll(m);
        if (open < 0) open = c + b;
        const uint64_t rest = ~(m >> b);  // zero bits: the run from b on
        const int32_t end = rest == 0 ? 64 : b + __builtin_ctzll(rest);
        if (end == 64) break;  // the run may go on in the next word
        f(open, c + end - 1);
        open = -1;
        m &= ~0ull << end;
      }
    }
  }
  if (open >= 0) f(open, c1);
}

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
