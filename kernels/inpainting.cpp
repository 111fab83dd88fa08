// Foreground inpainting: marked pixels at a foreground edge get new blur
// values drawn from their unmarked neighbours.

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "kernel_util.h"
#include "kernels.h"
#include "numeric.h"
#include "simd.h"

namespace qelvo {
namespace kernels {

namespace {

// Number of offsets t in [lo, hi] whose coordinate, clamped to [0, n - 1],
// is r: windows reaching past a border count the border sample once for
// every offset that lands on it. Visiting each distinct sample once with
// this count gives the same sums as visiting every offset, at a cost bounded
// by the map whatever the window size.
inline uint64_t clamp_count(int64_t lo, int64_t hi, int64_t r, int64_t n) {
  const int64_t a = (r == 0) ? lo : (r > lo ? r : lo);
  const int64_t b = (r == n - 1) ? hi : (r < hi ? r : hi);
  return b >= a ? static_cast<uint64_t>(b - a + 1) : 0u;
}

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

// The row pass of the box mean, then the column pass with one running sum
// per column; the additions happen in the same order as with one column at
// a time.
void box_filter_with(const float* src, float* dst, int32_t width, int32_t height, int32_t r,
                     std::vector<float>& rows, std::vector<float>& acc) {
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(height);
  rows.assign(n, 0.0f);
  acc.assign(w, 0.0f);
  for (int32_t y = 0; y < height; ++y) {
    const float* s = src + static_cast<size_t>(y) * w;
    float* t = rows.data() + static_cast<size_t>(y) * w;
    float run = 0.0f;
    for (int32_t x = 0; x < width; ++x) {
      run += s[x];
      if (x >= r) run -= s[x - r];
      t[x] = run;
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const float* t = rows.data() + static_cast<size_t>(y) * w;
    const float* old = y >= r ? rows.data() + static_cast<size_t>(y - r) * w : nullptr;
    const int64_t cy = y + 1 < r ? y + 1 : r;
    float* d = dst + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < width; ++x) {
      acc[x] += t[x];
      if (old) acc[x] -= old[x];
      const int64_t cx = x + 1 < r ? x + 1 : r;
      d[x] = acc[x] / static_cast<float>(cy * cx);
    }
  }
}

// ---- joint-bilateral refill ----
//
// Only marked pixels do window work. The range table is usually a short
// staircase (the frame's table falls from 3 to 0 in three steps), and then
// a weight is its first entry plus the rises of the steps the guide
// difference has reached, all modulo 2^16 like the sums: that needs no
// table lookup, so the window of a pixel away from the borders is weighed
// in vector lanes, several window rows of 8 or 16 columns per vector. The
// sums are the same modulo 2^16 in whatever order the terms are added.
// Other tables, border pixels and windows wider than 15 columns take the
// per-sample form.

constexpr int32_t kMaxSteps = 8;

struct RangeSteps {
  uint16_t base;  // entry 0
  int32_t count;  // number of steps, -1 when there are more than kMaxSteps
  uint16_t at[kMaxSteps];
  uint16_t rise[kMaxSteps];  // entry at[i] minus the entry before it, modulo 2^16
};

RangeSteps range_steps(const uint16_t lut[256]) {
  RangeSteps s{};
  s.base = lut[0];
  for (int32_t d = 1; d < 256; ++d) {
    if (lut[d] == lut[d - 1]) continue;
    if (s.count == kMaxSteps) {
      s.count = -1;
      break;
    }
    s.at[s.count] = static_cast<uint16_t>(d);
    s.rise[s.count] = static_cast<uint16_t>(lut[d] - lut[d - 1]);
    ++s.count;
  }
  return s;
}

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
  const uint32_t q = static_cast<uint32_t>(sum16) / total16;
  a.dst[o] = static_cast<uint8_t>(q > 255u ? 255u : q);
}

// One marked pixel, sample by sample.
QELVO_ALWAYS_INLINE void refill_samples(const JbfPlanes& a, int32_t y, int32_t x, const Span& rs, bool rows_inside) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t c = a.guide[static_cast<int64_t>(y) * a.guide_step + x];
  const Span cs = window_span(x, a.e, a.width);
  // Both sums wrap at 16 bits; counting a repeated border sample k times
  // adds k times its terms, the same modulo 2^16.
  uint32_t sum = 0, total = 0;
  if (rows_inside && cs.lo >= 0 && cs.hi <= a.width - 1) {
    // The whole window lies inside the map: every sample counts once.
    for (int64_t r = rs.first; r <= rs.last; ++r) {
      const uint8_t* m = a.mask + static_cast<size_t>(r) * w;
      const uint8_t* s = a.src + static_cast<size_t>(r) * w;
      const uint8_t* g = a.guide + r * a.guide_step;
      for (int64_t q = cs.first; q <= cs.last; ++q) {
        const uint32_t keep = (m[q] & 1u) ^ 1u;
        const uint32_t wgt = keep * a.lut[abs_u32(static_cast<int32_t>(g[q]) - c)];
        sum += wgt * s[q];
        total += wgt;
      }
    }
  } else {
    for (int64_t r = rs.first; r <= rs.last; ++r) {
      const uint32_t mr = static_cast<uint32_t>(clamp_count(rs.lo, rs.hi, r, a.height));
      const uint8_t* m = a.mask + static_cast<size_t>(r) * w;
      const uint8_t* s = a.src + static_cast<size_t>(r) * w;
      const uint8_t* g = a.guide + r * a.guide_step;
      for (int64_t q = cs.first; q <= cs.last; ++q) {
        const uint32_t keep = (m[q] & 1u) ^ 1u;
        const uint32_t k = keep * mr * static_cast<uint32_t>(clamp_count(cs.lo, cs.hi, q, a.width));
        const uint32_t wgt = k * a.lut[abs_u32(static_cast<int32_t>(g[q]) - c)];
        sum += wgt * s[q];
        total += wgt;
      }
    }
  }
  store_refill(a, static_cast<size_t>(y) * w + x, sum, total);
}

// 32 lanes of 16 bits: 32 / L window rows of L columns each.
typedef uint16_t Lanes16 __attribute__((vector_size(64)));
typedef uint16_t Half16 __attribute__((vector_size(32)));
typedef uint16_t Quarter16 __attribute__((vector_size(16)));
typedef uint8_t Lanes8 __attribute__((vector_size(32)));
typedef uint64_t Words __attribute__((vector_size(32)));

// L bytes of each of the window rows first .. first + 32 / L - 1 from
// column p on; rows past last (outside the window, their lanes are masked)
// read row last again.
template <int L>
QELVO_ALWAYS_INLINE void load_rows(Lanes16& out, const uint8_t* p, ptrdiff_t step, int32_t first, int32_t last) {
  constexpr int32_t kRows = 32 / L, kWordsPerRow = L / 8;
  uint64_t q[4];
  for (int32_t j = 0; j < kRows; ++j) {
    const int32_t r = first + j <= last ? first + j : last;
    const uint8_t* row = p + static_cast<ptrdiff_t>(r) * step;
    for (int32_t h = 0; h < kWordsPerRow; ++h) std::memcpy(&q[j * kWordsPerRow + h], row + 8 * h, 8);
  }
  const Words words = {q[0], q[1], q[2], q[3]};
  Lanes8 bytes;
  std::memcpy(&bytes, &words, sizeof bytes);
  out = __builtin_convertvector(bytes, Lanes16);
}

QELVO_ALWAYS_INLINE uint16_t lane_sum(const Lanes16& v) {
  Half16 lo, hi;
  std::memcpy(&lo, &v, sizeof lo);
  std::memcpy(&hi, reinterpret_cast<const unsigned char*>(&v) + sizeof lo, sizeof hi);
  lo += hi;
  Quarter16 a, b;
  std::memcpy(&a, &lo, sizeof a);
  std::memcpy(&b, reinterpret_cast<const unsigned char*>(&lo) + sizeof a, sizeof b);
  a += b;
  uint16_t l[8];
  std::memcpy(l, &a, sizeof l);
  return static_cast<uint16_t>(l[0] + l[1] + l[2] + l[3] + l[4] + l[5] + l[6] + l[7]);
}

// One marked pixel whose window lies inside the map, with at least L
// readable columns from its first one, under a staircase table.
template <int L>
QELVO_ALWAYS_INLINE void refill_lanes(const JbfPlanes& a, const Lanes16* valid, int32_t nvec, int32_t y,
                                      int32_t x) {
  constexpr int32_t kRows = 32 / L;
  const ptrdiff_t w = a.width;
  const int32_t e = static_cast<int32_t>(a.e);
  const int32_t col = x - e, last = y + e;
  const Lanes16 zero = {};
  const Lanes16 cv = zero + static_cast<uint16_t>(a.guide[static_cast<int64_t>(y) * a.guide_step + x]);
  const Lanes16 one = zero + static_cast<uint16_t>(1);
  Lanes16 sum = zero, total = zero;
  for (int32_t v = 0; v < nvec; ++v) {
    const int32_t first = y - e + v * kRows;
    Lanes16 g, m, s;
    load_rows<L>(g, a.guide + col, a.guide_step, first, last);
    load_rows<L>(m, a.mask + col, w, first, last);
    load_rows<L>(s, a.src + col, w, first, last);
    const Lanes16 d = g > cv ? g - cv : cv - g;
    Lanes16 wgt = zero + a.steps.base;
    for (int32_t i = 0; i < a.steps.count; ++i) {
      wgt += reinterpret_cast<Lanes16>(d >= (zero + a.steps.at[i])) & a.steps.rise[i];
    }
    wgt &= reinterpret_cast<Lanes16>((m & one) == zero) & valid[v];
    sum += wgt * s;
    total += wgt;
  }
  store_refill(a, static_cast<size_t>(y) * static_cast<size_t>(a.width) + x, lane_sum(sum), lane_sum(total));
}

// Lane masks of the window's rows and columns, one per vector.
template <int L>
QELVO_ALWAYS_INLINE int32_t window_lanes(Lanes16* valid, int32_t e) {
  constexpr int32_t kRows = 32 / L;
  const int32_t n = 2 * e + 1;
  const int32_t nvec = (n + kRows - 1) / kRows;
  for (int32_t v = 0; v < nvec; ++v) {
    uint16_t lanes[32];
    for (int32_t l = 0; l < 32; ++l) {
      const int32_t row = v * kRows + l / L, column = l % L;
      lanes[l] = row < n && column < n ? 0xFFFFu : 0u;
    }
    std::memcpy(&valid[v], lanes, sizeof lanes);
  }
  return nvec;
}

// Calls f(x) for each x < n whose mask byte has bit 0 set, left to right,
// 64 mask bytes at a time.
template <typename F>
QELVO_ALWAYS_INLINE void for_each_marked(const uint8_t* mrow, int32_t n, F&& f) {
  for (int32_t x0 = 0; x0 < n; x0 += 64) {
    const int32_t nb = n - x0 < 64 ? n - x0 : 64;
    uint64_t bits = 0;
    int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Bit 0 of eight bytes packed into eight bits by one multiplication
    // (the partial products never overlap).
    for (; nb - i >= 8; i += 8) {
      uint64_t word;
      std::memcpy(&word, mrow + x0 + i, 8);
      word &= 0x0101010101010101ull;
      if (word != 0) bits |= ((word * 0x0102040810204080ull) >> 56) << i;
    }
#endif
    for (; i < nb; ++i) bits |= static_cast<uint64_t>(mrow[x0 + i] & 1u) << i;
    while (bits != 0) {
      f(x0 + __builtin_ctzll(bits));
      bits &= bits - 1;
    }
  }
}

template <int L>
QELVO_ALWAYS_INLINE void jbf_rows(const JbfPlanes& a) {
  const size_t w = static_cast<size_t>(a.width);
  const int32_t e = static_cast<int32_t>(a.e);
  Lanes16 valid[16 / (32 / L) + 1];
  const int32_t nvec = window_lanes<L>(valid, e);
  const bool stairs = a.steps.count >= 0;
  // Columns whose window and L-column reads stay inside the row.
  const int32_t x_lo = e, x_hi = a.width - L + e;  // inclusive
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* mrow = a.mask + static_cast<size_t>(y) * w;
    const Span rs = window_span(y, a.e, a.height);
    const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
    const bool lanes_ok = stairs && rows_inside;
    for_each_marked(mrow, a.width, [&](int32_t x) {
      if (lanes_ok && x >= x_lo && x <= x_hi) {
        refill_lanes<L>(a, valid, nvec, y, x);
      } else {
        refill_samples(a, y, x, rs, rows_inside);
      }
    });
  }
}

QELVO_ALWAYS_INLINE void jbf_refill_body(const JbfPlanes& a) {
  if (a.e <= 3) {
    jbf_rows<8>(a);
  } else if (a.e <= 7) {
    jbf_rows<16>(a);
  } else {
    const size_t w = static_cast<size_t>(a.width);
    for (int32_t y = 0; y < a.height; ++y) {
      const uint8_t* mrow = a.mask + static_cast<size_t>(y) * w;
      const Span rs = window_span(y, a.e, a.height);
      const bool rows_inside = rs.lo >= 0 && rs.hi <= a.height - 1;
      for_each_marked(mrow, a.width, [&](int32_t x) { refill_samples(a, y, x, rs, rows_inside); });
    }
  }
}

QELVO_DISPATCH(void, jbf_refill, (const JbfPlanes& a), (a))

}  // namespace

void inpaint_joint_bilateral(const uint8_t* src, uint8_t* dst, const uint8_t* mask, const uint8_t* guide,
                             int32_t width, int32_t height, ptrdiff_t guide_step, int32_t size,
                             const uint16_t range_lut[256]) {
  if (height < 1 || width < 1) return;
  const size_t w = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * w, src + static_cast<size_t>(y) * w, w);
  }
  if (size < -1) return;
  const int64_t e = size / 2;
  if (e == 0) return;  // the window is the marked pixel alone
  JbfPlanes a{src, dst, mask, guide, width, height, guide_step, e, range_lut, range_steps(range_lut)};
  jbf_refill(a);
}

void inpaint_median(uint8_t* blur, const float* alpha, int32_t width, int32_t height, int32_t size) {
  if (width < 1 || height < 1 || size < -1) return;
  const int64_t t = size / 2;
  const size_t w = static_cast<size_t>(width);
  const size_t n = w * static_cast<size_t>(height);
  std::vector<uint8_t> out;
  try {
    out.assign(blur, blur + n);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    const Span rs = window_span(y, t, height);
    for (int32_t x = 0; x < width; ++x) {
      const size_t o = static_cast<size_t>(y) * w + x;
      const float a = alpha[o];
      if (!(a > 0.0f)) continue;
      const Span cs = window_span(x, t, width);
      // The collected samples as a histogram of bytes with their counts.
      uint64_t hist[256] = {};
      uint64_t count = 0;
      for (int64_t r = rs.first; r <= rs.last; ++r) {
        const uint64_t mr = clamp_count(rs.lo, rs.hi, r, height);
        const float* arow = alpha + static_cast<size_t>(r) * w;
        const uint8_t* brow = blur + static_cast<size_t>(r) * w;
        for (int64_t q = cs.first; q <= cs.last; ++q) {
          if (arow[q] != 0.0f) continue;
          const uint64_t k = mr * clamp_count(cs.lo, cs.hi, q, width);
          hist[brow[q]] += k;
          count += k;
        }
      }
      if (count == 0) continue;
      // The value of rank count / 2 in ascending order (the upper median).
      const uint64_t rank = count / 2;
      uint64_t seen = 0;
      int32_t m = 0;
      for (int32_t v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > rank) {
          m = v;
          break;
        }
      }
      if (a >= 1.0f) {
        out[o] = static_cast<uint8_t>(m);
      } else {
        const float v = static_cast<float>(blur[o]);
        const float blended = a * static_cast<float>(m) + (1.0f - a) * v + 0.5f;
        out[o] = static_cast<uint8_t>(sat_i32(blended));
      }
    }
  }
  std::memcpy(blur, out.data(), n);
}

void box_filter(const float* src, float* dst, int32_t width, int32_t height, int32_t r) {
  if (width < 1 || height < 1) return;
  if (r < 1) r = 1;
  try {
    std::vector<float> rows, acc;
    box_filter_with(src, dst, width, height, r, rows, acc);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void inpaint_guided_filter(uint8_t* image, const float* alpha, const uint8_t* guide, int32_t width,
                           int32_t height, int32_t r, float eps) {
  if (width < 1 || height < 1) return;
  if (r < 1) r = 1;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    std::vector<float> I(n), p(n), M(n), mean_I(n), mean_p(n), mean_M(n), II(n), Ip(n), corr_II(n),
        corr_Ip(n), a(n), b(n), mean_a(n), mean_b(n);
    std::vector<float> rows, acc;
    auto box = [&](const std::vector<float>& in, std::vector<float>& out) {
      box_filter_with(in.data(), out.data(), width, height, r, rows, acc);
    };
    for (size_t i = 0; i < n; ++i) {
      I[i] = static_cast<float>(guide[i]) / 255.0f;
      if (alpha[i] < 0.5f) {
        p[i] = static_cast<float>(image[i]) / 255.0f;
        M[i] = 1.0f;
      } else {
        p[i] = 0.0f;
        M[i] = 0.0f;
      }
    }
    box(I, mean_I);
    box(p, mean_p);
    box(M, mean_M);
    for (size_t i = 0; i < n; ++i) {
      II[i] = I[i] * I[i];
      Ip[i] = I[i] * p[i];
    }
    box(II, corr_II);
    box(Ip, corr_Ip);
    for (size_t i = 0; i < n; ++i) {
      const float wm = mean_M[i] + 0.000001f;
      const float mI = mean_I[i] / wm;
      const float mp = mean_p[i] / wm;
      const float var = corr_II[i] / wm - mI * mI;
      const float cov = corr_Ip[i] / wm - mI * mp;
      a[i] = cov / (eps + var);
      b[i] = mp - mI * a[i];
    }
    box(a, mean_a);
    box(b, mean_b);
    for (size_t i = 0; i < n; ++i) {
      if (!(alpha[i] >= 0.5f)) continue;
      const float v = (mean_a[i] * I[i] + mean_b[i]) * 255.0f + 0.5f;
      image[i] = static_cast<uint8_t>(clamp_i32(sat_i32(v), 0, 255));
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace kernels
}  // namespace qelvo
