// Separable binomial low-pass through an 8-bit temporary, and blending of
// two 8-bit planes in steps of 1/64.

#include <cstring>

#include "kernel_util.h"
#include "kernels.h"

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

// Vertical pass with taps t[0 .. 2R] at row offsets -R .. R, rows clamped.
template <int R, typename Acc>
void vertical_pass(const uint8_t* in, size_t in_pitch, uint8_t* out, size_t out_pitch, int32_t w, int32_t h,
                   const Acc* t) {
  using Ops = AccOps<Acc>;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* rows[2 * R + 1];
    for (int32_t o = -R; o <= R; ++o) {
      rows[o + R] = in + static_cast<size_t>(clamp_i32(r + o, 0, h - 1)) * in_pitch;
    }
    uint8_t* __restrict dst = out + static_cast<size_t>(r) * out_pitch;
    for (int32_t x = 0; x < w; ++x) {
      Acc s = 0;
      for (int32_t o = 0; o <= 2 * R; ++o) s = static_cast<Acc>(s + Ops::term(t[o], rows[o][x]));
      dst[x] = Ops::finish(s);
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
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* __restrict src = in + static_cast<size_t>(r) * in_pitch;
    uint8_t* __restrict dst = out + static_cast<size_t>(r) * out_pitch;
    auto edge = [&](int32_t x) {
      Acc s = 0;
      for (int32_t o = -R; o <= R; ++o) s = static_cast<Acc>(s + Ops::term(t[o + R], src[clamp_i32(x + o, 0, w - 1)]));
      dst[x] = Ops::finish(s);
    };
    for (int32_t x = 0; x < xb; ++x) edge(x);
    for (int32_t x = xb; x < xe; ++x) {
      Acc s = 0;
      for (int32_t o = -R; o <= R; ++o) s = static_cast<Acc>(s + Ops::term(t[o + R], src[x + o]));
      dst[x] = Ops::finish(s);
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
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* s = source + static_cast<int64_t>(r) * source_step;
    uint8_t* d = dest + static_cast<int64_t>(r) * dest_step;
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t v = static_cast<uint16_t>(ws * s[x] + wd * d[x]);
      d[x] = static_cast<uint8_t>(v >> 6);
    }
  }
}

}  // namespace kernels
}  // namespace qelvo
