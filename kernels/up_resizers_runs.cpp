// The plain bits of one mask row and of a pair of rows, and the tables of
// their builds.
#include "up_resizers_runs.h"

namespace qelvo {
namespace kernels {
namespace urz {

void pair_bits_plain(const uint8_t* pa, const uint8_t* pb, int32_t n, uint64_t* words) {
  for (int32_t w = 0; w * 64 < n; ++w) {
    const int32_t base = w * 64, nb = n - base < 64 ? n - base : 64;
    uint64_t bits = 0;
    for (int32_t i = 0; i < nb; ++i) {
      bits |= static_cast<uint64_t>((pa[base + i] == 1) | (pb[base + i] == 1)) << i;
    }
    words[w] = bits;
  }
}

void row_bits_plain(const uint8_t* p, int32_t n, uint64_t* words) {
  for (int32_t w = 0; w * 64 < n; ++w) {
    const int32_t base = w * 64, nb = n - base < 64 ? n - base : 64;
    uint64_t bits = 0;
    for (int32_t i = 0; i < nb; ++i) bits |= static_cast<uint64_t>(p[base + i] == 1) << i;
    words[w] = bits;
  }
}

#if QELVO_X86_FORMS
namespace {
template <PairBitsFn kPair>
void row_bits_as_pair(const uint8_t* p, int32_t n, uint64_t* words) {
  kPair(p, p, n, words);
}
}  // namespace
const RowForms<PairBitsFn> kPairBitsForms{pair_bits_plain, nullptr, pair_bits_avx2, pair_bits_avx512};
const RowForms<RowBitsFn> kRowBitsForms{row_bits_plain, nullptr, row_bits_as_pair<pair_bits_avx2>,
                                        row_bits_as_pair<pair_bits_avx512>};
#elif QELVO_NEON_FORMS
const RowForms<PairBitsFn> kPairBitsForms{pair_bits_plain, pair_bits_neon};
const RowForms<RowBitsFn> kRowBitsForms{row_bits_plain, row_bits_neon};
#else
const RowForms<PairBitsFn> kPairBitsForms{pair_bits_plain};
const RowForms<RowBitsFn> kRowBitsForms{row_bits_plain};
#endif

}  // namespace urz
}  // namespace kernels
}  // namespace qelvo
