#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "QELVOCore.h"
#include "adb_param.h"
#include "tuning_db.h"

using namespace qelvo;

namespace {

TEST(TuningTable, LayoutNamesAndPresets) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < kTuningWordCount; ++i) {
    const TuningWordInfo& w = kTuningTable[i];
    ASSERT_NE(w.name, nullptr);
    EXPECT_EQ(std::strncmp(w.name, "QEL_VO_", 7), 0) << i;
    names.insert(w.name);
    EXPECT_LE(w.lo, w.hi) << w.name;
    // Presets are stored unsigned. A signed word has to go through int32_t before it is widened,
    // or -1 would arrive as 4294967295 and exceed its upper bound.
    const int64_t preset = w.is_signed ? static_cast<int64_t>(static_cast<int32_t>(w.preset)) : w.preset;
    EXPECT_GE(preset, w.lo) << w.name;
    EXPECT_LE(preset, w.hi) << w.name;
    EXPECT_EQ(kTuningPresets[i], w.preset) << w.name;
  }
  // A set drops repeats, so the size proves that the names are distinct as well as how many there
  // are.
  EXPECT_EQ(names.size(), 310u);
  struct Boundary {
    uint32_t word;
    const char* name;
  };
  // First and last word of each block. The three passes take 64 words each, from 54, 118 and 182,
  // so a shift inside a block shows at its end.
  const Boundary boundaries[] = {
      {0, "QEL_VO_FOCUS_ROI_PERCENT"},       {15, "QEL_VO_FOCUS_MAX_VAL"},
      {16, "QEL_VO_ZOOM_INTERP_F0_EN"},      {21, "QEL_VO_ZOOM_BOOST_ALPHA_F1"},
      {22, "QEL_VO_DOF_MAX_BLUR_VALUE_BG_L"}, {37, "QEL_VO_DOF_CLEAR_RANGE_Y1_L"},
      {38, "QEL_VO_DOF_MAX_BLUR_VALUE_BG_U"}, {53, "QEL_VO_DOF_CLEAR_RANGE_Y1_U"},
      {54, "QEL_VO_F0_JBF_EN"},              {117, "QEL_VO_F0_DITHER_C"},
      {118, "QEL_VO_F1_JBF_EN"},             {181, "QEL_VO_F1_DITHER_C"},
      {182, "QEL_VO_F2_JBF_EN"},             {245, "QEL_VO_F2_DITHER_C"},
      {246, "QEL_VO_RSV00"},                 {271, "QEL_VO_RSV25"},
      {272, "QEL_VO_RSV26"},                 {309, "QEL_VO_RSV63"},
  };
  for (const Boundary& b : boundaries) EXPECT_STREQ(kTuningTable[b.word].name, b.name);
}

TEST(TuningTable, OnlyTheThreeOffsetsAreSigned) {
  std::set<uint32_t> signed_words;
  for (uint32_t i = 0; i < kTuningWordCount; ++i) {
    if (kTuningTable[i].is_signed) signed_words.insert(i);
  }
  // The same field in each pass, 42 words into its block: 54 + 42, 118 + 42 and 182 + 42.
  EXPECT_EQ(signed_words, (std::set<uint32_t>{96, 160, 224}));
  EXPECT_EQ(kTuningTable[160].lo, -18);
  EXPECT_EQ(kTuningTable[160].hi, 18);
  EXPECT_STREQ(kTuningTable[pass_word(1, PF_PLT_R_OFST)].name, "QEL_VO_F1_PLT_R_OFST");
}

TEST(TuningTable, NamedIndicesAndPresets) {
  EXPECT_EQ(TUN_RSV21, 267u);
  EXPECT_EQ(pass_word(2, PF_BOOST_LUT_MAX), 201u);
  EXPECT_EQ(tuning_word_index("QEL_VO_F1_BOOST_LUT_MAX"), 137);
  EXPECT_EQ(tuning_word_index("QEL_VO_NOT_A_WORD"), -1);
  EXPECT_EQ(kTuningPresets[TUN_JBF_SIGMA_R], 25000u);
  EXPECT_EQ(kTuningPresets[pass_word(0, PF_JBF_SIGMA_B)], 25000u);
  EXPECT_EQ(kTuningPresets[pass_word(1, PF_JBF_SIGMA_B)], 10000u);
  EXPECT_EQ(kTuningPresets[pass_word(2, PF_HFG_NOISE_SEED1)], 56905u);
  EXPECT_EQ(kTuningPresets[TUN_FOCUS_MEDIAN_FILTER_SIZE], 9u);
  EXPECT_EQ(sizeof kTuningPresets, 1240u);
}

// The stages and their tests both reach a reserve word through its role
// name, so only this table shows which word a role names.
TEST(TuningTable, RoleNamesOfTheReserveWords) {
  struct Role {
    TuningWord word;
    const char* name;
  };
  const Role roles[] = {
      {TUN_ISZ_FOCUS_AT_MIN, "QEL_VO_RSV00"},    {TUN_ISZ_FOCUS_AT_MAX, "QEL_VO_RSV01"},
      {TUN_ISZ_MAG_AT_MIN, "QEL_VO_RSV02"},      {TUN_ISZ_MAG_AT_MAX, "QEL_VO_RSV03"},
      {TUN_ISZ_RAMP_FRAMES, "QEL_VO_RSV04"},     {TUN_DOF_NORM, "QEL_VO_RSV06"},
      {TUN_GAIN_MODE, "QEL_VO_RSV07"},           {TUN_INVERT_DEPTH, "QEL_VO_RSV08"},
      {TUN_ISZ_BLUR_OFFSET, "QEL_VO_RSV09"},     {TUN_F0_BOOST_MAX_FOLLOW, "QEL_VO_RSV10"},
      {TUN_F0_BOOST_MAX_NEAR, "QEL_VO_RSV11"},   {TUN_F0_BOOST_MAX_FAR, "QEL_VO_RSV12"},
      {TUN_KERNEL0_GAIN, "QEL_VO_RSV13"},        {TUN_KERNEL1_GAIN, "QEL_VO_RSV14"},
      {TUN_REFINE_EN, "QEL_VO_RSV15"},           {TUN_FG_MARK_SIZE, "QEL_VO_RSV16"},
      {TUN_JBF_SIZE, "QEL_VO_RSV17"},            {TUN_JBF_SIGMA_R, "QEL_VO_RSV18"},
      {TUN_JBF_SIGMA_S, "QEL_VO_RSV19"},         {TUN_LPF_TAP, "QEL_VO_RSV20"},
      {TUN_LPF_SEL_HOLD, "QEL_VO_RSV21"},        {TUN_FOCUS_CHANGE_TH, "QEL_VO_RSV23"},
      {TUN_FG_MASK_TH, "QEL_VO_RSV24"},          {TUN_REFINE_ALPHA, "QEL_VO_RSV25"},
  };
  for (const Role& r : roles) EXPECT_STREQ(kTuningTable[r.word].name, r.name) << r.word;
}

TEST(AdbParamTable, DefaultsAndNames) {
  QELVOCore core;
  const uint32_t head[] = {0, 0, 0, 1, 1000, 32, 32, 0, 255, 255};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(core.adbParam.word[i], head[i]) << i;
  for (uint32_t i = 10; i < 75; ++i) EXPECT_EQ(core.adbParam.word[i], 0u) << i;
  EXPECT_EQ(core.adbParam.word[75], 1u);
  EXPECT_EQ(core.adbParam.word[76], 0u);
  // The pass blocks start at word 77 with 13 words each. Pass 1, column 4 is therefore word 77 +
  // 13 + 4 = 94, the index that adb_pass_word() must return below.
  const uint32_t per_pass[3][13] = {{0, 1, 0, 0, 112, 0, 128, 0, 9, 15, 1, 1, 0},
                                    {1, 1, 1, 4, 128, 0, 128, 3, 12, 10, 1, 1, 0},
                                    {1, 1, 0, 4, 255, 0, 128, 3, 12, 10, 1, 0, 0}};
  for (uint32_t p = 0; p < 3; ++p) {
    for (uint32_t f = 0; f < 13; ++f) {
      EXPECT_EQ(core.adbParam.word[77 + 13 * p + f], per_pass[p][f]) << p << "/" << f;
    }
  }
  EXPECT_STREQ(kAdbParamTable[0].name, "QEL_VO_LOG_LEVEL");
  EXPECT_STREQ(kAdbParamTable[1].name, "QEL_VO_DEBUG_LEVEL");
  EXPECT_STREQ(kAdbParamTable[12].name, "QEL_VO_FOCUS_BANK_PRE00");
  EXPECT_STREQ(kAdbParamTable[71].name, "QEL_VO_FOCUS_BANK_PRE59");
  EXPECT_STREQ(kAdbParamTable[94].name, "QEL_VO_F1_STR_LUT_X1");
  EXPECT_STREQ(kAdbParamTable[115].name, "QEL_VO_F2_BLEND_UP_LPF_STR0_EN");
  EXPECT_EQ(adb_pass_word(1, APF_STR_LUT_X1), 94u);
  EXPECT_EQ(ADB_DIS_LSB, 76u);
}

}  // namespace
