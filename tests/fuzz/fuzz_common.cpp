/*
 * Turns a fuzzer's byte stream into numbers, image planes, masks, alpha values and tuning words,
 * mixing plausible values with edge cases. The helpers draw from a shared Reader, so the order and
 * number of draws decide what a saved input means, and changing them changes later values too.
 * make_strided joins the parts: plane_extent sizes the buffer, a fill function writes it, and the
 * base pointer is set to suit the sign of the step.
 */
#include "fuzz_common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "pernox_host.h"
#include "tuning_db.h"

namespace qelvo_fuzz {

float Reader::f32() {
  // Copying the bits lets any float pattern through, including NaN and denormals, without breaking
  // aliasing rules.
  const uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t Reader::small_or_edge(int32_t small) {
  static const int32_t kEdges[] = {0,
                                   1,
                                   -1,
                                   2,
                                   -2,
                                   255,
                                   256,
                                   65535,
                                   65536,
                                   std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max() - 1,
                                   std::numeric_limits<int32_t>::min() + 1,
                                   0x40000000,
                                   -0x40000000,
                                   0x7FFF,
                                   0x8000,
                                   1000,
                                   -1000};
  const uint8_t mode = u8();
  // Taken for 208 of 256 mode values. One byte is drawn, so the result stays below 256 even for a
  // larger small; a small of 0 or less gives 0 without drawing it.
  if (mode < 208) return small <= 0 ? 0 : static_cast<int32_t>(u8() % static_cast<uint32_t>(small));
  if (mode < 240) return kEdges[u8() % (sizeof kEdges / sizeof kEdges[0])];
  return i32();
}

float Reader::float_or_edge(float lo, float hi) {
  const uint8_t mode = u8();
  // The fraction stays below 1: with lo = 0 and hi = 2, a draw of 32768 gives 1.0.
  if (mode < 200) return lo + (hi - lo) * (static_cast<float>(u16()) / 65536.0f);
  switch (mode % 8) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return -1.0f;
    case 3: return std::numeric_limits<float>::quiet_NaN();
    case 4: return std::numeric_limits<float>::infinity();
    case 5: return -std::numeric_limits<float>::infinity();
    case 6: return 1.0e30f;
    default: return f32();
  }
}

void fill_bytes(Reader& r, uint8_t* p, size_t n, uint32_t width) {
  if (n == 0) return;
  const uint8_t mode = r.u8() % 4;
  const uint8_t a = r.u8();
  const uint8_t b = r.u8();
  switch (mode) {
    case 0: {
      // Far background ramp with a near subject in the middle, like the
      // demo's disparity map.
      const size_t w = width == 0 ? 1 : width;
      // Rounded up so that a partial last row counts. With w = 8 and 8 rows, the subject covers
      // columns and rows 2 to 5; its values start at 200, while the background stays at or below
      // 126.
      const size_t rows = (n + w - 1) / w;
      for (size_t i = 0; i < n; ++i) {
        const size_t x = i % w, y = i / w;
        const bool subject = x * 4 >= w && x * 4 < w * 3 && y * 4 >= rows && y * 4 < rows * 3;
        p[i] = subject ? static_cast<uint8_t>(200 + (a & 31)) : static_cast<uint8_t>((x * 64) / w + (b & 63));
      }
      break;
    }
    case 1:
      std::memset(p, a, n);
      break;
    case 2: {
      uint32_t s = (static_cast<uint32_t>(a) << 8 | b) * 2654435761u + 1u;
      for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        p[i] = static_cast<uint8_t>(s >> 24);
      }
      break;
    }
    default: {
      // The reader's own bytes, repeated when they run short.
      const size_t take = r.left() < 64 ? r.left() : 64;
      uint8_t chunk[64] = {a, b};
      // An exhausted reader leaves a and b as a two-byte pattern, so len is not 0 in the modulo
      // below.
      size_t len = take == 0 ? 2 : take;
      for (size_t i = 0; i < take; ++i) chunk[i] = r.u8();
      for (size_t i = 0; i < n; ++i) p[i] = chunk[i % len];
      break;
    }
  }
}

void fill_mask(Reader& r, uint8_t* p, size_t n) {
  if (n == 0) return;
  const uint8_t mode = r.u8() % 5;
  const uint8_t a = r.u8();
  uint32_t s = a * 2654435761u + 7u;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    switch (mode) {
      case 0: p[i] = 0; break;
      case 1: p[i] = 1; break;
      // The share of ones is about a / 256, so a = 64 sets roughly a quarter.
      case 2: p[i] = static_cast<uint8_t>((s >> 24) < a ? 1 : 0); break;
      // The | 1 keeps the divisor from being 0; a = 4 marks every fifth byte.
      case 3: p[i] = static_cast<uint8_t>(i % (a | 1) == 0); break;
      default: p[i] = static_cast<uint8_t>(s >> 24); break;  // stray byte values
    }
  }
}

void fill_alpha(Reader& r, float* p, size_t n) {
  if (n == 0) return;
  const uint8_t mode = r.u8() % 5;
  const uint8_t a = r.u8();
  uint32_t s = a * 2654435761u + 3u;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const uint32_t v = s >> 24;
    switch (mode) {
      case 0: p[i] = 0.0f; break;
      case 1: p[i] = v < a ? 1.0f : 0.0f; break;
      case 2: p[i] = static_cast<float>(v) / 255.0f; break;
      case 3: p[i] = v < a ? static_cast<float>(v & 3) * 0.25f : 0.0f; break;
      default: {
        static const float kOdd[] = {-1.0f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), 0.5f, 1.0f, 0.0f, 2.0f, 1.0e-30f};
        p[i] = kOdd[v % 8];
        break;
      }
    }
  }
}

// Bytes from the lowest to the highest one used; the last row needs only its width. Width 10,
// height 3 and step -16 give 2 * 16 + 10 = 42. An empty plane gives 0 and one above kMaxPlaneBytes
// gives UINT64_MAX.
uint64_t plane_extent(int64_t width, int64_t height, int64_t step) {
  if (width < 1 || height < 1) return 0;
  const uint64_t mag = static_cast<uint64_t>(step < 0 ? -step : step);
  const uint64_t rows = static_cast<uint64_t>(height - 1);
  // Dividing first keeps rows * mag from overflowing; the test on rows avoids a division by zero.
  if (rows != 0 && mag > kMaxPlaneBytes / rows) return UINT64_MAX;
  const uint64_t e = rows * mag + static_cast<uint64_t>(width);
  return e > kMaxPlaneBytes ? UINT64_MAX : e;
}

StridedPlane make_strided(Reader& r, int64_t width, int64_t height, int64_t step, bool mask) {
  StridedPlane sp;
  const uint64_t e = plane_extent(width, height, step);
  if (e == UINT64_MAX) return sp;
  sp.mem = Bytes(static_cast<size_t>(e));
  if (mask) {
    fill_mask(r, sp.mem.data(), sp.mem.size());
  } else {
    fill_bytes(r, sp.mem.data(), sp.mem.size(), width > 0 ? static_cast<uint32_t>(width) : 1);
  }
  sp.base = sp.mem.data();
  // With a negative step, row 0 lies last in memory. For height 3 and step -16 the base moves to
  // offset 32, and row 2 then starts at 0.
  if (step < 0 && e != 0) sp.base += static_cast<size_t>(height - 1) * static_cast<size_t>(-step);
  sp.ok = true;
  return sp;
}

int32_t pick_step(Reader& r, int32_t width, bool allow_negative) {
  const int64_t w = width < 0 ? 0 : width;
  int64_t s;
  switch (r.u8() % 8) {
    case 0:
    case 1: s = w; break;
    case 2: s = w + 1 + (r.u8() % 32); break;
    // The + 1 makes the full width reachable and avoids a modulo by zero.
    case 3: s = static_cast<int64_t>(r.u8()) % (w + 1); break;  // at most the width, possibly less
    case 4: s = 0; break;
    case 5: s = allow_negative ? -(w + (r.u8() % 8)) : w + 64; break;
    case 6: return r.small_or_edge(256);
    default: s = r.u8() % 200; break;
  }
  // The sums are made in 64 bits because a width near INT32_MAX plus padding would overflow 32.
  if (s > INT32_MAX) return INT32_MAX;
  if (s < -INT32_MAX) return -INT32_MAX;
  return static_cast<int32_t>(s);
}

int32_t pick_dim(Reader& r, int32_t max_small) {
  const uint8_t b = r.u8();
  // max_small must not be negative, since -1 would divide by zero. The 32 remaining byte values
  // match the 32 entries of kDims one to one.
  if (b < 224) return b % (max_small + 1);
  static const int32_t kDims[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 100, 255, 256, 257, 1000,
                                  -1, -2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                  65536, 4097, 0x40000000, 32767, 32768, 511, 512, 513, 2000, 1};
  return kDims[b % (sizeof kDims / sizeof kDims[0])];
}

void edit_tuning(Reader& r, uint32_t* words) {
  const uint8_t c = r.u8();
  // Mostly 0 to 7 edits, and up to 15 when c is 240 or more. A word may be picked twice; the last
  // edit stays.
  const uint32_t edits = c < 240 ? c % 8 : c % 40;
  for (uint32_t e = 0; e < edits; ++e) {
    const uint32_t i = r.u16() % qelvo::kTuningWordCount;
    const qelvo::TuningWordInfo& t = qelvo::kTuningTable[i];
    const int64_t span = t.hi - t.lo;
    int64_t v;
    switch (r.u8() % 10) {
      case 0: v = t.lo; break;
      case 1: v = t.hi; break;
      case 2: v = t.lo - 1; break;
      case 3: v = t.hi + 1; break;
      case 4:
      // The + 1 makes t.hi reachable.
      case 5: v = span <= 0 ? t.lo : t.lo + static_cast<int64_t>(r.u32() % static_cast<uint64_t>(span + 1)); break;
      case 6: v = t.preset; break;
      case 7: v = 0; break;
      case 8: v = r.small_or_edge(64); break;
      default: v = static_cast<int64_t>(r.u32()); break;
    }
    // Negative values are stored as two's complement, so -1 becomes 0xFFFFFFFF.
    words[i] = static_cast<uint32_t>(static_cast<uint64_t>(v));
  }
}

bool verbose() {
  // Read once at the first call; being set is enough, even to an empty value.
  static const bool on = std::getenv("QELVO_FUZZ_VERBOSE") != nullptr;
  return on;
}

namespace {
void drop_line(void*, uint32_t, const char*, const char*) {}
}  // namespace

void quiet_platform() {
  // Each variable, when set, keeps its own output visible.
  if (std::getenv("QELVO_FUZZ_LOG") == nullptr) pernox_set_log_sink(&drop_line, nullptr);
  if (std::getenv("QELVO_FUZZ_STDOUT") == nullptr) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::fprintf(stderr, "cannot silence stdout\n");
  }
}

}  // namespace qelvo_fuzz
