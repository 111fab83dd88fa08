// NEON build of the table lookup of a row.
#include "lut_row_forms.h"

#if QELVO_NEON_FORMS

#include <arm_neon.h>

namespace qelvo {
namespace kernels {

namespace {

// The 256 entries as four tables of 64. Each pixel is looked up in the
// table of its top two bits: the index flipped in those bits lands in 0..63
// for that table only, and a lookup out of a table leaves the result as the
// earlier tables made it.
struct Tables {
  uint8x16x4_t t0, t1, t2, t3;
};

QELVO_ALWAYS_INLINE uint8x16_t lookup16(const Tables& t, uint8x16_t v) {
  uint8x16_t r = vqtbl4q_u8(t.t0, v);
  r = vqtbx4q_u8(r, t.t1, veorq_u8(v, vdupq_n_u8(0x40)));
  r = vqtbx4q_u8(r, t.t2, veorq_u8(v, vdupq_n_u8(0x80)));
  return vqtbx4q_u8(r, t.t3, veorq_u8(v, vdupq_n_u8(0xC0)));
}

}  // namespace

void lut_row_neon(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) {
  const Tables t{vld1q_u8_x4(lut), vld1q_u8_x4(lut + 64), vld1q_u8_x4(lut + 128), vld1q_u8_x4(lut + 192)};
  // The loops walk pointers, which the loads and stores advance themselves.
  const uint8_t* const end64 = src + (n & ~static_cast<size_t>(63));
  const uint8_t* const end16 = src + (n & ~static_cast<size_t>(15));
  const uint8_t* const end = src + n;
  for (; src != end64; src += 64, dst += 64) {
    uint8x16x4_t v = vld1q_u8_x4(src);
    v.val[0] = lookup16(t, v.val[0]);
    v.val[1] = lookup16(t, v.val[1]);
    v.val[2] = lookup16(t, v.val[2]);
    v.val[3] = lookup16(t, v.val[3]);
    vst1q_u8_x4(dst, v);
  }
  for (; src != end16; src += 16, dst += 16) vst1q_u8(dst, lookup16(t, vld1q_u8(src)));
  for (; src != end; ++src, ++dst) *dst = lut[*src];
}

}  // namespace kernels
}  // namespace qelvo

#endif
