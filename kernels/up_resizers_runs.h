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

// The builds of the pair bits and of the bits of one row. The wide x86
// builds take a row's bits as the pair of the row with itself.
extern const RowForms<PairBitsFn> kPairBitsForms;
extern const RowForms<RowBitsFn> kRowBitsForms;

// Mask columns turned into bits at a time.
constexpr int32_t kBitColumns = 1024;

// Calls f(a, b) for each maximal run of set bits among the ns columns of
// words, numbered from s, that ends before the last of them; open is the
// start of a run reaching the previous words' end (-1 for none), on entry
// and on return.
template <typename F>
QELVO_ALWAYS_INLINE void walk_runs(const uint64_t* words, int32_t s, int32_t ns, int32_t& open, F& f) {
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

// Calls f(a, b) for each maximal run [a, b] of columns in [c0, c1] where
// either mask row holds a set entry (byte value 1), left to right.
template <typename F>
void for_each_set_run(PairBitsFn pair_bits, const uint8_t* ma, const uint8_t* mb, int32_t c0, int32_t c1, F&& f) {
  uint64_t words[kBitColumns / 64];
  int32_t open = -1;
  for (int32_t s = c0; s <= c1; s += kBitColumns) {
    const int32_t ns = c1 - s + 1 < kBitColumns ? c1 - s + 1 : kBitColumns;
    pair_bits(ma + s, mb + s, ns, words);
    walk_runs(words, s, ns, open, f);
  }
  if (open >= 0) f(open, c1);
}

// The same for spans of at most kBitColumns columns, from the bits of each
// row that RowBitsCache keeps.
template <typename F>
void for_each_set_run(const uint64_t* words, int32_t c0, int32_t c1, F&& f) {
  int32_t open = -1;
  walk_runs(words, c0, c1 - c0 + 1, open, f);
  if (open >= 0) f(open, c1);
}

// The bits of the columns [c0, c0 + n) (n at most kBitColumns) of a pair of
// mask rows, for a walk over groups of rows from top to bottom: each group's
// bottom row is usually the next group's top row, and its bits are kept
// rather than made again.
class RowBitsCache {
 public:
  RowBitsCache(RowBitsFn row_bits, const uint8_t* mask, int32_t c0, int32_t n)
      : row_bits_(row_bits), mask_(mask), c0_(c0), n_(n), words_((n + 63) / 64) {}

  // The pair bits of rows at offsets top and bottom (bottom >= top) of the
  // mask, or null when neither row holds a set entry in the span.
  const uint64_t* pair(int64_t top, int64_t bottom) {
    if (top != kept_) row_bits_(mask_ + top + c0_, n_, bits_[k_]);
    const uint64_t* a = bits_[k_];
    if (bottom != top) {
      // The bottom row's bits go to the other buffer and are kept.
      k_ ^= 1;
      row_bits_(mask_ + bottom + c0_, n_, bits_[k_]);
    }
    kept_ = bottom;
    const uint64_t* b = bits_[k_];
    uint64_t any = 0;
    for (int32_t w = 0; w < words_; ++w) {
      pair_[w] = a[w] | b[w];
      any |= pair_[w];
    }
    return any != 0 ? pair_ : nullptr;
  }

 private:
  RowBitsFn row_bits_;
  const uint8_t* mask_;
  int32_t c0_, n_, words_;
  int64_t kept_ = -1;  // the row whose bits bits_[k_] holds
  int32_t k_ = 0;
  uint64_t bits_[2][kBitColumns / 64];
  uint64_t pair_[kBitColumns / 64];
};

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo

#endif
