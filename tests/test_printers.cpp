// Record dumps and table grids: line shapes, name widths, value forms, field
// order and the fixed-buffer limits.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "adb_param.h"
#include "frame_fixture.h"
#include "grid_printers.h"
#include "log_capture.h"
#include "printers.h"
#include "tuning_db.h"

namespace {

using qelvo_test::LogCapture;

// Cuts the text at each newline and keeps empty lines, but a final newline opens no extra line:
// "a\n\n" gives "a" and "", and an empty text gives no lines. Tests that count lines or compare
// back() rely on this.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last piece without a newline still counts as a line. Setting end to the text size makes
    // start pass the end, which stops the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  // compare() limits itself to the characters the line has, so a line shorter than the prefix is
  // unequal rather than an error. The comparison result adds 0 or 1 to the count.
  for (const auto& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Positions of the pieces in the text must increase (each piece found after
// the previous one).
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  size_t pos = 0;
  for (const auto& p : pieces) {
    const size_t at = text.find(p, pos);
    // ASSERT leaves only this helper, so the calling test carries on with its later checks.
    // Without the return, pos would be computed from npos for the remaining pieces.
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << p;
    // The search resumes behind the matched piece, so two pieces cannot share characters and a
    // repeated piece needs a second occurrence.
    pos = at + p.size();
  }
}

QELVOProcInfo make_proc() {
  // Value-initialization zeroes the plain fields that are not set below, so a dump of this record
  // has the same text on each run.
  QELVOProcInfo proc{};
  proc.action = -3;
  proc.frameId = 42;
  // The largest 32-bit value shows that dof prints unsigned, while action -3 above shows a signed
  // field. The fractions used in this record, such as 0.125, are exact in binary, so their printed
  // digits carry no rounding.
  proc.dof = 4294967295u;
  proc.boost = 1;
  proc.kernelID = 2;
  proc.zoomRatio = 0.125f;
  proc.sensorCrop.pixel_array_width = 4000;
  proc.sensorCrop.pixel_array_height = 65535;
  proc.sensorCrop.sensor_size_h1 = 3000;
  proc.yuvoR1Crop.in_width = 1920;
  proc.yuvoR1Crop.out_height = 270;
  proc.bokFocusIn = BOKFocusInfo{5, {-5, 7}, {100, 200}, 90};
  // Two elements are the least that show both element forms: one followed by a comma and the last
  // one without.
  proc.refocusIn.keyframeList = {BOKKeyFrame{7, 1}, BOKKeyFrame{9, 200}};
  proc.refocusIn.isKeyFrame = 1;
  proc.refocusIn.frameId = 8;
  proc.refocusIn.dof = 3;
  proc.refocusIn.focusInfo = BOKFocusInfo{6, {1, 2}, {3, 4}, 0};
  proc.refocusIn.bokparams = BOKParams{1, 128, 0, 32, 16, 4, 255, 200, {2.0f, 1.0f, 1.5f, 0.125f}};
  return proc;
}

// ---- settings ----

TEST(SettingsPrinters, FreshInstanceDumpsDebugDefaultsAndSkipsMissingTuning) {
  // tuningDB is left as the constructor set it. The dump must then print the warning in place of
  // the tuning lines and still go on to the frame record.
  QELVOCore core;
  LogCapture log;
  const QELVOProcInfo proc{};
  core.print_settings(proc);

  // Guards the lines()[0] reads below, which would be out of range on an empty capture.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].text, "[print_settings]\n");
  EXPECT_EQ(log.lines()[0].module, 0x10004002u);
  EXPECT_EQ(log.lines()[0].tag, "AppQELVO");

  const std::string all = log.joined();
  const auto lines = split_lines(all);
  // The prefix count pins the number of debug parameters: adding or removing one in the dump means
  // changing 116 here.
  EXPECT_EQ(count_prefix(lines, "[adbParam] "), 116u);
  // Defaults, each name padded to 35.
  for (const char* expected : {
           "[adbParam] QEL_VO_LOG_LEVEL                    = 0\n",
           "[adbParam] QEL_VO_FOCUS_RESET                  = 1\n",
           "[adbParam] QEL_VO_ZOOM_RATIO_PRE               = 1000\n",
           "[adbParam] QEL_VO_BM_MAX_BLUR_BG_PRE           = 255\n",
           "[adbParam] QEL_VO_FOCUS_BANK_PRE59             = 0\n",
           "[adbParam] QEL_VO_DOF_MAPPING_MODE             = 1\n",
           "[adbParam] QEL_VO_F1_STR_LUT_X1                = 128\n",
           "[adbParam] QEL_VO_F2_STR_LUT_X1                = 255\n",
           "[adbParam] QEL_VO_F0_KER_NORM_LUT_Y0           = 15\n",
       }) {
    EXPECT_TRUE(contains(all, expected)) << expected;
  }
  // The first line with this prefix must be the log level line. Equal positions prove it, because
  // the shorter text also matches every longer one that starts with it.
  EXPECT_EQ(all.find("[adbParam] "), all.find("[adbParam] QEL_VO_LOG_LEVEL "));
  EXPECT_EQ(count_prefix(lines, "[tuningDB] "), 0u);
  EXPECT_TRUE(log.contains("[warning][print_settings] no tuning database\n"));
  expect_in_order(all, {"[print_settings]\n", "[adbParam] QEL_VO_LOG_LEVEL ",
                        "[adbParam] QEL_VO_F2_BLEND_UP_LPF_STR0_EN      = 0\n",
                        "[bokProcInfo] action "});
  // The zoom ratio block closes the dump, so its last line is the end of the joined text. Zero
  // keeps its six-digit form, 0.00000, even though the value is exact.
  EXPECT_EQ(lines.back(), "[.zoomRatio] p2                 = 0.00000");
}

TEST(SettingsPrinters, DumpOrderWithFrameTuning) {
  QELVOCore core;
  const std::vector<uint32_t> tuning = qelvo_test::preset_tuning();
  // The core receives a bare pointer into the vector, so the vector must stay alive and must not
  // be resized until print_settings has returned.
  core.tuningDB = tuning.data();
  LogCapture log;
  core.print_settings(make_proc());
  const std::string all = log.joined();
  EXPECT_EQ(count_prefix(split_lines(all), "[tuningDB] "), 310u);
  EXPECT_FALSE(log.contains("no tuning database"));
  // First and last names of a block are both listed, so the search fails if the debug, tuning and
  // frame blocks are interleaved or swapped, not just if one is absent.
  expect_in_order(all, {"[print_settings]\n", "[adbParam] QEL_VO_LOG_LEVEL ",
                        "[adbParam] QEL_VO_F2_BLEND_UP_LPF_STR0_EN ",
                        "[tuningDB] QEL_VO_FOCUS_ROI_PERCENT ", "[tuningDB] QEL_VO_RSV63 ",
                        "[bokProcInfo] action ", "[.zoomRatio] p2 "});
}

TEST(SettingsPrinters, TuningWordsSignedOnlyForTheThreeOffsets) {
  // All bits set is the pattern that tells the two forms apart: the same word reads -1 as signed
  // and 4294967295 as unsigned.
  std::vector<uint32_t> tuning(qelvo::kTuningWordCount, 0xFFFFFFFFu);
  const auto lines = split_lines(qelvo::print_tuning_db(tuning.data(), "tuningDB"));
  ASSERT_EQ(lines.size(), 310u);

  const std::string prefix = "[tuningDB] ";
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const std::string name = qelvo::kTuningTable[i].name;
    // Keeps 35 - name.size() below from wrapping around as an unsigned value, and guarantees at
    // least one padding space.
    ASSERT_LE(name.size(), 34u);
    // Name padded to 35, at least one space before " = ".
    std::string expected = prefix + name + std::string(35 - name.size(), ' ') + " = ";
    // The three signed words lie 64 apart, one for each of F0, F1 and F2. A change in the table's
    // order moves these indexes, and the whole lines below then show which word moved.
    const bool offset = i == 96 || i == 160 || i == 224;
    expected += offset ? "-1" : "4294967295";
    EXPECT_EQ(lines[i], expected) << "word " << i;
  }
  // The loop takes its names from the same table as the printer, so a renamed entry would pass
  // there. These literal lines pin the names themselves at both ends and at the signed words.
  EXPECT_EQ(lines[0], "[tuningDB] QEL_VO_FOCUS_ROI_PERCENT            = 4294967295");
  EXPECT_EQ(lines[160], "[tuningDB] QEL_VO_F1_PLT_R_OFST                = -1");
  // 31 characters cover the 11 of "[tuningDB] " and the 20 of the name, leaving out the padding
  // and the value, which the loop has checked.
  EXPECT_EQ(lines[96].substr(0, 31), "[tuningDB] QEL_VO_F0_PLT_R_OFST");
  EXPECT_EQ(lines[224].substr(0, 31), "[tuningDB] QEL_VO_F2_PLT_R_OFST");
  EXPECT_EQ(lines[309], "[tuningDB] QEL_VO_RSV63" + std::string(23, ' ') + " = 4294967295");

  // A null table gives an empty text instead of being read.
  EXPECT_EQ(qelvo::print_tuning_db(nullptr, "tuningDB"), "");
}

TEST(SettingsPrinters, ProcInfoLinesAndNestedLabels) {
  const std::string text = qelvo::print_proc_info(make_proc(), "bokProcInfo");
  const auto lines = split_lines(text);
  // 6 + 12 + 8 + 4 + (2 + 2 key frames) + 3 + 4 + 8 + 4
  EXPECT_EQ(lines.size(), 53u);

  // The caller's label appears on the record's own fields only; nested blocks print under their
  // member name. Entries that hold several lines also prove that those lines are adjacent, which
  // separate searches would not.
  for (const char* expected : {
           "[bokProcInfo] action             = -3\n",
           "[bokProcInfo] dof                = 4294967295\n",
           "[bokProcInfo] kernelID           = 2\n",
           "[bokProcInfo] zoomRatio          = 0.125000\n",
           "[.sensorCrop] pixel_array_width  = 4000\n",
           "[.sensorCrop] pixel_array_height = 65535\n",
           "[.sensorCrop] sensor_size_h1     = 3000\n",
           "[.yuvoR1Crop] in_width           = 1920\n",
           "[.yuvoR1Crop] out_height         = 270\n",
           "[.bokFocusIn] frameId            = 5\n"
           "[.bokFocusIn] box0               = [-5, 7]\n"
           "[.bokFocusIn] box1               = [100, 200]\n"
           "[.bokFocusIn] conf               = 90\n",
           "[refocusIn] \"keyframeList\": {\n"
           "[refocusIn]     {7, 1},           \n"
           "[refocusIn]     {9, 200}          \n"
           "[refocusIn] }\n"
           "[refocusIn] isKeyFrame         = 1\n"
           "[refocusIn] frameId            = 8\n"
           "[refocusIn] dof                = 3\n"
           "[.focusInfo] frameId            = 6\n",
           "[.bokparams] bm_gain_bg         = 32\n",
           "[.zoomRatio] app                = 2.00000\n",
       }) {
    // Each expected text ends in a newline, so a value with extra digits behind it does not match.
    EXPECT_TRUE(contains(text, expected)) << expected;
  }
  expect_in_order(text, {"[bokProcInfo] action ", "[bokProcInfo] zoomRatio ",
                         "[.sensorCrop] pixel_array_width ", "[.sensorCrop] sensor_size_h1 ",
                         "[.yuvoR1Crop] in_width ", "[.yuvoR1Crop] out_height ",
                         "[.bokFocusIn] frameId ", "[refocusIn] \"keyframeList\"",
                         "[.focusInfo] frameId ", "[.bokparams] bm_en ",
                         "[.bokparams] bm_max_blur_fg ", "[.zoomRatio] app ", "[.zoomRatio] p2 "});
  // Six significant digits are kept, so 0.125 prints as 0.125000 while 2 prints as 2.00000: digits
  // before the point use up the count, leading zeros do not.
  EXPECT_EQ(lines.back(), "[.zoomRatio] p2                 = 0.125000");
}

TEST(SettingsPrinters, KeyFrameListEdges) {
  QELVOProcInfo proc = make_proc();
  // With no elements the opening and closing lines remain and stand directly together, with no
  // blank line between them.
  proc.refocusIn.keyframeList.clear();
  std::string text = qelvo::print_proc_info(proc, "x");
  EXPECT_TRUE(contains(text, "[refocusIn] \"keyframeList\": {\n[refocusIn] }\n"));

  // The widest element fills the 18 characters exactly.
  proc.refocusIn.keyframeList = {BOKKeyFrame{4294967295u, 255}, BOKKeyFrame{0, 0}};
  // "{4294967295, 255}," has 1 + 10 + 2 + 3 + 1 + 1 = 18 characters, so it gets no padding. "{0,
  // 0}" has 6 and is followed by 12 spaces.
  text = qelvo::print_proc_info(proc, "x");
  EXPECT_TRUE(contains(text, "[refocusIn]     {4294967295, 255},\n"
                             "[refocusIn]     {0, 0}            \n"
                             "[refocusIn] }\n"));
}

// ---- parameter records ----

TEST(ParamPrinters, BokParamsLinesThenZoomRatios) {
  const BOKParams p{1, -7, 0, 32, 16, 4, 255, 200, {2.0f, 1.0f, 1.5f, 0.125f}};
  // The label goes in between one pair of brackets, so a label holding "][" prints as two
  // bracketed parts. The zoom ratio lines do not inherit it and use their own.
  EXPECT_EQ(qelvo::print_bok_params(p, "info][dof"),
            "[info][dof] bm_en              = 1\n"
            "[info][dof] bm_focus           = -7\n"
            "[info][dof] bm_single_side     = 0\n"
            "[info][dof] bm_gain_bg         = 32\n"
            "[info][dof] bm_gain_fg         = 16\n"
            "[info][dof] bm_clear_range     = 4\n"
            "[info][dof] bm_max_blur_bg     = 255\n"
            "[info][dof] bm_max_blur_fg     = 200\n"
            "[.zoomRatio] app                = 2.00000\n"
            "[.zoomRatio] sensor             = 1.00000\n"
            "[.zoomRatio] p1                 = 1.50000\n"
            "[.zoomRatio] p2                 = 0.125000\n");
  // An empty label leaves the brackets in place. The 24 characters are 3 for "[] ", 18 for the
  // padded name and 3 for " = ".
  EXPECT_EQ(qelvo::print_bok_params(p, "").substr(0, 24), "[] bm_en              = ");
}

TEST(ParamPrinters, BmParamsThreeDecimals) {
  // 12.3456 rounds to 12.346, and 0.0005, the smallest value here that still shows, rounds up to
  // 0.001 because the nearest float lies slightly above it.
  const QELVOCore::BMParams p{0.0f, 1.5f, -0.25f, 12.3456f, 255.0f, 0.0005f};
  EXPECT_EQ(qelvo::print_bm_params(p, "bm_ori"),
            "[bm_ori] bm_focus           = 0.000\n"
            "[bm_ori] bm_gain_bg         = 1.500\n"
            "[bm_ori] bm_gain_fg         = -0.250\n"
            "[bm_ori] bm_clear_range     = 12.346\n"
            "[bm_ori] bm_max_blur_bg     = 255.000\n"
            "[bm_ori] bm_max_blur_fg     = 0.001\n");
}

TEST(ParamPrinters, ZoomRatioFloatForms) {
  // The values visit both notations: 1e-5 is too small and 1234567 has too many digits for
  // six-digit plain form, so both switch to an exponent. 1 and 0 keep their trailing zeros.
  const BOKZoomRatio z{1.0f, 0.0f, 1e-5f, 1234567.0f};
  EXPECT_EQ(qelvo::print_zoom_ratio(z, "info][zoom_ratio"),
            "[info][zoom_ratio] app                = 1.00000\n"
            "[info][zoom_ratio] sensor             = 0.00000\n"
            "[info][zoom_ratio] p1                 = 1.00000e-05\n"
            "[info][zoom_ratio] p2                 = 1.23457e+06\n");
}

// The fixed buffer demands, after each line, that the line's length be less
// than the room still left behind it. With one-digit values a parameter line
// is label + 26 characters, so the eight lines pass up to a 429-character
// label; the six float lines ("1.500") are label + 30 and pass up to 555.
struct LimitCase {
  size_t label_len;
  bool bok_ok;
  bool bm_ok;
};

class ParamBufferLimit : public ::testing::TestWithParam<LimitCase> {};

// At 429 a parameter line is 455 characters, and nine of them, eight printed and one more as room,
// make 4095, still below 4096. At 430 they make 4104. For the floats, seven lines of 585 make 4095
// at 555, and seven of 586 make 4102 at 556.
TEST_P(ParamBufferLimit, ErrorTextAlone) {
  const LimitCase c = GetParam();
  const std::string label(c.label_len, 'L');
  // Each parameter needs a one-digit value, since a second digit would lengthen its line and move
  // the limit away from 429.
  const BOKParams p{1, 2, 3, 4, 5, 6, 7, 8, {1.0f, 1.0f, 1.0f, 1.0f}};
  const std::string bok = qelvo::print_bok_params(p, label);
  if (c.bok_ok) {
    EXPECT_EQ(split_lines(bok).size(), 12u);
    EXPECT_TRUE(contains(bok, "[.zoomRatio] p2 "));
  } else {
    // The whole text is replaced, so neither the lines that did fit nor the zoom ratios remain in
    // front of the error.
    EXPECT_EQ(bok, "error\n");
  }
  const QELVOCore::BMParams bm{1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
  const std::string bmt = qelvo::print_bm_params(bm, label);
  if (c.bm_ok) {
    EXPECT_EQ(split_lines(bmt).size(), 6u);
  } else {
    EXPECT_EQ(bmt, "error\n");
  }
}

// 429/430 and 555/556 sit on the two sides of each limit. 5000 makes even the first line longer
// than the buffer.
INSTANTIATE_TEST_SUITE_P(Labels, ParamBufferLimit,
                         ::testing::Values(LimitCase{16, true, true}, LimitCase{429, true, true},
                                           LimitCase{430, false, true},
                                           LimitCase{500, false, true},
                                           LimitCase{555, false, true},
                                           LimitCase{556, false, false},
                                           LimitCase{5000, false, false}));

// ---- register records ----

std::vector<std::string> csr_names(const std::string& text, const std::string& label) {
  // Reduces a dump to its field names in printed order, so that one comparison finds a missing,
  // added or moved field. A name ends at the first space, which follows even a name wider than its
  // column.
  std::vector<std::string> names;
  const std::string prefix = "[" + label + "] ";
  for (const auto& l : split_lines(text)) {
    EXPECT_EQ(l.compare(0, prefix.size(), prefix), 0) << l;
    const std::string rest = l.substr(prefix.size());
    names.push_back(rest.substr(0, rest.find(' ')));
  }
  return names;
}

TEST(ResultPrinters, BokCsrOrderAndForms) {
  QELVOCore::bok_csr c;
  // Clears every word first, so the fields not marked below print as 0 and the full-line checks
  // hold.
  std::memset(&c, 0, sizeof c);
  c.plt_r_ofst = -3;
  c.jbf_lut_r[0] = 5;
  c.jbf_lut_r[14] = 1023;
  c.str_lut_slope = 9;
  c.erode_lut_slope[3] = -16;
  // The register dump prints words as signed, so all bits set shows as -1 here, unlike in the
  // tuning dump.
  c.itune_hfg_method_sel = 0xFFFFFFFFu;
  c.dis_lsb = 77;  // not printed
  const std::string label = "info][results][bok_f1";
  const std::string text = qelvo::print_bok_csr(c, label);

  const std::vector<std::string> expected_names = {
      "bm_en", "bm_focus", "bm_single_side", "bm_gain_bg", "bm_gain_fg", "bm_clear_range",
      "bm_max_blur_bg", "bm_max_blur_fg", "render_en", "clear_in_lpf_en", "clear_in_lpf_sel",
      "clear_in_lpf_str0_en", "blur_erode_tap", "blur_dilate_tap", "blur_dilate_shift",
      "color_portrait_en", "jbf_en", "jbf_tap", "jbf_c_gain", "jbf_guide", "jbf_lut_r",
      "jbf_lut_s", "jbf_lut_b", "boost_y_c_gain", "boost_y_r_gain", "boost_y_g_gain",
      "boost_y_b_gain", "boost_c_y_gain", "boost_c_c_gain", "boost_c_r_gain", "boost_c_g_gain",
      "boost_c_b_gain", "plt_d_min", "plt_d_bit", "plt_s_min", "plt_s_bit", "plt_r_lv",
      "plt_r_ofst", "str_lut_x", "str_lut_y", "str_lut_slope", "ker_norm_lut_x",
      "ker_norm_lut_y", "ker_norm_lut_slope", "blend_up_en", "blend_up_lpf_en",
      "blend_up_lpf_sel", "blend_up_lpf_str0_en", "blend_up_lut_x", "blend_up_lut_y",
      "blend_up_lut_slope", "blend_chroma_lut_x", "blend_chroma_lut_y", "blend_chroma_lut_slope",
      "blend_hfg_lut_x", "blend_hfg_lut_y", "blend_hfg_lut_slope", "erode_lut_x", "erode_lut_y",
      "erode_lut_slope", "dilate_lut_x", "dilate_lut_y", "dilate_lut_slope", "ndg_en",
      "dither_en", "dither_y", "dither_c", "itune_rand_lut", "itune_rand_seed",
      "itune_dither_en", "itune_hfg_method_sel"};
  EXPECT_EQ(csr_names(text, label), expected_names);

  const std::string p = "[" + label + "] ";
  // Names wider than the 16-character column push the colon right instead of being cut. Table
  // entries are at least four wide, so 1023 and -16 still line up. str_lut_slope is a single word
  // yet prints in table form, with brackets.
  for (const std::string& expected : {
           p + "bm_en            : 0\n",
           p + "plt_r_ofst       : -3\n",
           p + "clear_in_lpf_str0_en : 0\n",
           p + "jbf_lut_r        : [   5   0   0   0   0   0   0   0   0   0   0   0   0   0 1023 ]\n",
           p + "jbf_lut_s        : [   0   0   0 ]\n",
           p + "str_lut_slope    : [   9 ]\n",
           p + "ker_norm_lut_slope : [   0 ]\n",
           p + "erode_lut_slope  : [   0   0   0 -16 ]\n",
           p + "itune_hfg_method_sel : -1\n",
       }) {
    EXPECT_TRUE(contains(text, expected)) << expected;
  }
  // Two names that must not appear at all. The list comparison above already excludes them, and
  // these lines name them when it happens.
  EXPECT_FALSE(contains(text, "dis_lsb"));
  EXPECT_FALSE(contains(text, "hfg_en"));
}

TEST(ResultPrinters, BokCsrCutAt4095WithoutMark) {
  QELVOCore::bok_csr c;
  const uint32_t min_word = 0x80000000u;  // prints as -2147483648, eleven characters
  // Fills the record through a word array and memcpy, so every field gets the value without being
  // named and without writing through a pointer of another type.
  uint32_t words[sizeof c / 4];
  for (auto& w : words) w = min_word;
  std::memcpy(&c, words, sizeof c);
  const std::string text = qelvo::print_bok_csr(c, "info][results][bok_f0");
  // One character of a 4096-byte buffer goes to the terminating zero. Unlike the parameter
  // printers, which replace the text with an error, this one keeps the beginning and drops the
  // rest.
  EXPECT_EQ(text.size(), 4095u);
  EXPECT_EQ(text.substr(0, 48), "[info][results][bok_f0] bm_en            : -2147");
  EXPECT_FALSE(contains(text, "error"));
  EXPECT_FALSE(contains(text, "itune_hfg_method_sel"));  // lost past the limit

  // Below the limit nothing is lost: the last line is whole.
  std::memset(&c, 0, sizeof c);
  const std::string small = qelvo::print_bok_csr(c, "info][results][bok_f0");
  EXPECT_LT(small.size(), 4095u);
  // 71 is also the length of the name list in the order check above; a field added to the dump
  // changes both.
  EXPECT_EQ(split_lines(small).size(), 71u);
  EXPECT_EQ(small.back(), '\n');
}

TEST(ResultPrinters, PrintResultsGridOrderThenRecords) {
  QELVOCore core;
  // Storage order of a pass: BOOST, BOOST_RB, BOOST_G; mark each table.
  for (int pass = 0; pass < 3; ++pass) {
    // Tens digit for the pass and units digit for the storage slot: pass 1 gets 20, 21 and 22. A
    // grid printed from the wrong table then shows the wrong number in its first cell.
    for (int t = 0; t < 3; ++t) std::memset(core.boost_lut[pass][t], 10 * (pass + 1) + t, 256);
  }
  // A single mark in the last record shows that its label is printed with its own data rather than
  // that of another pass.
  core.bok_f[2].plt_r_ofst = -3;
  LogCapture log;
  core.print_results();
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].text, "[print_results]\n");

  const std::string all = log.joined();
  // Joins the column header and the start of the first row, so each expected text ties a grid's
  // title to its first value, for example "F0 BOOST" to "  10 ".
  const std::string row0 = "\n          (000)(001)(002)(003)(004)(005)(006)(007)(008)(009)\n  (0000)  ";
  std::vector<std::string> order;
  for (int pass = 0; pass < 3; ++pass) {
    const std::string f = "[info][results] F" + std::to_string(pass);
    const int base = 10 * (pass + 1);
    order.push_back(f + " BOOST" + row0 + "  " + std::to_string(base) + " ");
    // Printing takes BOOST, BOOST_G, BOOST_RB, which is not the storage order, so the expected
    // values run base, base + 2, base + 1.
    order.push_back(f + " BOOST_G" + row0 + "  " + std::to_string(base + 2) + " ");
    order.push_back(f + " BOOST_RB" + row0 + "  " + std::to_string(base + 1) + " ");
  }
  order.push_back("[info][results][bok_f0] bm_en            : 0\n");
  order.push_back("[info][results][bok_f1] bm_en ");
  order.push_back("[info][results][bok_f2] bm_en ");
  order.push_back("[info][results][bok_f2] plt_r_ofst       : -3\n");
  expect_in_order(all, order);
  for (int pass = 0; pass < 3; ++pass) {
    const std::string f = "[info][results] F" + std::to_string(pass);
    // The newline in the search text keeps "BOOST" from also matching the titles of BOOST_G and
    // BOOST_RB. The ordered search would accept duplicates; the count does not.
    EXPECT_EQ(log.count(f + " BOOST\n"), 1u);
    EXPECT_EQ(log.count(f + " BOOST_G\n"), 1u);
    EXPECT_EQ(log.count(f + " BOOST_RB\n"), 1u);
  }
}

// ---- grids ----

const char kGridHeader[] = "          (000)(001)(002)(003)(004)(005)(006)(007)(008)(009)";

TEST(GridPrinters, ByteGridRows) {
  uint8_t table[256];
  // Each cell equals its index, so a shifted or skipped cell is visible in the row text.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);

  auto lines = split_lines(qelvo::lut_grid_text(table, "grid", 256));
  ASSERT_EQ(lines.size(), 2u + 26u + 1u);  // name, header, rows, closing empty line
  EXPECT_EQ(lines[0], "grid");
  EXPECT_EQ(lines[1], kGridHeader);
  EXPECT_EQ(lines[2], "  (0000)     0    1    2    3    4    5    6    7    8    9 ");
  EXPECT_EQ(lines[27], "  (0250)   250  251  252  253  254  255 ");
  EXPECT_EQ(lines[28], "");

  // A length that is a multiple of ten opens one more row that has a label but no values: 60 gives
  // rows 0000 to 0060, seven in all. Length 0 gives that bare row alone.
  lines = split_lines(qelvo::lut_grid_text(table, "g", 60));
  ASSERT_EQ(lines.size(), 2u + 7u + 1u);
  EXPECT_EQ(lines[7], "  (0050)    50   51   52   53   54   55   56   57   58   59 ");
  EXPECT_EQ(lines[8], "  (0060)  ");

  EXPECT_EQ(qelvo::lut_grid_text(table, "g", 3),
            std::string("g\n") + kGridHeader + "\n  (0000)     0    1    2 \n\n");
  EXPECT_EQ(qelvo::lut_grid_text(table, "g", 0),
            std::string("g\n") + kGridHeader + "\n  (0000)  \n\n");
  // A negative length prints no row at all, only the name, the header and the closing empty line.
  // INT32_MIN checks the same at the far end of the range.
  EXPECT_EQ(qelvo::lut_grid_text(table, "g", -1), std::string("g\n") + kGridHeader + "\n\n");
  EXPECT_EQ(qelvo::lut_grid_text(table, "g", INT32_MIN),
            std::string("g\n") + kGridHeader + "\n\n");
}

TEST(GridPrinters, WordGridSignedAndWidening) {
  uint32_t table[256] = {};
  table[0] = 0xFFFFFFFFu;
  table[1] = 123456;
  table[2] = 0x80000000u;
  // The word grid takes no length and covers 256 entries, so a mark in the last one shows that the
  // grid reaches the end.
  table[255] = 7;
  const auto lines = split_lines(qelvo::lut_grid_u32_text(table, "[verbose][results] blur_erode_lut"));
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], "[verbose][results] blur_erode_lut");
  // Four characters is a minimum width: a longer number widens its cell and shifts the rest of the
  // row, but no digit is lost.
  EXPECT_EQ(lines[2], "  (0000)    -1 123456 -2147483648    0    0    0    0    0    0    0 ");
  EXPECT_EQ(lines[27], "  (0250)     0    0    0    0    0    7 ");
}

TEST(GridPrinters, SentThroughTheLogWhole) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  LogCapture log;
  qelvo::print_lut_grid(table, "[info][focus][Med] focus bank", 256);
  EXPECT_GT(log.lines().size(), 1u);  // longer than one log line
  // The text is split over several log calls, and joining them must give it back exactly, with
  // nothing lost, repeated or added at the cuts.
  EXPECT_EQ(log.joined(), qelvo::lut_grid_text(table, "[info][focus][Med] focus bank", 256));
  // Without this the second join would still begin with the byte grid.
  log.clear();
  uint32_t words[256] = {};
  qelvo::print_lut_grid_u32(words, "w");
  EXPECT_EQ(log.joined(), qelvo::lut_grid_u32_text(words, "w"));
}

}  // namespace
