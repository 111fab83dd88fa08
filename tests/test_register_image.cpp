// Register images: template words, boost words, control-word fields with the
// bits and words that keep the caller's memory, the result parameters, and
// the image addresses that may be missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "pernox_host.h"
#include "tuning_db.h"

namespace {

using Csr = QELVOCore::bok_csr;

// The image falls into three stretches: template words 0 to 376, three boost tables of 64 words
// from 377, and the control words. 377 + 3 * 64 gives 569 as the first control word, and 38
// control words bring the total to 607.
constexpr uint32_t kWords = 607;
constexpr uint32_t kFirstControl = 569;

// Owns what the engine merely points at: the kernel database, the three images and the array of
// image addresses. The addresses are taken once, in the constructor, so a copied rig would still
// write into the rig it came from, and the vectors must not grow afterwards.
struct ImageRig {
  QELVOCore core;
  std::vector<uint8_t> kdb = qelvo_test::make_kernel_db();
  std::vector<uint32_t> img[3];
  uint32_t* ptrs[3];
  QELVOResultInfo result{};

  // The fill stands for what the caller's memory held before packing. A non-zero pattern shows
  // which words were left alone, and zero shows which bits the packing itself sets.
  explicit ImageRig(uint32_t fill = 0) {
    for (uint32_t p = 0; p < 3; ++p) {
      img[p].assign(kWords, fill);
      ptrs[p] = img[p].data();
      // A different template per pass, so that a pass taking another's shows.
      core.kernel_template[p] = kdb.data() + (p + 1) * kKernelTemplateBytes;
    }
    // The engine gets the address of the array, not its entries, so a test can still null single
    // entries of ptrs before pack().
    result.bokD1aRegs = ptrs;
    // An arbitrary mark: packing must leave this field of the result alone, which
    // MissingImagesAreSkippedAndParametersStillCopied checks.
    result.isKeyFrame = 77;
  }
  Csr& rec(uint32_t p) { return core.bok_f[p]; }
  void pack() { core.set_result_info(&result); }
};

// Takes width bits starting at lsb, moved down to bit 0: bits(0x02E00000, 20, 6) is 46. Sign is
// not restored, so a negative field reads as its two's complement.
uint32_t bits(uint32_t word, unsigned lsb, unsigned width) {
  // A shift by 32 is undefined for a 32-bit value, so the full width needs a branch of its own.
  const uint32_t low = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  return (word >> lsb) & low;
}

// Bits of each control word that keep the caller's value (words 602 and 603
// keep all of theirs).
uint32_t keep_mask(uint32_t w) {
  // Each mask is the part of the word above its last field. In word 571 the last field is 6 bits
  // from bit 20, so bits 26 to 31 are kept. Words that fall to the default are written whole. Bit
  // 7 of word 572 has no field but is not kept either, so it does not appear here.
  switch (w) {
    case 571: return 0xFC000000u;
    case 572: return 0xE0000000u;
    case 574: return 0xF8000000u;
    case 575: case 576: case 579: return 0x80000000u;
    case 577: return 0xFFC00000u;
    case 578: case 593: case 594: case 595: case 596: case 597: case 598: return 0xC0000000u;
    case 581: case 582: case 583: case 584: case 587: case 588: case 589: case 590: return 0xE0000000u;
    case 585: return 0xF8000000u;
    case 592: return 0xFFFFFFFEu;
    case 601: return 0xFFFFFF00u;
    case 602: case 603: return 0xFFFFFFFFu;
    case 604: return 0xFFFC0000u;
    default: return 0;
  }
}

// ---- template and boost words ----

TEST(RegisterImage, TemplateAndBoostWordsOfEachPass) {
  // The fill differs from the boost patterns set below, so a word the packing skipped cannot pass
  // for a written one.
  ImageRig r(0xDEADBEEFu);
  for (uint32_t p = 0; p < 3; ++p) {
    // Gives the nine tables the byte values 1 to 9, all below 64 so that the six-bit limit does
    // not alter them. Pass 2, table 1 holds 8 and must give 0x08080808; a swapped pass or table
    // would show another number.
    for (uint32_t t = 0; t < 3; ++t) std::memset(r.core.boost_lut[p][t], static_cast<int>(1 + 3 * p + t), 256);
  }
  r.pack();
  for (uint32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(0, std::memcmp(r.img[p].data(), r.kdb.data() + (p + 1) * kKernelTemplateBytes, kKernelTemplateBytes))
        << "template of F" << p;
    for (uint32_t t = 0; t < 3; ++t) {
      for (uint32_t k = 0; k < 64; ++k) {
        ASSERT_EQ(r.img[p][377 + 64 * t + k], (1 + 3 * p + t) * 0x01010101u) << "F" << p << " table " << t << " word " << k;
      }
    }
  }
}

TEST(RegisterImage, BoostEntriesKeepTheirLowSixBits) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  // Entries 0 to 3 sit around the limit: 63 is the largest value that survives, and 64 has just
  // bit 6 set and becomes 0. The four 0xFF bytes then show a whole word being cut to 0x3F per
  // byte.
  table[0] = 1;
  table[1] = 2;
  table[2] = 63;
  table[3] = 64;
  table[4] = table[5] = table[6] = table[7] = 0xFF;

  QELVOCore core;
  // Starting from all ones shows that the words are assigned, not merged: bits 6 and 7 of each
  // byte have to be cleared.
  std::vector<uint32_t> words(64, 0xFFFFFFFFu);
  core.set_boost_meta(words.data(), table);
  EXPECT_EQ(words[0], 0x003F0201u);  // bytes 1, 2, 63, 0 from the lowest
  EXPECT_EQ(words[1], 0x3F3F3F3Fu);  // bits 6 and 7 of every byte are 0
  for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(words[k] & 0xC0C0C0C0u, 0u) << k;

  // The packing inside the image is the same.
  ImageRig r;
  // Only pass 1 gets the table, three times over, so the words packed directly above serve as the
  // expected value at each of the three offsets.
  for (uint32_t t = 0; t < 3; ++t) std::memcpy(r.core.boost_lut[1][t], table, 256);
  r.pack();
  for (uint32_t t = 0; t < 3; ++t) {
    EXPECT_EQ(0, std::memcmp(&r.img[1][377 + 64 * t], words.data(), 64 * 4)) << t;
  }
  // Either argument may be null, and the call then leaves the destination as it was. The check of
  // words[0] below covers the second case.
  core.set_boost_meta(nullptr, table);        // no crash
  core.set_boost_meta(words.data(), nullptr);  // words untouched
  EXPECT_EQ(words[0], 0x003F0201u);
}

// ---- control words ----

struct WordExample {
  // The name becomes part of the generated test's name, so it has to be unique within the suite
  // and made of letters, digits and underscores.
  const char* name;
  std::function<void(Csr&)> set;
  uint32_t word;
  // The field that is compared; 0 and 32 compare the whole word, which also catches spill into
  // neighbours. Negative settings are expected as two's complement in the field's width: -18 in 6
  // bits is 64 - 18 = 46, and -240 in 9 bits is 512 - 240 = 0x110.
  unsigned lsb, width;
  uint32_t expected;
};

class ControlWordExample : public ::testing::TestWithParam<WordExample> {};

TEST_P(ControlWordExample, Packs) {
  const WordExample& c = GetParam();
  // Record and image both start at zero, so whatever stands in the word comes from the setter
  // alone.
  ImageRig r;
  c.set(r.rec(0));
  r.pack();
  EXPECT_EQ(bits(r.img[0][c.word], c.lsb, c.width), c.expected) << std::hex << r.img[0][c.word];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlWordExample,
    ::testing::Values(
        WordExample{"W569",
                    [](Csr& c) {
                      c.bm_focus = 0;
                      // 32 in bits 8 to 15 is 0x2000 and in bits 16 to 23 is 0x200000, together
                      // 0x00202000.
                      c.bm_gain_bg = c.bm_gain_fg = 32;
                      c.bm_clear_range = 0;
                    },
                    569, 0, 32, 0x00202000u},
        WordExample{"W570",
                    [](Csr& c) {
                      // Adds up as 1 for bm_en, 0x3FC and 0x3FC00 for the two blur limits, 0x40000
                      // for the filter enable, 2 << 19 = 0x100000 for its selection, 0x800000 for
                      // render_en and 16 << 24 = 0x10000000.
                      c.bm_en = 1;
                      c.bm_single_side = 0;
                      c.bm_max_blur_bg = c.bm_max_blur_fg = 255;
                      c.clear_in_lpf_en = 1;
                      c.clear_in_lpf_sel = 2;
                      c.clear_in_lpf_str0_en = 0;
                      c.render_en = 1;
                      c.plt_d_min = 16;
                    },
                    570, 0, 32, 0x1097FFFDu},
        WordExample{"PltROfstMinus18", [](Csr& c) { c.plt_r_ofst = -18; }, 571, 20, 6, 46},
        WordExample{"KerNormSlopeMinus240", [](Csr& c) { c.ker_norm_lut_slope = -240; }, 574, 18, 9, 0x110},
        WordExample{"ErodeSlopeMinus1", [](Csr& c) { c.erode_lut_slope[0] = -1; }, 581, 12, 17, 0x1FFFF},
        WordExample{"DilateSlopeMinus2517", [](Csr& c) { c.dilate_lut_slope[3] = -2517; }, 590, 12, 17,
                    0x20000u - 2517u},
        // Values wider than their field go in as their low bits and spill nowhere.
        WordExample{"PltDMin300", [](Csr& c) { c.plt_d_min = 300; }, 570, 0, 32, 44u << 24},
        WordExample{"FocusWide", [](Csr& c) { c.bm_focus = 0x1FF; }, 569, 0, 32, 0xFFu},
        WordExample{"SeedsWide",
                    [](Csr& c) {
                      // Each seed has 16 bits, so 0x12345 goes in as 0x2345 and 0xABCDE as 0xBCDE.
                      // The top digit of the lower seed must not be added to the upper one.
                      c.hfg_noise_gseed = 0x12345;
                      c.hfg_noise_seed0 = 0xABCDE;
                    },
                    605, 0, 32, 0xBCDE2345u}),
    [](const ::testing::TestParamInfo<WordExample>& info) { return std::string(info.param.name); });

// Every field in its own bits: with only that field set to all ones in a
// zero record and a zero image, the control words hold exactly its mask.
struct Placement {
  const char* name;
  // Hands out the field as a plain 32-bit word whatever its declared sign, so one table can hold
  // signed and unsigned fields. This relies on the fields listed being 32 bits wide.
  uint32_t* (*field)(Csr&);
  uint32_t word;
  unsigned lsb, width;
};

// The lambda captures nothing and so converts to the function pointer in Placement. The argument
// may be an array element such as str_lut_x[0], and its spelling doubles as the name in failure
// messages.
#define PL(f, w, lsb, width) {#f, [](Csr& c) { return reinterpret_cast<uint32_t*>(&c.f); }, w, lsb, width}
// The test below covers just the fields listed here, so a field added to the record needs a row.
// Words 602 and 603 have no row because the caller keeps them whole.
const Placement kPlacements[] = {
    PL(bm_focus, 569, 0, 8), PL(bm_gain_bg, 569, 8, 8), PL(bm_gain_fg, 569, 16, 8), PL(bm_clear_range, 569, 24, 8),
    PL(bm_en, 570, 0, 1), PL(bm_single_side, 570, 1, 1), PL(bm_max_blur_bg, 570, 2, 8),
    PL(bm_max_blur_fg, 570, 10, 8), PL(clear_in_lpf_en, 570, 18, 1), PL(clear_in_lpf_sel, 570, 19, 3),
    PL(clear_in_lpf_str0_en, 570, 22, 1), PL(render_en, 570, 23, 1), PL(plt_d_min, 570, 24, 8),
    PL(plt_d_bit, 571, 0, 3), PL(plt_s_min, 571, 3, 8), PL(plt_s_bit, 571, 11, 3), PL(plt_r_lv, 571, 14, 6),
    PL(plt_r_ofst, 571, 20, 6),
    PL(dither_en, 572, 0, 1), PL(dither_y, 572, 1, 3), PL(dither_c, 572, 4, 3), PL(blend_up_lpf_en, 572, 8, 1),
    PL(blend_up_lpf_sel, 572, 9, 3), PL(blend_up_lpf_str0_en, 572, 12, 1), PL(boost_y_c_gain, 572, 13, 4),
    PL(str_lut_slope, 572, 17, 12),
    PL(str_lut_x[0], 573, 0, 8), PL(str_lut_x[1], 573, 8, 8), PL(str_lut_y[0], 573, 16, 8),
    PL(str_lut_y[1], 573, 24, 8),
    PL(ker_norm_lut_x[0], 574, 0, 5), PL(ker_norm_lut_x[1], 574, 5, 5), PL(ker_norm_lut_y[0], 574, 10, 4),
    PL(ker_norm_lut_y[1], 574, 14, 4), PL(ker_norm_lut_slope, 574, 18, 9),
    PL(blend_up_lut_x[0], 575, 0, 8), PL(blend_up_lut_x[1], 575, 8, 8), PL(blend_up_lut_y[0], 575, 16, 7),
    PL(blend_up_lut_y[1], 575, 23, 7), PL(blend_up_en, 575, 30, 1),
    PL(blend_chroma_lut_x[0], 576, 0, 8), PL(blend_chroma_lut_x[1], 576, 8, 8),
    PL(blend_chroma_lut_y[0], 576, 16, 7), PL(blend_chroma_lut_y[1], 576, 23, 7), PL(color_portrait_en, 576, 30, 1),
    PL(blend_up_lut_slope, 577, 0, 11), PL(blend_chroma_lut_slope, 577, 11, 11),
    PL(blend_hfg_lut_x[0], 578, 0, 8), PL(blend_hfg_lut_x[1], 578, 8, 8), PL(blend_hfg_lut_y[0], 578, 16, 7),
    PL(blend_hfg_lut_y[1], 578, 23, 7),
    PL(blend_hfg_lut_slope, 579, 0, 11), PL(erode_lut_x[0], 579, 11, 8), PL(erode_lut_y[0], 579, 19, 12),
    PL(erode_lut_x[1], 580, 0, 8), PL(erode_lut_x[2], 580, 8, 8), PL(erode_lut_x[3], 580, 16, 8),
    PL(erode_lut_x[4], 580, 24, 8),
    PL(erode_lut_y[1], 581, 0, 12), PL(erode_lut_slope[0], 581, 12, 17), PL(erode_lut_y[2], 582, 0, 12),
    PL(erode_lut_slope[1], 582, 12, 17), PL(erode_lut_y[3], 583, 0, 12), PL(erode_lut_slope[2], 583, 12, 17),
    PL(erode_lut_y[4], 584, 0, 12), PL(erode_lut_slope[3], 584, 12, 17),
    PL(blur_erode_tap, 585, 0, 2), PL(blur_dilate_tap, 585, 2, 2), PL(blur_dilate_shift, 585, 4, 3),
    PL(dilate_lut_x[0], 585, 7, 8), PL(dilate_lut_y[0], 585, 15, 12),
    PL(dilate_lut_x[1], 586, 0, 8), PL(dilate_lut_x[2], 586, 8, 8), PL(dilate_lut_x[3], 586, 16, 8),
    PL(dilate_lut_x[4], 586, 24, 8),
    PL(dilate_lut_y[1], 587, 0, 12), PL(dilate_lut_slope[0], 587, 12, 17), PL(dilate_lut_y[2], 588, 0, 12),
    PL(dilate_lut_slope[1], 588, 12, 17), PL(dilate_lut_y[3], 589, 0, 12), PL(dilate_lut_slope[2], 589, 12, 17),
    PL(dilate_lut_y[4], 590, 0, 12), PL(dilate_lut_slope[3], 590, 12, 17),
    PL(boost_y_r_gain, 591, 0, 4), PL(boost_y_g_gain, 591, 4, 4), PL(boost_y_b_gain, 591, 8, 4),
    PL(boost_c_y_gain, 591, 12, 4), PL(boost_c_c_gain, 591, 16, 4), PL(boost_c_r_gain, 591, 20, 4),
    PL(boost_c_g_gain, 591, 24, 4), PL(boost_c_b_gain, 591, 28, 4),
    PL(dis_lsb, 592, 0, 1),
    PL(jbf_lut_s[0], 593, 0, 8), PL(jbf_lut_s[1], 593, 8, 8), PL(jbf_lut_s[2], 593, 16, 8), PL(jbf_en, 593, 24, 1),
    PL(jbf_tap, 593, 25, 2), PL(jbf_c_gain, 593, 27, 2), PL(jbf_guide, 593, 29, 1),
    PL(jbf_lut_r[0], 594, 0, 10), PL(jbf_lut_r[1], 594, 10, 10), PL(jbf_lut_r[2], 594, 20, 10),
    PL(jbf_lut_r[3], 595, 0, 10), PL(jbf_lut_r[4], 595, 10, 10), PL(jbf_lut_r[5], 595, 20, 10),
    PL(jbf_lut_r[6], 596, 0, 10), PL(jbf_lut_r[7], 596, 10, 10), PL(jbf_lut_r[8], 596, 20, 10),
    PL(jbf_lut_r[9], 597, 0, 10), PL(jbf_lut_r[10], 597, 10, 10), PL(jbf_lut_r[11], 597, 20, 10),
    PL(jbf_lut_r[12], 598, 0, 10), PL(jbf_lut_r[13], 598, 10, 10), PL(jbf_lut_r[14], 598, 20, 10),
    PL(jbf_lut_b[0], 599, 0, 8), PL(jbf_lut_b[1], 599, 8, 8), PL(jbf_lut_b[2], 599, 16, 8),
    PL(jbf_lut_b[3], 599, 24, 8), PL(jbf_lut_b[4], 600, 0, 8), PL(jbf_lut_b[5], 600, 8, 8),
    PL(jbf_lut_b[6], 600, 16, 8), PL(jbf_lut_b[7], 600, 24, 8), PL(jbf_lut_b[8], 601, 0, 8),
    PL(hfg_en, 604, 0, 1), PL(hfg_alpha_en, 604, 1, 1), PL(hfc_noise_std, 604, 2, 8),
    PL(hfg_roughness_ratio, 604, 10, 8),
    PL(hfg_noise_gseed, 605, 0, 16), PL(hfg_noise_seed0, 605, 16, 16), PL(hfg_noise_seed1, 606, 0, 16),
    PL(hfg_noise_seed2, 606, 16, 16),
};
#undef PL

TEST(RegisterImage, EveryFieldInItsOwnBits) {
  for (const Placement& f : kPlacements) {
    // A new rig for every field keeps the ones of one field out of the check of the next.
    ImageRig r;
    *f.field(r.rec(0)) = 0xFFFFFFFFu;
    r.pack();
    for (uint32_t w = kFirstControl; w < kWords; ++w) {
      // The source is 32 ones, so a narrower field must be cut to its width before shifting. For
      // hfg_noise_seed0, 16 bits at bit 16, the word has to be 0xFFFF0000 and the other 37 control
      // words 0.
      const uint32_t expected = w == f.word ? ((f.width == 32 ? 0xFFFFFFFFu : (1u << f.width) - 1u) << f.lsb) : 0u;
      ASSERT_EQ(r.img[0][w], expected) << f.name << " word " << w;
    }
  }
}

TEST(RegisterImage, FieldsCoverExactlyTheBitsNotKept) {
  // Zero image, record all ones: every bit but the kept ones (and render_gauss) set.
  ImageRig r;
  // Overwriting the bytes reaches signed and unsigned fields alike without naming them. The cast
  // to void* tells the compiler that the raw overwrite is intended.
  std::memset(static_cast<void*>(&r.rec(2)), 0xFF, sizeof(Csr));
  r.pack();
  for (uint32_t w = kFirstControl; w < kWords; ++w) {
    uint32_t expected = ~keep_mask(w);
    if (w == 572) expected &= ~0x80u;  // render_gauss is always written 0
    EXPECT_EQ(r.img[2][w], expected) << "word " << w;
  }
}

// The reverse of the previous test: the image is all ones and the record zero, so a bit still set
// afterwards is one the packing preserved.
TEST(RegisterImage, KeptBitsAndUntouchedWordsHoldTheCallersValue) {
  // dis_lsb shares its word with 31 kept bits, so both values are tried: 0 must clear bit 0 and
  // give 0xFFFFFFFE, and 1 must leave 0xFFFFFFFF.
  for (uint32_t dis_lsb : {0u, 1u}) {
    ImageRig r(0xFFFFFFFFu);
    for (uint32_t p = 0; p < 3; ++p) r.rec(p).dis_lsb = dis_lsb;
    r.pack();
    for (uint32_t p = 0; p < 3; ++p) {
      const std::vector<uint32_t>& im = r.img[p];
      EXPECT_EQ(bits(im[571], 26, 6), 0x3Fu);
      EXPECT_EQ(im[592], 0xFFFFFFFEu | dis_lsb);
      EXPECT_EQ(bits(im[601], 8, 24), 0xFFFFFFu);
      EXPECT_EQ(im[602], 0xFFFFFFFFu);
      EXPECT_EQ(im[603], 0xFFFFFFFFu);
      EXPECT_EQ(bits(im[572], 7, 1), 0u);
      for (uint32_t w = kFirstControl; w < kWords; ++w) {
        // Word 592 depends on dis_lsb and was compared above; keep_mask() alone does not describe
        // it.
        if (w == 592) continue;
        EXPECT_EQ(im[w], keep_mask(w)) << "F" << p << " word " << w;
      }
    }
  }
}

// ---- image addresses and the result record ----

TEST(RegisterImage, MissingImagesAreSkippedAndParametersStillCopied) {
  struct Case {
    const char* name;
    bool give[3];
    // A null array differs from an array of three null entries: in the first case there is nothing
    // to index at all.
    bool null_array;
  };
  for (const Case& c : {Case{"OnlyF1", {false, true, false}, false}, Case{"AllNull", {false, false, false}, false},
                        Case{"NullArray", {true, true, true}, true}, Case{"All", {true, true, true}, false}}) {
    ImageRig r(0x5A5A5A5Au);
    for (uint32_t p = 0; p < 3; ++p) {
      // A different gain in each pass, so an image that took another pass's record would show the
      // wrong one of 10, 11 and 12.
      r.rec(p).bm_gain_bg = 10 + p;
      if (!c.give[p]) r.ptrs[p] = nullptr;
    }
    if (c.null_array) r.result.bokD1aRegs = static_cast<uint32_t**>(nullptr);
    r.core.bok_params = BOKParams{1, 120, 0, 40, 41, 12, 200, 201, BOKZoomRatio{1.5f, 2.0f, 1.25f, 3.0f}};
    // Makes the parameter block differ from the source beforehand, so the equality below can only
    // come from a copy.
    std::memset(&r.result.bokparams, 0xCC, sizeof r.result.bokparams);
    r.pack();
    for (uint32_t p = 0; p < 3; ++p) {
      const bool written = c.give[p] && !c.null_array;
      // Words 569 and 0 stand for the control and template parts, so an image is either written in
      // both or in neither.
      EXPECT_EQ(r.img[p][569] != 0x5A5A5A5Au, written) << c.name << " F" << p;
      EXPECT_EQ(r.img[p][0] != 0x5A5A5A5Au, written) << c.name << " F" << p;
      if (written) {
        EXPECT_EQ(bits(r.img[p][569], 8, 8), 10 + p) << c.name;
      } else {
        // Comparing the entire vector shows that a skipped image got no boost word either.
        EXPECT_EQ(r.img[p], std::vector<uint32_t>(kWords, 0x5A5A5A5Au)) << c.name;
      }
    }
    EXPECT_EQ(0, std::memcmp(&r.result.bokparams, &r.core.bok_params, sizeof(BOKParams))) << c.name;
    EXPECT_EQ(r.result.isKeyFrame, 77u) << c.name;
  }
  QELVOCore core;
  core.set_result_info(nullptr);  // nothing to write, no crash
}

TEST(RegisterImage, ResultDumpFromLogLevelTwoEvenWithoutImages) {
  // The largest value checks that the level is compared as unsigned; read as -1 it would fall
  // below 2 and print nothing.
  for (uint32_t level : {1u, 2u, 0xFFFFFFFFu}) {
    ImageRig r(0x5A5A5A5Au);
    r.core.adbParam.logLevel = level;
    for (uint32_t*& ptr : r.ptrs) ptr = nullptr;
    r.core.bok_params = BOKParams{1, 120, 0, 40, 41, 12, 200, 201, BOKZoomRatio{1.5f, 2.0f, 1.25f, 3.0f}};
    qelvo_test::LogCapture log;
    r.pack();
    EXPECT_EQ(log.count("[print_results]\n"), level >= 2 ? 1u : 0u) << level;
    EXPECT_EQ(0, std::memcmp(&r.result.bokparams, &r.core.bok_params, sizeof(BOKParams))) << level;
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(r.img[p], std::vector<uint32_t>(kWords, 0x5A5A5A5Au)) << level;
  }
}

// The dump runs before the first image word and the result parameters are
// written: a log sink looks at both when the dump's first line arrives.
struct DumpProbe {
  // What the sink needs and what it saw. The flags start false, so they can turn true only if the
  // sink found the expected line.
  const ImageRig* rig = nullptr;
  int seen = 0;
  bool image_untouched = false;
  bool params_untouched = false;
  // Static, because the host takes a plain function and returns the user pointer with each line.
  static void sink(void* user, uint32_t, const char*, const char* text) {
    DumpProbe& d = *static_cast<DumpProbe*>(user);
    if (std::string(text) != "[print_results]\n") return;
    ++d.seen;
    d.image_untouched = d.rig->img[0] == std::vector<uint32_t>(kWords, 0x5A5A5A5Au);
    const BOKParams& bp = d.rig->result.bokparams;
    // The rig's result starts zeroed and the block copied later has a bm_gain_bg of 40, so a zero
    // here means that the copy has not happened yet.
    d.params_untouched = bp.bm_en == 0 && bp.bm_gain_bg == 0;
  }
};

TEST(RegisterImage, ResultDumpComesBeforeAnyWrite) {
  ImageRig r(0x5A5A5A5Au);
  r.core.adbParam.logLevel = 2;
  r.core.bok_params = BOKParams{1, 120, 0, 40, 41, 12, 200, 201, BOKZoomRatio{1.5f, 2.0f, 1.25f, 3.0f}};
  DumpProbe probe;
  probe.rig = &r;
  // The sink is global and holds the address of a local probe, so it has to be taken off again
  // before the test returns.
  pernox_set_log_sink(&DumpProbe::sink, &probe);
  r.pack();
  pernox_set_log_sink(nullptr, nullptr);
  EXPECT_EQ(probe.seen, 1);
  EXPECT_TRUE(probe.image_untouched);
  EXPECT_TRUE(probe.params_untouched);
  // Shows that the writes did follow, without which the two flags above would prove nothing about
  // order.
  EXPECT_NE(r.img[0][569], 0x5A5A5A5Au);
  EXPECT_EQ(r.result.bokparams.bm_gain_bg, 40);
}

TEST(RegisterImage, WithoutTemplateTheTemplateWordsStay) {
  ImageRig r(0x11111111u);
  // Only pass 0 loses its template. Pass 1 must still receive its own, which starts two templates
  // into the database.
  r.core.kernel_template[0] = nullptr;
  r.pack();
  for (uint32_t w = 0; w < 377; ++w) ASSERT_EQ(r.img[0][w], 0x11111111u) << w;
  EXPECT_EQ(r.img[0][377], 0u);  // boost words are written
  EXPECT_EQ(0, std::memcmp(r.img[1].data(), r.kdb.data() + 2 * kKernelTemplateBytes, kKernelTemplateBytes));
}

// ---- with the derivation ----

TEST(RegisterImage, DerivedRecordsPackWideValuesLowAndKeepOldCurves) {
  ImageRig r;
  std::vector<uint32_t> tun = qelvo_test::preset_tuning();
  // The engine reads through this pointer on each qel_vo(), so later changes to elements of tun
  // take effect without setting it again. The vector must keep its storage for that.
  r.core.tuningDB = tun.data();
  r.core.adbParam.logLevel = 0;
  // 300 needs nine bits. The record keeps it in full, and the eight-bit field gets 300 - 256 = 44.
  tun[qelvo::pass_word(1, qelvo::PF_PLT_D_MIN)] = 300;
  tun[qelvo::pass_word(2, qelvo::PF_BLUR_ERODE_TAP)] = 1;
  tun[qelvo::pass_word(2, qelvo::PF_BLUR_ERODE_MAX)] = 90;
  tun[qelvo::pass_word(2, qelvo::PF_BLUR_ERODE_SIGMA)] = 10000;
  // The order matters: qel_vo() derives the records from the tuning words, and pack() turns the
  // records into images.
  r.core.qel_vo();
  r.pack();
  EXPECT_EQ(r.rec(1).plt_d_min, 300u);
  EXPECT_EQ(bits(r.img[1][570], 24, 8), 44u);
  // Words 579 to 584 carry the erode curve's points and slopes, with the blend_hfg slope in the
  // low bits of the first.
  const std::vector<uint32_t> first(r.img[2].begin() + 579, r.img[2].begin() + 585);
  EXPECT_EQ(bits(r.img[2][579], 19, 12), 221u);
  EXPECT_EQ(bits(r.img[2][584], 0, 12), 4095u);
  EXPECT_EQ(bits(r.img[2][584], 12, 17), 1281u);

  // Erode tap off: the next frame's image still carries the curve.
  tun[qelvo::pass_word(2, qelvo::PF_BLUR_ERODE_TAP)] = 0;
  tun[qelvo::pass_word(2, qelvo::PF_BLUR_ERODE_SIGMA)] = 0;
  // Clears the old image so that an equal curve can only come from the record, not from memory.
  // The size is unchanged, so the storage and the address in ptrs stay the same.
  r.img[2].assign(kWords, 0);
  r.core.qel_vo();
  r.pack();
  EXPECT_EQ(std::vector<uint32_t>(r.img[2].begin() + 579, r.img[2].begin() + 585), first);
  // The tap itself does follow the new tuning; it is just the curve that remains from the earlier
  // frame.
  EXPECT_EQ(bits(r.img[2][585], 0, 2), 0u);
}

}  // namespace
