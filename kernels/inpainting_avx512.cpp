// Joint-bilateral refill, the AVX-512 form: windows of up to 7 x 7 in byte lanes.

#include "inpainting_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

namespace qelvo {
namespace kernels {

// The wide builds: a window of up to 7 x 7 as byte lanes, lane 8 j + i for
// window row j and column i; the lanes past the window read inside the map
// (the eighth row repeats the last one) and are masked out.

// The compiler's 512-bit intrinsics start from deliberately undefined
// vectors, which its uninitialised-use warning reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

QELVO_TARGET_AVX512 void jbf_rows_avx512(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t e = static_cast<int32_t>(a.e);
  const __mmask64 window = window_lane_bits(e);
  const RangeSteps& st = a.steps;
  const __m512i one8 = _mm512_set1_epi8(1), one16 = _mm512_set1_epi16(1), zero = _mm512_setzero_si512();
  const __m512i first_weight = _mm512_set1_epi8(static_cast<char>(st.base));
  __m512i step_at[kMaxSteps], step_rise[kMaxSteps];
  for (int32_t i = 0; i < st.count; ++i) {
    step_at[i] = _mm512_set1_epi8(static_cast<char>(st.at[i]));
    step_rise[i] = _mm512_set1_epi8(static_cast<char>(st.rise[i]));
  }
  // Columns whose window and eight-byte reads stay inside the row, and the
  // windows one read of eight bytes per row holds.
  const int32_t x_lo = e, x_hi = a.width - 8 + e;
  const int32_t per_load = 8 - 2 * e;
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* mrow = a.mask + y * w;
    if (!jbf_row_marked(mrow, a.width)) continue;
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    alignas(64) int64_t off[8], goff[8];
    window_rows(off, y, e, static_cast<ptrdiff_t>(w));
    window_rows(goff, y, e, a.guide_step);
    const __m512i rows = _mm512_load_si512(off), grows = _mm512_load_si512(goff);
    for (int32_t base = 0; base < a.width; base += 64) {
      const int32_t nb = a.width - base < 64 ? a.width - base : 64;
      for (uint64_t bits = marked_bits(mrow + base, nb); bits != 0;) {
        const int32_t i = __builtin_ctzll(bits);
        const int32_t x = base + i;
        if (!rows_inside || x < x_lo || x > x_hi) {
          refill_samples(a, y, x, rs, rows_inside);
          bits &= bits - 1;
          continue;
        }
        // The marked pixels x .. x + run - 1 whose windows the same eight
        // bytes of each row hold.
        int32_t run = 1;
        while (run < per_load && i + run < 64 && ((bits >> (i + run)) & 1u) != 0) ++run;
        bits &= ~(((run == 64 ? 0ull : (1ull << run)) - 1) << i);
        const __m512i col = _mm512_set1_epi64(x - e);
        const __m512i at = _mm512_add_epi64(rows, col);
        const __m512i g0 = _mm512_i64gather_epi64(_mm512_add_epi64(grows, col), a.guide, 1);
        const __m512i m0 = _mm512_i64gather_epi64(at, a.mask, 1);
        const __m512i s0 = _mm512_i64gather_epi64(at, a.src, 1);
        for (int32_t j = 0; j < run; ++j) {
          // Pixel x + j: its window columns moved down to the first lanes.
          const __m512i g = _mm512_srli_epi64(g0, static_cast<unsigned>(8 * j));
          const __m512i m = _mm512_srli_epi64(m0, static_cast<unsigned>(8 * j));
          const __m512i s = _mm512_srli_epi64(s0, static_cast<unsigned>(8 * j));
          const __m512i c = _mm512_set1_epi8(static_cast<char>(a.guide[y * a.guide_step + x + j]));
          const __m512i d = _mm512_or_si512(_mm512_subs_epu8(g, c), _mm512_subs_epu8(c, g));
          const __mmask64 keep = window & _mm512_testn_epi8_mask(m, one8);
          __m512i wgt = first_weight;
          for (int32_t q = 0; q < st.count; ++q) {
            wgt = _mm512_mask_add_epi8(wgt, _mm512_cmpge_epu8_mask(d, step_at[q]), wgt, step_rise[q]);
          }
          wgt = _mm512_maskz_mov_epi8(keep, wgt);
          const uint64_t total = static_cast<uint64_t>(_mm512_reduce_add_epi64(_mm512_sad_epu8(wgt, zero)));
          const __m512i pairs = _mm512_maddubs_epi16(s, wgt);
          const uint32_t sum = static_cast<uint32_t>(_mm512_reduce_add_epi32(_mm512_madd_epi16(pairs, one16)));
          store_refill(a, y * w + x + j, sum, static_cast<uint32_t>(total));
        }
      }
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace kernels
}  // namespace qelvo

#endif
