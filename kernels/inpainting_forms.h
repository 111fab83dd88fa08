// The forms of the joint-bilateral refill, for kernels/inpainting*.cpp only.
#ifndef QELVO_KERNELS_INPAINTING_FORMS_H
#define QELVO_KERNELS_INPAINTING_FORMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"

namespace qelvo {
namespace kernels {

struct Span {
  int64_t lo, hi;     // offsets, unclamped
  int64_t first, last;  // distinct clamped coordinates
};

inline Span window_span(int64_t centre, int64_t e, int64_t n) {
  Span s;
  s.lo = centre - e;
  s.hi = centre + e;
  s.first = s.lo < 0 ? 0 : (s.lo > n - 1 ? n - 1 : s.lo);
  s.last = s.hi > n - 1 ? n - 1 : (s.hi < 0 ? 0 : s.hi);
  return s;
}

// ---- joint-bilateral refill ----
//
// Only marked pixels do window work; runs of unmarked pixels are skipped 64
// or 128 mask bytes at a time. The frame's range table is a short staircase
// of small weights (it falls from 3 to 0 in three steps), and the vector
// forms weigh a pixel's whole window (up to 7 x 7, the pixels away from the
// borders) in byte lanes, one window row of eight columns per 64 bits; a
// marked sample or a lane outside the window gets a table index past the
// table, which weighs 0. With weights of at most 64 every product and pair
// of products fits the 16-bit lanes, and the sums, taken exactly, are the
// same modulo 2^16 as the definition's wrapping sums. The NEON form looks
// the weights up in the table itself, cut after its last step (byte-table
// lookups of 64 entries per instruction), two window rows per vector. The
// AVX2 form counts the steps each guide difference has reached (at most
// eight) and looks the weight up by that count (16-entry byte shuffles),
// four window rows per vector. Both take neighbouring marked pixels from the
// same reads. Other tables, wider windows, border pixels and the plain
// build go sample by sample.

constexpr int32_t kMaxSteps = 8;
// Largest weight the byte lanes take: a pair of products 255 x 64 stays
// below the 16-bit saturation.
constexpr uint16_t kMaxLaneWeight = 64;

struct RangeSteps {
  bool lanes;      // the table fits the byte lanes
  uint8_t base;    // entry 0
  int32_t count;   // number of steps
  uint8_t at[kMaxSteps];
  uint8_t rise[kMaxSteps];  // entry at[i] minus the entry before it
};

struct JbfPlanes {
  const uint8_t* src;
  uint8_t* dst;
  const uint8_t* mask;
  const uint8_t* guide;
  int32_t width, height;
  ptrdiff_t guide_step;
  int64_t e;
  const uint16_t* lut;
  RangeSteps steps;
};

inline void store_refill(const JbfPlanes& a, size_t o, uint32_t sum, uint32_t total) {
  const uint16_t sum16 = static_cast<uint16_t>(sum);
  const uint16_t total16 = static_cast<uint16_t>(total);
  if (total16 == 0) return;  // the copy stays
  // The integer quotient through one single-precision division: for a
  // dividend and divisor below 2^16 the rounded quotient stays on the same
  // side of every integer (its error is below 2^-8 / total), so truncating
  // it gives sum16 / total16 exactly, at a fraction of an integer
  // division's cost.
  const uint32_t q = static_cast<uint32_t>(static_cast<float>(sum16) / static_cast<float>(total16));
  a.dst[o] = static_cast<uint8_t>(q > 255u ? 255u : q);
}

// Bit i set when bit 0 of mrow[i] is set, for i < n <= 64.
inline uint64_t marked_bits(const uint8_t* mrow, int32_t n) {
  uint64_t bits = 0;
  int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Bit 0 of eight bytes packed into eight bits by one multiplication (the
  // partial products never overlap).
  for (; n - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, mrow + i, 8);
    word &= 0x0101010101010101ull;
    if (word != 0) bits |= ((word * 0x0102040810204080ull) >> 56) << i;
  }
#endif
  for (; i < n; ++i) bits |= static_cast<uint64_t>(mrow[i] & 1u) << i;
  return bits;
}


// Whether any mask byte of the row has bit 0 set: rows without marks cost
// just this test (a loop without an early exit, which the compiler
// vectorises).
inline bool jbf_row_marked(const uint8_t* mrow, int32_t n) {
  uint8_t any = 0;
  for (int32_t i = 0; i < n; ++i) any = static_cast<uint8_t>(any | (mrow[i] & 1u));
  return any != 0;
}

// One marked pixel, sample by sample, any window; rs is the window's rows,
// rows_inside whether they all lie inside the map.
void refill_samples(const JbfPlanes& a, int32_t y, int32_t x, const Span& rs, bool rows_inside);

// The marked pixels that the eight-byte lane forms leave, sample by sample:
// every one of the first and last e rows, and those of the other rows
// outside columns e .. width - 8 + e.
void refill_border_pixels(const JbfPlanes& a);

// Refills every marked pixel of the plane (its destination already holds
// the copy of the source).
using JbfPlaneFn = void (*)(const JbfPlanes& a);

#if QELVO_X86_FORMS
// Windows of up to 7 x 7 with a table that fits the byte lanes.
void jbf_rows_avx2(const JbfPlanes& a);
#endif
#if QELVO_NEON_FORMS
void jbf_rows_neon(const JbfPlanes& a);
#endif

}  // namespace kernels
}  // namespace qelvo

#endif
