// Joint-bilateral refill, the AVX2 form: windows of up to 7 x 7 in byte
// lanes, four window rows of eight columns per vector, each weight looked up
// by the number of the table's steps its guide difference has reached.

#include "inpainting_forms.h"

#if QELVO_X86_FORMS
#include <immintrin.h>

#include <cstring>

namespace qelvo {
namespace kernels {

namespace {

// Bit i set when bit 0 of m[i] is set, for the 64 bytes at m: bit 0 of each
// byte moved to its bit 7 (the bits shifted in from the byte below land in
// bits 0 .. 6, which the byte test ignores).
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE uint64_t marked_bits64(const uint8_t* m) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32));
  const uint32_t blo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(lo, 7)));
  const uint32_t bhi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(hi, 7)));
  return static_cast<uint64_t>(blo) | (static_cast<uint64_t>(bhi) << 32);
}

// Whether bit 0 of any of the 128 bytes at m is set.
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE bool any_marked128(const uint8_t* m) {
  const __m256i* v = reinterpret_cast<const __m256i*>(m);
  const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                      _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
  return !_mm256_testz_si256(any, _mm256_set1_epi8(1));
}

// Bit i set when bit 0 of mrow[base + i] is set, for the bytes base ..
// min(base + 64, width) - 1 of a row of width bytes. A last block shorter
// than 64 is read as the 64 bytes that end the row, when the row has them.
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE uint64_t block_bits(const uint8_t* mrow, int32_t base, int32_t width) {
  const int32_t n = width - base;
  if (n >= 64) return marked_bits64(mrow + base);
  if (width < 64) return marked_bits(mrow + base, n);
  return marked_bits64(mrow + width - 64) >> (64 - n);
}

// Bits lo .. hi of 64 (none when hi < lo).
inline uint64_t bit_range(int32_t lo, int32_t hi) {
  if (lo < 0) lo = 0;
  if (hi > 63) hi = 63;
  if (hi < lo) return 0;
  return (~0ull >> (63 - hi)) & (~0ull << lo);
}

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The eight bytes at window row j of a plane whose window starts at p,
// step bytes a row: every address is p and one scaled step of step, step3
// = 3 step or step5 = 5 step, so a plane's window needs one pointer.
template <int kRows>
QELVO_ALWAYS_INLINE uint64_t row_bytes(const uint8_t* p, ptrdiff_t step, ptrdiff_t step3, ptrdiff_t step5, int j) {
  if (j >= kRows) return 0;  // past the window: no read
  switch (j) {
    case 0:
      return load8(p);
    case 1:
      return load8(p + step);
    case 2:
      return load8(p + 2 * step);
    case 3:
      return load8(p + step3);
    case 4:
      return load8(p + 4 * step);
    case 5:
      return load8(p + step5);
    default:
      return load8(p + 2 * step3);
  }
}

// Window rows 4v .. 4v + 3 of a plane as the vector's four 64-bit lanes;
// rows past the window are zero.
template <int kRows>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i load_rows(const uint8_t* p, ptrdiff_t step, ptrdiff_t step3,
                                                        ptrdiff_t step5, int v) {
  uint64_t r[4];
  for (int j = 0; j < 4; ++j) r[j] = row_bytes<kRows>(p, step, step3, step5, 4 * v + j);
  return _mm256_set_epi64x(static_cast<long long>(r[3]), static_cast<long long>(r[2]),
                           static_cast<long long>(r[1]), static_cast<long long>(r[0]));
}

// Vectors of four window rows a window of 2E + 1 rows takes.
template <int E>
constexpr int kVectors = (2 * E + 1 + 3) / 4;

// Pixels whose windows the same eight bytes of each row hold.
template <int E>
constexpr int kPerLoad = 8 - 2 * E;

// The guide and source bytes of a window, lane 8 (j % 4) + i of vector j / 4
// for window row j and column i, and bit 7 in the lanes of marked samples.
template <int E>
struct Window {
  __m256i g[kVectors<E>], s[kVectors<E>], kill[kVectors<E>];
};

// The first window row of each plane at its column 0 (the window of pixel x
// starts at column x - E), and the planes' row steps.
struct WindowRows {
  const uint8_t *g, *m, *s;
  ptrdiff_t step, step3, step5, gstep, gstep3, gstep5;
};

template <int E>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE Window<E> load_window(const WindowRows& rows, int32_t x) {
  constexpr int kRows = 2 * E + 1;
  Window<E> win;
  const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
  for (int v = 0; v < kVectors<E>; ++v) {
    win.g[v] = load_rows<kRows>(rows.g + (x - E), rows.gstep, rows.gstep3, rows.gstep5, v);
    win.s[v] = load_rows<kRows>(rows.s + (x - E), rows.step, rows.step3, rows.step5, v);
    const __m256i m = load_rows<kRows>(rows.m + (x - E), rows.step, rows.step3, rows.step5, v);
    win.kill[v] = _mm256_and_si256(_mm256_slli_epi16(m, 7), top);
  }
  return win;
}

// The range table as steps: a lane's weight is entry n of `weights`, n the
// number of steps its guide difference d has reached, where d reaches step i
// when (d ^ 0x80) > reach[i] as signed bytes. Steps past the table's count
// are never reached. A lane whose index has bit 7 set weighs 0 (the byte
// shuffle's zeroing), which marked samples and lanes outside the window get.
template <int S>
struct Steps {
  __m256i reach[S];
  __m256i weights;
};

// The refill of pixel j of a window load, centre its guide byte; outside
// holds bit 7 in the lanes outside its window. The products (at most
// 64 x 255, a pair below the 16-bit saturation) are exact and the sums wrap
// at 16 bits like the definition's; the byte sums of the weights stay below
// 2 x 64.
template <int E, int S>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE void refill_window(const JbfPlanes& a, size_t o, const Window<E>& win,
                                                         const uint8_t* centre, const Steps<S>& st,
                                                         const __m256i* outside) {
  const __m256i c = _mm256_set1_epi8(static_cast<char>(*centre));
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i sum = _mm256_setzero_si256(), total = _mm256_setzero_si256();
  for (int v = 0; v < kVectors<E>; ++v) {
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(win.g[v], c), _mm256_subs_epu8(c, win.g[v]));
    const __m256i ds = _mm256_xor_si256(d, flip);
    __m256i n = _mm256_sub_epi8(_mm256_setzero_si256(), _mm256_cmpgt_epi8(ds, st.reach[0]));
    for (int i = 1; i < S; ++i) n = _mm256_sub_epi8(n, _mm256_cmpgt_epi8(ds, st.reach[i]));
    const __m256i idx = _mm256_or_si256(_mm256_or_si256(n, win.kill[v]), outside[v]);
    const __m256i wgt = _mm256_shuffle_epi8(st.weights, idx);
    sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(win.s[v], wgt));
    total = _mm256_add_epi8(total, wgt);
  }
  // Per half: the sum's four 32-bit pair sums folded to two, next to the
  // weights' two 64-bit byte sums; then the halves and the pairs added.
  const __m256i s32 = _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
  const __m256i both = _mm256_hadd_epi32(s32, _mm256_sad_epu8(total, _mm256_setzero_si256()));
  __m128i r = _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  r = _mm_add_epi32(r, _mm_shuffle_epi32(r, _MM_SHUFFLE(2, 3, 0, 1)));
  store_refill(a, o, static_cast<uint32_t>(_mm_cvtsi128_si32(r)), static_cast<uint32_t>(_mm_extract_epi32(r, 2)));
}

// The marked pixels whose window and eight-byte reads lie inside the map:
// rows E .. height - 1 - E, columns E .. width - 8 + E.
template <int E, int S>
QELVO_TARGET_AVX2 __attribute__((noinline)) void jbf_rows_lanes(const JbfPlanes& a) {
  constexpr int kRows = 2 * E + 1;
  constexpr int kV = kVectors<E>;
  // A local copy, which the stores of the refills cannot change.
  const JbfPlanes p = a;
  const RangeSteps& rs = p.steps;
  Steps<S> st;
  alignas(16) uint8_t weights[16] = {};
  weights[0] = rs.base;
  for (int i = 0; i < S; ++i) {
    const bool real = i < rs.count;
    if (real) weights[i + 1] = static_cast<uint8_t>(weights[i] + rs.rise[i]);
    st.reach[i] = _mm256_set1_epi8(static_cast<char>(real ? (rs.at[i] - 1) ^ 0x80 : 0x7F));
  }
  st.weights = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(weights)));
  // Bit 7 in the lanes outside the window of pixel j of a load: columns
  // other than j .. j + 2E, and the rows past the window.
  __m256i outside[kPerLoad<E>][kV];
  for (int j = 0; j < kPerLoad<E>; ++j) {
    for (int v = 0; v < kV; ++v) {
      alignas(32) uint8_t lanes[32];
      for (int l = 0; l < 32; ++l) {
        const int col = l % 8, row = 4 * v + l / 8;
        lanes[l] = (col >= j && col <= j + 2 * E && row < kRows) ? 0x00 : 0x80;
      }
      outside[j][v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
  }
  const size_t w = static_cast<size_t>(p.width);
  const int32_t x_hi = p.width - 8 + E;
  for (int32_t y = E; y <= p.height - 1 - E; ++y) {
    const uint8_t* mrow = p.mask + static_cast<size_t>(y) * w;
    // The window's first row at column 0; a pixel's window starts E columns
    // before it (x >= E here, so no address before a plane is formed).
    const size_t top = static_cast<size_t>(y - E) * w;
    const WindowRows rows{p.guide + static_cast<ptrdiff_t>(y - E) * p.guide_step,
                          p.mask + top,
                          p.src + top,
                          static_cast<ptrdiff_t>(w),
                          3 * static_cast<ptrdiff_t>(w),
                          5 * static_cast<ptrdiff_t>(w),
                          p.guide_step,
                          3 * p.guide_step,
                          5 * p.guide_step};
    const uint8_t* centre = p.guide + static_cast<ptrdiff_t>(y) * p.guide_step;
    const size_t row = static_cast<size_t>(y) * w;
    for (int32_t base = 0; base < p.width; base += 64) {
      // Most of a row has no marks: 128 bytes at a time.
      if ((base & 64) == 0 && p.width - base >= 128 && !any_marked128(mrow + base)) {
        base += 64;
        continue;
      }
      uint64_t bits = block_bits(mrow, base, p.width);
      if (base == 0) bits &= ~0ull << E;
      if (base + 63 > x_hi) bits &= bit_range(0, x_hi - base);
      while (bits != 0) {
        const int32_t i = __builtin_ctzll(bits);
        const int32_t x = base + i;
        const Window<E> win = load_window<E>(rows, x);
        refill_window<E, S>(p, row + x, win, centre + x, st, outside[0]);
        bits &= bits - 1;
        // The marked pixels right after it, from the same reads.
        for (int32_t j = 1; j < kPerLoad<E> && i + j < 64 && ((bits >> (i + j)) & 1u) != 0; ++j) {
          refill_window<E, S>(p, row + x + j, win, centre + x + j, st, outside[j]);
          bits &= bits - 1;
        }
      }
    }
  }
}

template <int E>
QELVO_TARGET_AVX2 void jbf_rows_window(const JbfPlanes& a) {
  // Tables of five to eight steps share the form of eight (the steps past
  // the count are never reached).
  switch (a.steps.count) {
    case 0:
    case 1:
      return jbf_rows_lanes<E, 1>(a);
    case 2:
      return jbf_rows_lanes<E, 2>(a);
    case 3:
      return jbf_rows_lanes<E, 3>(a);
    case 4:
      return jbf_rows_lanes<E, 4>(a);
    default:
      return jbf_rows_lanes<E, kMaxSteps>(a);
  }
}

}  // namespace

QELVO_TARGET_AVX2 void jbf_rows_avx2(const JbfPlanes& a) {
  switch (a.e) {
    case 1:
      jbf_rows_window<1>(a);
      break;
    case 2:
      jbf_rows_window<2>(a);
      break;
    default:
      jbf_rows_window<3>(a);
      break;
  }
  refill_border_pixels(a);
}

}  // namespace kernels
}  // namespace qelvo

#endif
