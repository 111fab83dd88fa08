// Small helpers shared by the kernel files: geometry guards, exact integer
// helpers and the table lookup of a row.
#ifndef QELVO_KERNEL_UTIL_H
#define QELVO_KERNEL_UTIL_H

#include <cstddef>
#include <cstdint>

namespace qelvo {
namespace kernels {

// A plane of height rows of width bytes at the given row step is usable when
// it is not empty and, with more than one row, its rows do not overlap.
inline bool rows_fit(uint32_t width, uint32_t height, uint32_t step) {
  return width >= 1 && height >= 1 && (height == 1 || step >= width);
}
// The same for a signed row step (a negative step walks the rows upwards).
inline bool rows_fit(int32_t width, int32_t height, int32_t step) {
  if (width < 1 || height < 1) return false;
  if (height == 1) return true;
  const int64_t mag = step < 0 ? -static_cast<int64_t>(step) : static_cast<int64_t>(step);
  return mag >= width;
}

// Magnitude of a 32-bit value as unsigned (|INT32_MIN| = 2^31).
inline uint32_t abs_u32(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Arithmetic right shift (rounds toward minus infinity) without relying on
// the implementation's treatment of negative operands.
inline int32_t asr_i32(int32_t v, unsigned n) {
  return v >= 0 ? (v >> n) : ~((~v) >> n);
}

inline int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) {
  // Upper bound first, as the library's clip helper does.
  v = v > hi ? hi : v;
  return v < lo ? lo : v;
}

inline int64_t clamp_i64(int64_t v, int64_t lo, int64_t hi) {
  v = v > hi ? hi : v;
  return v < lo ? lo : v;
}

// dst[x] = lut[src[x]] for x < n.
void lut_row(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]);

// The build of lut_row that runs here, for a plane's loop over its rows.
using LutRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]);
LutRowFn lut_row_form();

}  // namespace kernels
}  // namespace qelvo

#endif
