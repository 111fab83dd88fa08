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
// earlier tables made it. The last lookup takes the pixel itself as its
// index (the table of entries 0..63). The tables are passed one by one:
// gathered into one structure they are kept in memory and loaded on every
// step.
QELVO_ALWAYS_INLINE uint8x16_t lookup16(uint8x16x4_t t0, uint8x16x4_t t1, uint8x16x4_t t2, uint8x16x4_t t3,
                                        uint8x16_t v) {
  uint8x16_t r = vqtbl4q_u8(t3, veorq_u8(v, vdupq_n_u8(0xC0)));
  r = vqtbx4q_u8(r, t2, veorq_u8(v, vdupq_n_u8(0x80)));
  r = vqtbx4q_u8(r, t1, veorq_u8(v, vdupq_n_u8(0x40)));
  return vqtbx4q_u8(r, t0, v);
}

}  // namespace

void lut_row_neon(const uint8_t* src, uint8_t* dst, size_t n, const uint8_t lut[256]) {
  const uint8x16x4_t t0 = vld1q_u8_x4(lut), t1 = vld1q_u8_x4(lut + 64);
  const uint8x16x4_t t2 = vld1q_u8_x4(lut + 128), t3 = vld1q_u8_x4(lut + 192);
  const uint8x16_t k1 = vdupq_n_u8(0x40), k2 = vdupq_n_u8(0x80), k3 = vdupq_n_u8(0xC0);
  // 64 pixels a step. The lookups go round by round over the four registers
  // and the results leave as single stores: a four-register store makes the
  // allocator copy the results into its registers.
  const uint8_t* const end64 = src + (n & ~static_cast<size_t>(63));
  const uint8_t* const end16 = src + (n & ~static_cast<size_t>(15));
  const uint8_t* const end = src + n;
  for (; src != end64; src += 64, dst += 64) {
    const uint8x16x4_t v = vld1q_u8_x4(src);
    uint8x16_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = vqtbl4q_u8(t3, veorq_u8(v.val[i], k3));
    for (int i = 0; i < 4; ++i) r[i] = vqtbx4q_u8(r[i], t2, veorq_u8(v.val[i], k2));
    for (int i = 0; i < 4; ++i) r[i] = vqtbx4q_u8(r[i], t1, veorq_u8(v.val[i], k1));
    for (int i = 0; i < 4; ++i) r[i] = vqtbx4q_u8(r[i], t0, v.val[i]);
    for (int i = 0; i < 4; ++i) vst1q_u8(dst + 16 * i, r[i]);
  }
  for (; src != end16; src += 16, dst += 16) {
    vst1q_u8(dst, lookup16(t0, t1, t2, t3, vld1q_u8(src)));
  }
  for (; src != end; ++src, ++dst) *dst = lut[*src];
}

}  // namespace kernels
}  // namespace qelvo

#endif
