// Shared pieces of the fuzz targets: a reader that decodes the fuzzer's
// bytes (zeros once they run out, so every prefix is a valid input and a
// short input means "the defaults"), buffers allocated to exactly the bytes
// a caller would hand over (so AddressSanitizer reports the first byte read
// or written past them), and plane and value generators.
#ifndef QELVO_FUZZ_COMMON_H
#define QELVO_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "QELVOTypes.h"

namespace qelvo_fuzz {

// Planes larger than this are not built: the input is skipped.
constexpr uint64_t kMaxPlaneBytes = 1u << 18;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32();
  // A value below n (n >= 1).
  uint32_t below(uint32_t n) { return n <= 256 ? u8() % n : u32() % n; }
  bool flag() { return (u8() & 1) != 0; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

  // A signed 32-bit value: mostly small (0..small-1), sometimes an edge
  // value (negatives, the extremes, powers of two around them) or raw bits.
  int32_t small_or_edge(int32_t small);
  // An unsigned 32-bit word: mostly below small, sometimes an edge value.
  uint32_t word_or_edge(uint32_t small) { return static_cast<uint32_t>(small_or_edge(static_cast<int32_t>(small))); }
  // A float: mostly in [lo, hi), sometimes 0, negative, huge, NaN or infinite.
  float float_or_edge(float lo, float hi);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Exactly n bytes on the heap (n may be 0: any access is then reported).
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(size_t n) : n_(n), p_(new uint8_t[n == 0 ? 0 : n]) {}
  uint8_t* data() const { return p_.get(); }
  size_t size() const { return n_; }

 private:
  size_t n_ = 0;
  std::unique_ptr<uint8_t[]> p_;
};

// Fills n bytes from the reader's choice of content: a synthetic depth scene,
// a constant, a pseudo-random run, or the reader's own bytes.
void fill_bytes(Reader& r, uint8_t* p, size_t n, uint32_t width);
// Fills a mask: mostly 0 and 1, sometimes arbitrary byte values.
void fill_mask(Reader& r, uint8_t* p, size_t n);
// Fills n floats of an alpha map: 0, 1, fractions, and now and then a
// negative, NaN or infinite value.
void fill_alpha(Reader& r, float* p, size_t n);

// Bytes covered by height rows of width bytes at a row distance of |step|:
// (height - 1) * |step| + width, or 0 for an empty plane. UINT64_MAX when it
// exceeds kMaxPlaneBytes.
uint64_t plane_extent(int64_t width, int64_t height, int64_t step);

// A strided byte plane allocated to exactly its extent. With a negative step
// row 0 is the last row in memory, so base() points into the block.
struct StridedPlane {
  Bytes mem;
  uint8_t* base = nullptr;
  bool ok = false;  // false: too large, skip the input
};
StridedPlane make_strided(Reader& r, int64_t width, int64_t height, int64_t step, bool mask = false);

// A row distance for a plane of the given width: the width, the width plus
// padding, less than the width, zero, negative (when allowed) or extreme.
int32_t pick_step(Reader& r, int32_t width, bool allow_negative);
// A plane dimension: mostly 0..max_small, sometimes negative or extreme.
int32_t pick_dim(Reader& r, int32_t max_small);

// Applies the reader's edits to a tuning database of 310 words: each edit
// picks a word and sets it to an end of its range, one past an end, a value
// inside the range, its preset, zero, or raw bits.
void edit_tuning(Reader& r, uint32_t* words);

// True when QELVO_FUZZ_VERBOSE is set: the targets then describe each call
// on standard error (for reading a reproducer).
bool verbose();

// Drops every log line and, unless QELVO_FUZZ_STDOUT is set, the library's
// standard-output text; called once from LLVMFuzzerInitialize.
void quiet_platform();

}  // namespace qelvo_fuzz

#endif
