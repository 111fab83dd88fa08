// Register images of the bokeh block: per pass 607 words in caller memory
// (kernel template, three boost tables, control words), then the frame's
// blur-map parameters into the result record.
#include <cstddef>
#include <cstring>

#include "QELVOCore.h"

namespace {

using Csr = QELVOCore::bok_csr;

constexpr uint32_t kTemplateWords = kKernelTemplateBytes / 4;  // words 0..376
constexpr uint32_t kBoostWordBase = 377;                       // three tables of 64 words
constexpr uint32_t kBoostWordsPerTable = 64;
constexpr uint32_t kImageWords = 607;
static_assert(kTemplateWords == kBoostWordBase, "template fills the words before the boost tables");

// Packs 256 boost entries into 64 words, four six-bit entries per word at
// bits 0, 8, 16 and 24; the two top bits of each byte are 0.
void pack_boost_table(uint32_t* words, const uint8_t* table) {
  for (uint32_t k = 0; k < kBoostWordsPerTable; ++k) {
    uint32_t w = 0;
    for (uint32_t j = 0; j < 4; ++j) w |= (static_cast<uint32_t>(table[4 * k + j]) & 0x3Fu) << (8 * j);
    words[k] = w;
  }
}

// One register field of a control word: its bits and where its value sits in
// the pass record (kConstZero: a register bit with no record field, written 0).
struct FieldSlot {
  uint16_t word;
  uint8_t lsb;
  uint8_t width;
  uint16_t offset;
};

constexpr uint16_t kConstZero = 0xFFFF;

#define SLOT(w, lsb, width, field) {w, lsb, width, static_cast<uint16_t>(offsetof(Csr, field))}
#define SLOT_AT(w, lsb, width, field, idx) {w, lsb, width, static_cast<uint16_t>(offsetof(Csr, field) + 4 * (idx))}

// Control words 569..606 in word order (602 and 603 are never written). Bits
// that no slot covers keep what the caller's image held.
constexpr FieldSlot kControlSlots[] = {
    SLOT(569, 0, 8, bm_focus), SLOT(569, 8, 8, bm_gain_bg), SLOT(569, 16, 8, bm_gain_fg),
    SLOT(569, 24, 8, bm_clear_range),

    SLOT(570, 0, 1, bm_en), SLOT(570, 1, 1, bm_single_side), SLOT(570, 2, 8, bm_max_blur_bg),
    SLOT(570, 10, 8, bm_max_blur_fg), SLOT(570, 18, 1, clear_in_lpf_en), SLOT(570, 19, 3, clear_in_lpf_sel),
    SLOT(570, 22, 1, clear_in_lpf_str0_en), SLOT(570, 23, 1, render_en), SLOT(570, 24, 8, plt_d_min),

    SLOT(571, 0, 3, plt_d_bit), SLOT(571, 3, 8, plt_s_min), SLOT(571, 11, 3, plt_s_bit), SLOT(571, 14, 6, plt_r_lv),
    SLOT(571, 20, 6, plt_r_ofst),

    SLOT(572, 0, 1, dither_en), SLOT(572, 1, 3, dither_y), SLOT(572, 4, 3, dither_c),
    {572, 7, 1, kConstZero},  // render_gauss
    SLOT(572, 8, 1, blend_up_lpf_en), SLOT(572, 9, 3, blend_up_lpf_sel), SLOT(572, 12, 1, blend_up_lpf_str0_en),
    SLOT(572, 13, 4, boost_y_c_gain), SLOT(572, 17, 12, str_lut_slope),

    SLOT_AT(573, 0, 8, str_lut_x, 0), SLOT_AT(573, 8, 8, str_lut_x, 1), SLOT_AT(573, 16, 8, str_lut_y, 0),
    SLOT_AT(573, 24, 8, str_lut_y, 1),

    SLOT_AT(574, 0, 5, ker_norm_lut_x, 0), SLOT_AT(574, 5, 5, ker_norm_lut_x, 1),
    SLOT_AT(574, 10, 4, ker_norm_lut_y, 0), SLOT_AT(574, 14, 4, ker_norm_lut_y, 1),
    SLOT(574, 18, 9, ker_norm_lut_slope),

    SLOT_AT(575, 0, 8, blend_up_lut_x, 0), SLOT_AT(575, 8, 8, blend_up_lut_x, 1),
    SLOT_AT(575, 16, 7, blend_up_lut_y, 0), SLOT_AT(575, 23, 7, blend_up_lut_y, 1), SLOT(575, 30, 1, blend_up_en),

    SLOT_AT(576, 0, 8, blend_chroma_lut_x, 0), SLOT_AT(576, 8, 8, blend_chroma_lut_x, 1),
    SLOT_AT(576, 16, 7, blend_chroma_lut_y, 0), SLOT_AT(576, 23, 7, blend_chroma_lut_y, 1),
    SLOT(576, 30, 1, color_portrait_en),

    SLOT(577, 0, 11, blend_up_lut_slope), SLOT(577, 11, 11, blend_chroma_lut_slope),

    SLOT_AT(578, 0, 8, blend_hfg_lut_x, 0), SLOT_AT(578, 8, 8, blend_hfg_lut_x, 1),
    SLOT_AT(578, 16, 7, blend_hfg_lut_y, 0), SLOT_AT(578, 23, 7, blend_hfg_lut_y, 1),

    SLOT(579, 0, 11, blend_hfg_lut_slope), SLOT_AT(579, 11, 8, erode_lut_x, 0), SLOT_AT(579, 19, 12, erode_lut_y, 0),

    SLOT_AT(580, 0, 8, erode_lut_x, 1), SLOT_AT(580, 8, 8, erode_lut_x, 2), SLOT_AT(580, 16, 8, erode_lut_x, 3),
    SLOT_AT(580, 24, 8, erode_lut_x, 4),

    SLOT_AT(581, 0, 12, erode_lut_y, 1), SLOT_AT(581, 12, 17, erode_lut_slope, 0),
    SLOT_AT(582, 0, 12, erode_lut_y, 2), SLOT_AT(582, 12, 17, erode_lut_slope, 1),
    SLOT_AT(583, 0, 12, erode_lut_y, 3), SLOT_AT(583, 12, 17, erode_lut_slope, 2),
    SLOT_AT(584, 0, 12, erode_lut_y, 4), SLOT_AT(584, 12, 17, erode_lut_slope, 3),

    SLOT(585, 0, 2, blur_erode_tap), SLOT(585, 2, 2, blur_dilate_tap), SLOT(585, 4, 3, blur_dilate_shift),
    SLOT_AT(585, 7, 8, dilate_lut_x, 0), SLOT_AT(585, 15, 12, dilate_lut_y, 0),

    SLOT_AT(586, 0, 8, dilate_lut_x, 1), SLOT_AT(586, 8, 8, dilate_lut_x, 2), SLOT_AT(586, 16, 8, dilate_lut_x, 3),
    SLOT_AT(586, 24, 8, dilate_lut_x, 4),

    SLOT_AT(587, 0, 12, dilate_lut_y, 1), SLOT_AT(587, 12, 17, dilate_lut_slope, 0),
    SLOT_AT(588, 0, 12, dilate_lut_y, 2), SLOT_AT(588, 12, 17, dilate_lut_slope, 1),
    SLOT_AT(589, 0, 12, dilate_lut_y, 3), SLOT_AT(589, 12, 17, dilate_lut_slope, 2),
    SLOT_AT(590, 0, 12, dilate_lut_y, 4), SLOT_AT(590, 12, 17, dilate_lut_slope, 3),

    SLOT(591, 0, 4, boost_y_r_gain), SLOT(591, 4, 4, boost_y_g_gain), SLOT(591, 8, 4, boost_y_b_gain),
    SLOT(591, 12, 4, boost_c_y_gain), SLOT(591, 16, 4, boost_c_c_gain), SLOT(591, 20, 4, boost_c_r_gain),
    SLOT(591, 24, 4, boost_c_g_gain), SLOT(591, 28, 4, boost_c_b_gain),

    SLOT(592, 0, 1, dis_lsb),

    SLOT_AT(593, 0, 8, jbf_lut_s, 0), SLOT_AT(593, 8, 8, jbf_lut_s, 1), SLOT_AT(593, 16, 8, jbf_lut_s, 2),
    SLOT(593, 24, 1, jbf_en), SLOT(593, 25, 2, jbf_tap), SLOT(593, 27, 2, jbf_c_gain), SLOT(593, 29, 1, jbf_guide),

    SLOT_AT(594, 0, 10, jbf_lut_r, 0), SLOT_AT(594, 10, 10, jbf_lut_r, 1), SLOT_AT(594, 20, 10, jbf_lut_r, 2),
    SLOT_AT(595, 0, 10, jbf_lut_r, 3), SLOT_AT(595, 10, 10, jbf_lut_r, 4), SLOT_AT(595, 20, 10, jbf_lut_r, 5),
    SLOT_AT(596, 0, 10, jbf_lut_r, 6), SLOT_AT(596, 10, 10, jbf_lut_r, 7), SLOT_AT(596, 20, 10, jbf_lut_r, 8),
    SLOT_AT(597, 0, 10, jbf_lut_r, 9), SLOT_AT(597, 10, 10, jbf_lut_r, 10), SLOT_AT(597, 20, 10, jbf_lut_r, 11),
    SLOT_AT(598, 0, 10, jbf_lut_r, 12), SLOT_AT(598, 10, 10, jbf_lut_r, 13), SLOT_AT(598, 20, 10, jbf_lut_r, 14),

    SLOT_AT(599, 0, 8, jbf_lut_b, 0), SLOT_AT(599, 8, 8, jbf_lut_b, 1), SLOT_AT(599, 16, 8, jbf_lut_b, 2),
    SLOT_AT(599, 24, 8, jbf_lut_b, 3),
    SLOT_AT(600, 0, 8, jbf_lut_b, 4), SLOT_AT(600, 8, 8, jbf_lut_b, 5), SLOT_AT(600, 16, 8, jbf_lut_b, 6),
    SLOT_AT(600, 24, 8, jbf_lut_b, 7),
    SLOT_AT(601, 0, 8, jbf_lut_b, 8),

    SLOT(604, 0, 1, hfg_en), SLOT(604, 1, 1, hfg_alpha_en), SLOT(604, 2, 8, hfc_noise_std),
    SLOT(604, 10, 8, hfg_roughness_ratio),

    SLOT(605, 0, 16, hfg_noise_gseed), SLOT(605, 16, 16, hfg_noise_seed0),
    SLOT(606, 0, 16, hfg_noise_seed1), SLOT(606, 16, 16, hfg_noise_seed2),
};

#undef SLOT
#undef SLOT_AT

constexpr size_t kSlotCount = sizeof kControlSlots / sizeof kControlSlots[0];

constexpr bool slots_well_formed() {
  for (size_t i = 0; i < kSlotCount; ++i) {
    const FieldSlot& s = kControlSlots[i];
    if (s.word < 569 || s.word >= kImageWords || s.word == 602 || s.word == 603) return false;
    if (s.width == 0 || s.lsb + s.width > 32) return false;
    if (s.offset != kConstZero && static_cast<size_t>(s.offset) + 4 > sizeof(Csr)) return false;
    if (i > 0 && kControlSlots[i - 1].word > s.word) return false;
  }
  return true;
}
static_assert(slots_well_formed(), "control slots lie in words 569..606 in word order");

uint32_t slot_value(const Csr& r, const FieldSlot& s) {
  if (s.offset == kConstZero) return 0;
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&r) + s.offset, sizeof v);
  return v;
}

// Writes the control words of one pass: each word is assembled from its
// fields (low bits of each value), merged with the kept bits of the caller's
// word where the fields do not cover it, and stored once.
void pack_control_words(uint32_t* image, const Csr& r) {
  size_t i = 0;
  while (i < kSlotCount) {
    const uint16_t word = kControlSlots[i].word;
    uint32_t value = 0;
    uint32_t mask = 0;
    for (; i < kSlotCount && kControlSlots[i].word == word; ++i) {
      const FieldSlot& s = kControlSlots[i];
      const uint32_t low = s.width == 32 ? 0xFFFFFFFFu : (1u << s.width) - 1u;
      value |= (slot_value(r, s) & low) << s.lsb;
      mask |= low << s.lsb;
    }
    image[word] = mask == 0xFFFFFFFFu ? value : ((image[word] & ~mask) | value);
  }
}

}  // namespace

void QELVOCore::set_boost_meta(uint32_t* words, uint8_t* table) {
  if (words == nullptr || table == nullptr) return;
  pack_boost_table(words, table);
}

void QELVOCore::set_result_info(QELVOResultInfo* result) {
  if (result == nullptr) return;
  if (adbParam.logLevel >= 2) print_results();

  // A null image array writes no image; a null entry skips its pass.
  uint32_t* const* images = result->bokD1aRegs.regs;
  if (images != nullptr) {
    for (uint32_t p = 0; p < 3; ++p) {
      uint32_t* image = images[p];
      if (image == nullptr) continue;
      // Without a selected template (no frame yet) the template words stay.
      if (kernel_template[p] != nullptr) std::memcpy(image, kernel_template[p], kKernelTemplateBytes);
      for (uint32_t t = 0; t < 3; ++t) {
        pack_boost_table(image + kBoostWordBase + kBoostWordsPerTable * t, boost_lut[p][t]);
      }
      pack_control_words(image, bok_f[p]);
    }
  }

  std::memcpy(&result->bokparams, &bok_params, sizeof(BOKParams));
}
