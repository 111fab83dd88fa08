// Separable binomial low-pass through an 8-bit temporary, and blending of
// two 8-bit planes in steps of 1/64.

#include <cstring>
#include <type_traits>

#include "kernel_util.h"
#include "kernels.h"
#include "lowpass_blend_forms.h"
#include "simd.h"

namespace qelvo {
namespace kernels {

namespace {

// Accumulators: 16 bits hold every weighted sum when the taps in use are
// non-negative and add up to at most 256 (256 x 255 + 8 < 65536), which the
// kernels of the engine do; any other taps are summed in 64 bits. Either way
// the stored byte is the low 8 bits of (sum + 8) >> 4.
template <typename Acc>
struct AccOps;

template <>
struct AccOps<uint16_t> {
  static uint16_t term(uint16_t t, uint8_t v) { return static_cast<uint16_t>(t * v); }
  static uint8_t finish(uint16_t s) { return static_cast<uint8_t>(static_cast<uint16_t>(s + 8) >> 4); }
};

template <>
struct AccOps<int64_t> {
  static int64_t term(int64_t t, uint8_t v) { return t * v; }
  static uint8_t finish(int64_t s) {
    const int64_t r = s + 8;
    const int64_t q = r >= 0 ? (r >> 4) : ~((~r) >> 4);
    return static_cast<uint8_t>(static_cast<uint64_t>(q));
  }
};

// Rows of the 16-bit passes, for the kernel rows of the engine (3 or 5
// non-negative taps adding up to at most 256), in loops the compiler
// vectorises in 16-bit lanes.
template <int R>
QELVO_ALWAYS_INLINE void vrow16_body(const uint8_t* const* rows, uint8_t* __restrict dst, int32_t w,
                                     const uint16_t* t) {
  const uint8_t* __restrict r0 = rows[0];
  const uint8_t* __restrict r1 = rows[1];
  const uint8_t* __restrict r2 = rows[2];
  const uint8_t* __restrict r3 = rows[R == 2 ? 3 : 2];
  const uint8_t* __restrict r4 = rows[R == 2 ? 4 : 2];
  const uint16_t t0 = t[0], t1 = t[1], t2 = t[2], t3 = R == 2 ? t[3] : 0, t4 = R == 2 ? t[4] : 0;
  for (int32_t x = 0; x < w; ++x) {
    uint16_t s = static_cast<uint16_t>(t0 * r0[x] + t1 * r1[x] + t2 * r2[x]);
    if (R == 2) s = static_cast<uint16_t>(s + t3 * r3[x] + t4 * r4[x]);
    dst[x] = static_cast<uint8_t>(static_cast<uint16_t>(s + 8) >> 4);
  }
}

template <int R>
QELVO_ALWAYS_INLINE void hrow16_body(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t xb, int32_t xe,
                                     const uint16_t* t) {
  const uint16_t t0 = t[0], t1 = t[1], t2 = t[2], t3 = R == 2 ? t[3] : 0, t4 = R == 2 ? t[4] : 0;
  for (int32_t x = xb; x < xe; ++x) {
    uint16_t s;
    if (R == 2) {
      s = static_cast<uint16_t>(t0 * src[x - 2] + t1 * src[x - 1] + t2 * src[x] + t3 * src[x + 1] + t4 * src[x + 2]);
    } else {
      s = static_cast<uint16_t>(t0 * src[x - 1] + t1 * src[x] + t2 * src[x + 1]);
    }
    dst[x] = static_cast<uint8_t>(static_cast<uint16_t>(s + 8) >> 4);
  }
}

QELVO_ALWAYS_INLINE void vrow16_3_body(const uint8_t* const* rows, uint8_t* __restrict dst, int32_t w,
                                       const uint16_t* t) {
  vrow16_body<1>(rows, dst, w, t);
}
QELVO_ALWAYS_INLINE void vrow16_5_body(const uint8_t* const* rows, uint8_t* __restrict dst, int32_t w,
                                       const uint16_t* t) {
  vrow16_body<2>(rows, dst, w, t);
}
QELVO_ALWAYS_INLINE void hrow16_3_body(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t xb,
                                       int32_t xe, const uint16_t* t) {
  hrow16_body<1>(src, dst, xb, xe, t);
}
QELVO_ALWAYS_INLINE void hrow16_5_body(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t xb,
                                       int32_t xe, const uint16_t* t) {
  hrow16_body<2>(src, dst, xb, xe, t);
}

QELVO_ROW_FORMS(void, vrow16_3, (const uint8_t* const* rows, uint8_t* __restrict dst, int32_t w, const uint16_t* t),
               (rows, dst, w, t))
QELVO_ROW_FORMS(void, vrow16_5, (const uint8_t* const* rows, uint8_t* __restrict dst, int32_t w, const uint16_t* t),
               (rows, dst, w, t))
QELVO_ROW_FORMS(void, hrow16_3,
               (const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t xb, int32_t xe, const uint16_t* t),
               (src, dst, xb, xe, t))
QELVO_ROW_FORMS(void, hrow16_5,
               (const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t xb, int32_t xe, const uint16_t* t),
               (src, dst, xb, xe, t))

// The same rows for taps that each lie in 0 .. 64 (see
// lowpass_blend_forms.h), with the hand-written forms where the compiler's
// vectorisation of the loops above falls short.
#if QELVO_X86_FORMS
#define QELVO_LP_AVX2(name) lowpass_forms::name##_avx2
#else
#define QELVO_LP_AVX2(name) nullptr
#endif
#if QELVO_NEON_FORMS
#define QELVO_LP_NEON(name) lowpass_forms::name##_neon
#else
#define QELVO_LP_NEON(name) nullptr
#endif
// The AVX-512 level takes the AVX2 rows.
const RowForms<decltype(&vrow16_3_baseline)> vrow3_small_forms{vrow16_3_baseline, QELVO_LP_NEON(vrow3),
                                                               QELVO_LP_AVX2(vrow3)};
const RowForms<decltype(&vrow16_5_baseline)> vrow5_small_forms{vrow16_5_baseline, QELVO_LP_NEON(vrow5),
                                                               QELVO_LP_AVX2(vrow5)};
const RowForms<decltype(&hrow16_3_baseline)> hrow3_small_forms{hrow16_3_baseline, QELVO_LP_NEON(hrow3),
                                                               QELVO_LP_AVX2(hrow3)};
const RowForms<decltype(&hrow16_5_baseline)> hrow5_small_forms{hrow16_5_baseline, QELVO_LP_NEON(hrow5),
                                                               QELVO_LP_AVX2(hrow5)};

template <typename Acc>
bool small_taps(const Acc* t, int n) {
  if constexpr (!std::is_same<Acc, uint16_t>::value) {
    return false;
  } else {
    for (int i = 0; i < n; ++i) {
      if (t[i] > 64) return false;
    }
    return true;
  }
}

// Vertical pass with taps t[0 .. 2R] at row offsets -R .. R, rows clamped.
template <int R, typename Acc>
void vertical_pass(const uint8_t* in, size_t in_pitch, uint8_t* out, size_t out_pitch, int32_t w, int32_t h,
                   const Acc* t) {
  using Ops = AccOps<Acc>;
  const bool small = small_taps(t, 2 * R + 1);
  const auto vrow16_3 = pick_form(small ? vrow3_small_forms : vrow16_3_forms);
  const auto vrow16_5 = pick_form(small ? vrow5_small_forms : vrow16_5_forms);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* rows[2 * R + 1];
    for (int32_t o = -R; o <= R; ++o) {
      rows[o + R] = in + static_cast<size_t>(clamp_i32(r + o, 0, h - 1)) * in_pitch;
    }
    uint8_t* dst = out + static_cast<size_t>(r) * out_pitch;
    if constexpr (std::is_same<Acc, uint16_t>::value && R == 1) {
      vrow16_3(rows, dst, w, t);
    } else if constexpr (std::is_same<Acc, uint16_t>::value && R == 2) {
      vrow16_5(rows, dst, w, t);
    } else {
      for (int32_t x = 0; x < w; ++x) {
        Acc s = 0;
        for (int32_t o = 0; o <= 2 * R; ++o) s = static_cast<Acc>(s + Ops::term(t[o], rows[o][x]));
        dst[x] = Ops::finish(s);
      }
    }
  }
}

// Horizontal pass with taps t[0 .. 2R] at column offsets -R .. R, columns
// clamped; the columns that need no clamp run as a plain loop.
template <int R, typename Acc>
void horizontal_pass(const uint8_t* in, size_t in_pitch, uint8_t* out, size_t out_pitch, int32_t w, int32_t h,
                     const Acc* t) {
  using Ops = AccOps<Acc>;
  const int32_t xb = R < w ? R : w;
  const int32_t xe = w - R > xb ? w - R : xb;
  const bool small = small_taps(t, 2 * R + 1);
  const auto hrow16_3 = pick_form(small ? hrow3_small_forms : hrow16_3_forms);
  const auto hrow16_5 = pick_form(small ? hrow5_small_forms : hrow16_5_forms);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* src = in + static_cast<size_t>(r) * in_pitch;
    uint8_t* dst = out + static_cast<size_t>(r) * out_pitch;
    auto edge = [&](int32_t x) {
      Acc s = 0;
      for (int32_t o = -R; o <= R; ++o) s = static_cast<Acc>(s + Ops::term(t[o + R], src[clamp_i32(x + o, 0, w - 1)]));
      dst[x] = Ops::finish(s);
    };
    for (int32_t x = 0; x < xb; ++x) edge(x);
    if constexpr (std::is_same<Acc, uint16_t>::value && R == 1) {
      hrow16_3(src, dst, xb, xe, t);
    } else if constexpr (std::is_same<Acc, uint16_t>::value && R == 2) {
      hrow16_5(src, dst, xb, xe, t);
    } else {
      for (int32_t x = xb; x < xe; ++x) {
        Acc s = 0;
        for (int32_t o = -R; o <= R; ++o) s = static_cast<Acc>(s + Ops::term(t[o + R], src[x + o]));
        dst[x] = Ops::finish(s);
      }
    }
    for (int32_t x = xe; x < w; ++x) edge(x);
  }
}

template <typename Acc>
void run_lowpass(uint8_t* img, uint8_t* tmp, const int32_t k[5], int32_t tap, int32_t w, int32_t h,
                 size_t read_pitch, size_t write_pitch) {
  const size_t pw = static_cast<size_t>(w);
  if (tap == 1) {
    const Acc t[3] = {static_cast<Acc>(k[1]), static_cast<Acc>(k[2]), static_cast<Acc>(k[3])};
    horizontal_pass<1, Acc>(img, pw, tmp, write_pitch, w, h, t);
    vertical_pass<1, Acc>(tmp, read_pitch, img, pw, w, h, t);
  } else if (tap == 2) {
    const Acc t[5] = {static_cast<Acc>(k[0]), static_cast<Acc>(k[1]), static_cast<Acc>(k[2]),
                      static_cast<Acc>(k[3]), static_cast<Acc>(k[4])};
    vertical_pass<2, Acc>(img, pw, tmp, pw, w, h, t);
    horizontal_pass<2, Acc>(tmp, pw, img, pw, w, h, t);
  } else {  // tap 0: the centre tap alone
    const Acc t[1] = {static_cast<Acc>(k[2])};
    vertical_pass<0, Acc>(img, pw, tmp, pw, w, h, t);
    horizontal_pass<0, Acc>(tmp, pw, img, pw, w, h, t);
  }
}

// A source row equal to the destination row blends a row with itself, so
// the pointers are not marked restrict.
QELVO_ALWAYS_INLINE void blend_row_body(const uint8_t* s, uint8_t* d, int32_t w, uint16_t ws, uint16_t wd) {
  for (int32_t x = 0; x < w; ++x) {
    const uint16_t v = static_cast<uint16_t>(ws * s[x] + wd * d[x]);
    d[x] = static_cast<uint8_t>(v >> 6);
  }
}

QELVO_ROW_FORMS(void, blend_row, (const uint8_t* s, uint8_t* d, int32_t w, uint16_t ws, uint16_t wd),
               (s, d, w, ws, wd))

// Weights with ws + wd = 64, alpha in 0 .. 64.
const RowForms<decltype(&blend_row_baseline)> blend_row_unit_forms{blend_row_baseline, QELVO_LP_NEON(blend_row),
                                                                   QELVO_LP_AVX2(blend_row)};

// Bytes to 32-bit values, for the 3-tap low-pass's temporary.
QELVO_ALWAYS_INLINE void widen_row_body(const uint8_t* __restrict src, int32_t* __restrict dst, int32_t n) {
  for (int32_t x = 0; x < n; ++x) dst[x] = src[x];
}

QELVO_ROW_FORMS(void, widen_row, (const uint8_t* __restrict src, int32_t* __restrict dst, int32_t n), (src, dst, n))

// The 3-tap low-pass for taps that are non-negative and add up to at most
// 16, by row functions: the two passes run together over bands of columns;
// each band keeps its last three horizontal rows as bytes in a small ring on
// the stack, which the vertical pass reads, so the temporary is only written.
void lowpass3_banded(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t* __restrict tmp, uint32_t w,
                     uint32_t h, const uint16_t* t) {
  auto tap3 = [t](uint16_t l, uint16_t c, uint16_t r) {
    return static_cast<uint16_t>(static_cast<uint16_t>(t[0] * l + t[1] * c + t[2] * r + 8u) >> 4);
  };
  const auto hrow = pick_form(hrow3_small_forms);
  const auto vrow = pick_form(vrow3_small_forms);
  const auto widen = pick_form(widen_row_forms);
  const int32_t width = static_cast<int32_t>(w);
  constexpr int32_t kBand = 1024;
  uint8_t ring[3][kBand];
  for (int32_t x0 = 0; x0 < width; x0 += kBand) {
    const int32_t n = width - x0 < kBand ? width - x0 : kBand;
    const int32_t xb = x0 > 1 ? x0 : 1;                             // first column with both neighbours
    const int32_t xe = x0 + n < width - 1 ? x0 + n : width - 1;     // past the last one
    // Horizontal results of row r, columns x0 .. x0 + n - 1, into the ring and
    // the temporary.
    auto horizontal = [&](uint32_t r) {
      const uint8_t* s = src + static_cast<size_t>(r) * w;
      uint8_t* out = ring[r % 3];
      if (x0 == 0) out[0] = static_cast<uint8_t>(tap3(s[0], s[0], s[width > 1 ? 1 : 0]));
      if (xb < xe) hrow(s + x0, out, xb - x0, xe - x0, t);
      if (width > 1 && x0 + n == width) out[n - 1] = static_cast<uint8_t>(tap3(s[w - 2], s[w - 1], s[w - 1]));
      widen(out, tmp + static_cast<size_t>(r) * w + x0, n);
    };
    horizontal(0);
    for (uint32_t r = 0; r < h; ++r) {
      if (r + 1 < h) horizontal(r + 1);
      const uint8_t* rows[3] = {ring[(r == 0 ? 0 : r - 1) % 3], ring[r % 3], ring[(r + 1 < h ? r + 1 : r) % 3]};
      vrow(rows, dst + static_cast<size_t>(r) * w + x0, n, t);
    }
  }
}

// Plane forms of the same for rows of at least 32 pixels.
const RowForms<decltype(&lowpass3_banded)> lowpass3_plane_forms{lowpass3_banded, QELVO_LP_NEON(lowpass3_plane),
                                                                QELVO_LP_AVX2(lowpass3_plane)};

}  // namespace

int64_t lowpass_2d_temp_bytes(int32_t tap, int32_t width, int32_t height, int32_t tmp_read_pitch,
                              int32_t tmp_write_pitch) {
  if (width < 1 || height < 1) return 0;
  if (tap != 1 || height == 1) return static_cast<int64_t>(width) * height;
  if (tmp_read_pitch < width || tmp_write_pitch < width) return -1;
  const int64_t pitch = tmp_read_pitch > tmp_write_pitch ? tmp_read_pitch : tmp_write_pitch;
  return static_cast<int64_t>(height - 1) * pitch + width;
}

void lowpass_2d(uint8_t* img, uint8_t* tmp, const int32_t k[5], int32_t tap, int32_t width, int32_t height,
                int32_t tmp_read_pitch, int32_t tmp_write_pitch) {
  if (width < 1 || height < 1 || tap >= 3) return;
  if (lowpass_2d_temp_bytes(tap, width, height, tmp_read_pitch, tmp_write_pitch) < 0) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (tap < 0) {
    // No taps: every pass value is (0 + 8) >> 4 = 0.
    std::memset(tmp, 0, n);
    std::memset(img, 0, n);
    return;
  }
  const int32_t first = tap == 2 ? 0 : (tap == 1 ? 1 : 2);
  const int32_t last = 4 - first;
  bool narrow = true;
  int64_t sum = 0;
  for (int32_t i = first; i <= last; ++i) {
    if (k[i] < 0) narrow = false;
    sum += k[i];
  }
  if (sum > 256) narrow = false;
  const size_t rp = static_cast<size_t>(tmp_read_pitch > 0 ? tmp_read_pitch : 0);
  const size_t wp = static_cast<size_t>(tmp_write_pitch > 0 ? tmp_write_pitch : 0);
  if (narrow) {
    run_lowpass<uint16_t>(img, tmp, k, tap, width, height, rp, wp);
  } else {
    run_lowpass<int64_t>(img, tmp, k, tap, width, height, rp, wp);
  }
}

void alpha_blend(const uint8_t* source, int32_t source_step, uint8_t* dest, int32_t dest_step, int32_t width,
                 int32_t height, int32_t alpha) {
  if (!rows_fit(width, height, source_step) || !rows_fit(width, height, dest_step)) return;
  // Bits 6 to 13 of the 32-bit sum depend only on the sum modulo 2^16, so
  // 16-bit lanes with the weights taken modulo 2^16 give the exact byte for
  // every alpha (0 .. 64 never wraps at all).
  const uint16_t ws = static_cast<uint16_t>(64u - static_cast<uint32_t>(alpha));
  const uint16_t wd = static_cast<uint16_t>(static_cast<uint32_t>(alpha));
  const auto blend_row = pick_form(alpha >= 0 && alpha <= 64 ? blend_row_unit_forms : blend_row_forms);
  for (int32_t r = 0; r < height; ++r) {
    blend_row(source + static_cast<int64_t>(r) * source_step, dest + static_cast<int64_t>(r) * dest_step, width, ws,
              wd);
  }
}

const int32_t kLowpass3TapKernels[5][3] = {{1, 14, 1}, {2, 12, 2}, {3, 10, 3}, {4, 8, 4}, {5, 6, 5}};

// Separable 3-tap low-pass of src into dst (both w x h, pitch w), the
// horizontal results kept as int32 in tmp. Borders repeat the edge pixel.
// The taps sum to 16, so every weighted sum of bytes (or of horizontal
// results, which are bytes again) plus the rounding stays below 2^12: the
// sums are formed in 16 bits, which gives the same values and lets the
// loops run in 16-bit vector lanes.
void lowpass_3tap(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t* __restrict tmp, uint32_t w,
                  uint32_t h, const int32_t kern[3]) {
  const uint16_t k0 = static_cast<uint16_t>(kern[0]);
  const uint16_t k1 = static_cast<uint16_t>(kern[1]);
  const uint16_t k2 = static_cast<uint16_t>(kern[2]);
  auto tap3 = [k0, k1, k2](uint16_t l, uint16_t c, uint16_t r) {
    return static_cast<uint16_t>(static_cast<uint16_t>(k0 * l + k1 * c + k2 * r + 8u) >> 4);
  };
  const bool bytes = kern[0] >= 0 && kern[1] >= 0 && kern[2] >= 0 &&
                     static_cast<int64_t>(kern[0]) + kern[1] + kern[2] <= 16 && w <= 0x7FFFFFFFu;
  if (!bytes) {
    // Other taps: horizontal results beyond a byte, kept whole.
    for (uint32_t r = 0; r < h; ++r) {
      const uint8_t* s = src + static_cast<size_t>(r) * w;
      int32_t* t = tmp + static_cast<size_t>(r) * w;
      if (w == 1) {
        t[0] = tap3(s[0], s[0], s[0]);
        continue;
      }
      t[0] = tap3(s[0], s[0], s[1]);
      for (uint32_t x = 1; x + 1 < w; ++x) t[x] = tap3(s[x - 1], s[x], s[x + 1]);
      t[w - 1] = tap3(s[w - 2], s[w - 1], s[w - 1]);
    }
    for (uint32_t r = 0; r < h; ++r) {
      const int32_t* up = tmp + static_cast<size_t>(r == 0 ? 0 : r - 1) * w;
      const int32_t* mid = tmp + static_cast<size_t>(r) * w;
      const int32_t* dn = tmp + static_cast<size_t>(r + 1 < h ? r + 1 : r) * w;
      uint8_t* d = dst + static_cast<size_t>(r) * w;
      for (uint32_t x = 0; x < w; ++x) {
        d[x] = static_cast<uint8_t>(
            tap3(static_cast<uint16_t>(up[x]), static_cast<uint16_t>(mid[x]), static_cast<uint16_t>(dn[x])));
      }
    }
    return;
  }
  if (w == 0 || h == 0) return;
  const uint16_t t[3] = {k0, k1, k2};
  const auto plane = w >= 32 ? pick_form(lowpass3_plane_forms) : lowpass3_banded;
  plane(src, dst, tmp, w, h, t);
}

}  // namespace kernels
}  // namespace qelvo
