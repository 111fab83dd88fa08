// AVX2 rows of the low-pass and the blend, 32 pixels at a time in 16-bit
// lanes. The horizontal rows multiply-add byte pairs straight from unaligned
// loads: one pair of loads gives the even columns and the odd columns as
// two sets of 16-bit sums, joined again by a shift and an OR. The vertical
// rows interleave the bytes of two rows and add the rounding as a fourth
// "row" of 8s with tap 1. A row shorter than one block of 32 runs per pixel;
// a longer one ends with a block that overlaps the one before it (the rows
// never write what they read), except the blend, which works in place and
// takes its last pixels through a small buffer.

#include "lowpass_blend_forms.h"

#if QELVO_X86_FORMS

#include <immintrin.h>

#include <cstring>
#include <type_traits>

namespace qelvo {
namespace kernels {
namespace lowpass_forms {

namespace {

// Two taps as the byte pair (lo, hi) in every 16-bit lane.
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i tap_pair(uint16_t lo, uint16_t hi) {
  return _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>((lo & 0xFF) | ((hi & 0xFF) << 8))));
}

// Even-column sums e and odd-column sums o to 32 bytes: the low 8 bits of
// (sum + 8) >> 4 each.
// Taps that add up to at most 16 keep every sum at most 16 x 255, so
// (sum + 8) >> 4 is a byte: then a multiply by 2^11 with rounding of the high
// half gives it in one step, and no masking is needed (Byte).
template <bool Byte>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i join_even_odd(__m256i e, __m256i o) {
  if (Byte) {
    const __m256i r = _mm256_set1_epi16(1 << 11);
    return _mm256_or_si256(_mm256_mulhrs_epi16(e, r), _mm256_slli_epi16(_mm256_mulhrs_epi16(o, r), 8));
  }
  const __m256i eight = _mm256_set1_epi16(8);
  const __m256i low = _mm256_set1_epi16(0xFF);
  e = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(e, eight), 4), low);
  o = _mm256_slli_epi16(_mm256_srli_epi16(_mm256_add_epi16(o, eight), 4), 8);
  return _mm256_or_si256(e, o);
}

// Sums that already hold the rounding, in the lane order of the unpacks, to
// 32 bytes in column order.
template <bool Byte>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i pack_rounded(__m256i lo, __m256i hi) {
  if (Byte) return _mm256_packus_epi16(_mm256_srli_epi16(lo, 4), _mm256_srli_epi16(hi, 4));
  const __m256i low = _mm256_set1_epi16(0xFF);
  lo = _mm256_and_si256(_mm256_srli_epi16(lo, 4), low);
  hi = _mm256_and_si256(_mm256_srli_epi16(hi, 4), low);
  return _mm256_packus_epi16(lo, hi);
}

// Whether the taps add up to at most 16 (each already lies in 0 .. 64).
QELVO_ALWAYS_INLINE bool byte_taps(const uint16_t* t, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += t[i];
  return sum <= 16;
}

QELVO_ALWAYS_INLINE uint8_t finish16(uint32_t s) {
  return static_cast<uint8_t>(static_cast<uint16_t>(static_cast<uint16_t>(s) + 8) >> 4);
}

}  // namespace

namespace {

// Taps of the horizontal rows: byte pairs for the even columns (e) and the
// odd ones (o), one per load.
struct HTaps3 {
  __m256i e0, e1, o0, o1;
};
struct HTaps5 {
  __m256i e0, e1, e2, o0, o1, o2;
};

template <bool Byte>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE void hblock3(const uint8_t* src, uint8_t* dst, int32_t x, const HTaps3& k) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x - 1));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 1));
  const __m256i e = _mm256_add_epi16(_mm256_maddubs_epi16(a, k.e0), _mm256_maddubs_epi16(b, k.e1));
  const __m256i o = _mm256_add_epi16(_mm256_maddubs_epi16(a, k.o0), _mm256_maddubs_epi16(b, k.o1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), join_even_odd<Byte>(e, o));
}

template <bool Byte>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE void hblock5(const uint8_t* src, uint8_t* dst, int32_t x, const HTaps5& k) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x - 2));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 2));
  const __m256i e = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(a, k.e0), _mm256_maddubs_epi16(b, k.e1)),
                                     _mm256_maddubs_epi16(c, k.e2));
  const __m256i o = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(a, k.o0), _mm256_maddubs_epi16(b, k.o1)),
                                     _mm256_maddubs_epi16(c, k.o2));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), join_even_odd<Byte>(e, o));
}

// Vertical rows: byte pairs (t0, t1), (t2, t3) and (t_last, 1) against the
// interleaved rows, the last row paired with 8s for the rounding.
template <bool Byte>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE void vblock3(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                                                   uint8_t* dst, int32_t x, __m256i k01, __m256i k2r) {
  const __m256i eight = _mm256_set1_epi8(8);
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + x));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + x));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + x));
  const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), k01),
                                      _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, eight), k2r));
  const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), k01),
                                      _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, eight), k2r));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), pack_rounded<Byte>(lo, hi));
}

template <bool Byte>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE void vblock5(const uint8_t* const* r, uint8_t* dst, int32_t x, __m256i k01,
                                                   __m256i k23, __m256i k4r) {
  const __m256i eight = _mm256_set1_epi8(8);
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[0] + x));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[1] + x));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2] + x));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[3] + x));
  const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[4] + x));
  const __m256i lo =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), k01),
                                        _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, d), k23)),
                       _mm256_maddubs_epi16(_mm256_unpacklo_epi8(e, eight), k4r));
  const __m256i hi =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), k01),
                                        _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, d), k23)),
                       _mm256_maddubs_epi16(_mm256_unpackhi_epi8(e, eight), k4r));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), pack_rounded<Byte>(lo, hi));
}

}  // namespace

// Each row: whole blocks of 32, then, where the row does not end on one, a
// last block ending at the row's end that overlaps the one before it.

QELVO_TARGET_AVX2 void hrow3_avx2(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t) {
  if (xe - xb < 32) {
    for (int32_t x = xb; x < xe; ++x) dst[x] = finish16(t[0] * src[x - 1] + t[1] * src[x] + t[2] * src[x + 1]);
    return;
  }
  const HTaps3 k{tap_pair(t[0], t[1]), tap_pair(t[2], 0), tap_pair(0, t[0]), tap_pair(t[1], t[2])};
  auto run = [&](auto byte) QELVO_TARGET_AVX2 {
    constexpr bool B = decltype(byte)::value;
    int32_t x = xb;
    for (; x + 32 <= xe; x += 32) hblock3<B>(src, dst, x, k);
    if (x < xe) hblock3<B>(src, dst, xe - 32, k);
  };
  if (byte_taps(t, 3)) {
    run(std::true_type{});
  } else {
    run(std::false_type{});
  }
}

QELVO_TARGET_AVX2 void hrow5_avx2(const uint8_t* src, uint8_t* dst, int32_t xb, int32_t xe, const uint16_t* t) {
  if (xe - xb < 32) {
    for (int32_t x = xb; x < xe; ++x)
      dst[x] = finish16(t[0] * src[x - 2] + t[1] * src[x - 1] + t[2] * src[x] + t[3] * src[x + 1] + t[4] * src[x + 2]);
    return;
  }
  const HTaps5 k{tap_pair(t[0], t[1]), tap_pair(t[2], t[3]), tap_pair(t[4], 0),
                 tap_pair(0, t[0]),    tap_pair(t[1], t[2]), tap_pair(t[3], t[4])};
  auto run = [&](auto byte) QELVO_TARGET_AVX2 {
    constexpr bool B = decltype(byte)::value;
    int32_t x = xb;
    for (; x + 32 <= xe; x += 32) hblock5<B>(src, dst, x, k);
    if (x < xe) hblock5<B>(src, dst, xe - 32, k);
  };
  if (byte_taps(t, 5)) {
    run(std::true_type{});
  } else {
    run(std::false_type{});
  }
}

QELVO_TARGET_AVX2 void vrow3_avx2(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t) {
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = rows[1];
  const uint8_t* r2 = rows[2];
  if (w < 32) {
    for (int32_t x = 0; x < w; ++x) dst[x] = finish16(t[0] * r0[x] + t[1] * r1[x] + t[2] * r2[x]);
    return;
  }
  const __m256i k01 = tap_pair(t[0], t[1]), k2r = tap_pair(t[2], 1);
  auto run = [&](auto byte) QELVO_TARGET_AVX2 {
    constexpr bool B = decltype(byte)::value;
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) vblock3<B>(r0, r1, r2, dst, x, k01, k2r);
    if (x < w) vblock3<B>(r0, r1, r2, dst, w - 32, k01, k2r);
  };
  if (byte_taps(t, 3)) {
    run(std::true_type{});
  } else {
    run(std::false_type{});
  }
}

QELVO_TARGET_AVX2 void vrow5_avx2(const uint8_t* const* rows, uint8_t* dst, int32_t w, const uint16_t* t) {
  if (w < 32) {
    for (int32_t x = 0; x < w; ++x)
      dst[x] = finish16(t[0] * rows[0][x] + t[1] * rows[1][x] + t[2] * rows[2][x] + t[3] * rows[3][x] +
                        t[4] * rows[4][x]);
    return;
  }
  const uint8_t* const r[5] = {rows[0], rows[1], rows[2], rows[3], rows[4]};
  const __m256i k01 = tap_pair(t[0], t[1]), k23 = tap_pair(t[2], t[3]), k4r = tap_pair(t[4], 1);
  auto run = [&](auto byte) QELVO_TARGET_AVX2 {
    constexpr bool B = decltype(byte)::value;
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) vblock5<B>(r, dst, x, k01, k23, k4r);
    if (x < w) vblock5<B>(r, dst, w - 32, k01, k23, k4r);
  };
  if (byte_taps(t, 5)) {
    run(std::true_type{});
  } else {
    run(std::false_type{});
  }
}

namespace {

// 32 blended pixels: (ws * s + wd * d) >> 6, which stays below 256 when
// ws + wd = 64.
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i blend32(__m256i s, __m256i d, __m256i k) {
  const __m256i lo = _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(s, d), k), 6);
  const __m256i hi = _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(s, d), k), 6);
  return _mm256_packus_epi16(lo, hi);
}

}  // namespace

QELVO_TARGET_AVX2 void blend_row_avx2(const uint8_t* s, uint8_t* d, int32_t w, uint16_t ws, uint16_t wd) {
  if (w <= 0) return;
  if (wd == 0) {  // alpha 0: the source row itself
    if (s != d) std::memmove(d, s, static_cast<size_t>(w));
    return;
  }
  if (ws == 0) return;  // alpha 64: the destination row as it is
  const __m256i k = tap_pair(ws, wd);
  int32_t x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), blend32(a, b, k));
  }
  if (x < w) {
    // The source row may be the destination row, so both are copied before
    // the destination is written.
    const size_t n = static_cast<size_t>(w - x);
    alignas(32) uint8_t sb[32] = {}, db[32] = {};
    std::memcpy(sb, s + x, n);
    std::memcpy(db, d + x, n);
    _mm256_store_si256(reinterpret_cast<__m256i*>(db),
                       blend32(_mm256_load_si256(reinterpret_cast<const __m256i*>(sb)),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(db)), k));
    std::memcpy(d + x, db, n);
  }
}

namespace {

// The 3-tap low-pass of the refinement chain over a whole plane, row by row
// in bands of columns (lowpass3_plane_neon goes down strips of columns
// instead, which takes fewer instructions but here measured about a third
// slower: every row of a strip starts new cache lines of the source, the
// temporary and the destination); its taps add up to at most 16 (the Byte
// forms above).
struct Taps3 {
  HTaps3 h;
  __m256i v01, v2r;
};

// The 32 bytes from one before c to one before its end, the first repeating
// c's first byte; and from one after c's start, the last repeating its last.
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i shift_in_first(__m256i c) {
  const __m256i up = _mm256_alignr_epi8(c, _mm256_permute2x128_si256(c, c, 0x08), 15);
  return _mm256_or_si256(up, _mm256_and_si256(c, _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)));
}
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i shift_in_last(__m256i c) {
  const __m256i down = _mm256_alignr_epi8(_mm256_permute2x128_si256(c, c, 0x81), c, 1);
  return _mm256_or_si256(down, _mm256_and_si256(c, _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1)));
}

// Horizontal results of the 32 columns at s; Left and Right mark the blocks
// at the ends of the row, whose missing neighbour repeats the edge pixel.
template <bool Left, bool Right>
QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i h3(const uint8_t* s, const HTaps3& k) {
  __m256i a, b;
  if (Left || Right) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    a = Left ? shift_in_first(c) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 1));
    b = Right ? shift_in_last(c) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
  } else {
    a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 1));
    b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
  }
  const __m256i e = _mm256_add_epi16(_mm256_maddubs_epi16(a, k.e0), _mm256_maddubs_epi16(b, k.e1));
  const __m256i o = _mm256_add_epi16(_mm256_maddubs_epi16(a, k.o0), _mm256_maddubs_epi16(b, k.o1));
  return join_even_odd<true>(e, o);
}

QELVO_TARGET_AVX2 QELVO_ALWAYS_INLINE __m256i v3(__m256i a, __m256i b, __m256i c, const Taps3& k) {
  const __m256i eight = _mm256_set1_epi8(8);
  const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), k.v01),
                                      _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, eight), k.v2r));
  const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), k.v01),
                                      _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, eight), k.v2r));
  return pack_rounded<true>(lo, hi);
}

// The plane goes row by row through bands of at most kBand columns, so that
// the source, the temporary and the destination are each read or written
// in order. Each band keeps the horizontal results of its last three rows,
// as bytes, in a ring on the stack, so the temporary is only written; a
// row's vertical results come from the ring.
constexpr size_t kBand = 1024;

// The horizontal results of one row of the band [b0, b1) (at least 32
// columns) of a plane pw wide: into the ring row, at the band's own columns,
// and widened into the temporary row. The band's last block ends at b1 and
// may overlap the one before it.
QELVO_TARGET_AVX2 void band_row_h3(const uint8_t* s, int32_t* t, uint8_t* ring, size_t b0, size_t b1, size_t pw,
                                   const HTaps3& k) {
  auto put = [&](size_t x, __m256i c) QELVO_TARGET_AVX2 {
    uint8_t* const r = ring + (x - b0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), c);
    // Widened from the ring: a byte-to-word widening takes its eight bytes
    // straight from memory.
    for (int i = 0; i < 4; ++i) {
      const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 8 * i));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x + 8 * i), _mm256_cvtepu8_epi32(eight));
    }
  };
  const size_t last = b1 - 32;
  if (last == b0) {
    if (b0 == 0 && b1 == pw) {
      put(b0, h3<true, true>(s + b0, k));
    } else if (b0 == 0) {
      put(b0, h3<true, false>(s + b0, k));
    } else if (b1 == pw) {
      put(b0, h3<false, true>(s + b0, k));
    } else {
      put(b0, h3<false, false>(s + b0, k));
    }
    return;
  }
  put(b0, b0 == 0 ? h3<true, false>(s + b0, k) : h3<false, false>(s + b0, k));
  for (size_t x = b0 + 32; x < last; x += 32) put(x, h3<false, false>(s + x, k));
  put(last, b1 == pw ? h3<false, true>(s + last, k) : h3<false, false>(s + last, k));
}

// The vertical results of one row of a band, n columns, from its ring rows
// above, at and below it.
QELVO_TARGET_AVX2 void band_row_v3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, size_t n,
                                   const Taps3& k) {
  const size_t last = n - 32;
  for (size_t x = 0;; x += 32) {
    if (x > last) x = last;
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), v3(va, vb, vc, k));
    if (x == last) break;
  }
}

// Rows of the band [b0, b1), top to bottom; the first and the last row
// stand in for the missing rows above and below them.
QELVO_TARGET_AVX2 void band3(const uint8_t* src, uint8_t* dst, int32_t* tmp, size_t pw, uint32_t h, size_t b0,
                             size_t b1, const Taps3& k) {
  alignas(32) uint8_t ring[3][kBand];
  const size_t n = b1 - b0;
  band_row_h3(src, tmp, ring[0], b0, b1, pw, k.h);
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* above = ring[(r == 0 ? 0 : r - 1) % 3];
    const uint8_t* here = ring[r % 3];
    const uint8_t* below = here;
    if (r + 1 < h) {
      const size_t next = static_cast<size_t>(r + 1) * pw;
      band_row_h3(src + next, tmp + next, ring[(r + 1) % 3], b0, b1, pw, k.h);
      below = ring[(r + 1) % 3];
    }
    band_row_v3(above, here, below, dst + static_cast<size_t>(r) * pw + b0, n, k);
  }
}

}  // namespace

QELVO_TARGET_AVX2 void lowpass3_plane_avx2(const uint8_t* src, uint8_t* dst, int32_t* tmp, uint32_t w, uint32_t h,
                                           const uint16_t* t) {
  const Taps3 k{{tap_pair(t[0], t[1]), tap_pair(t[2], 0), tap_pair(0, t[0]), tap_pair(t[1], t[2])},
                tap_pair(t[0], t[1]),
                tap_pair(t[2], 1)};
  const size_t pw = w;
  for (size_t b0 = 0; b0 < pw; b0 += kBand) {
    // A last band narrower than a block starts a block before the end and
    // computes again what the band before it wrote.
    const size_t b1 = pw - b0 > kBand ? b0 + kBand : pw;
    band3(src, dst, tmp, pw, h, b1 - b0 < 32 ? pw - 32 : b0, b1, k);
  }
}

}  // namespace lowpass_forms
}  // namespace kernels
}  // namespace qelvo

#endif
