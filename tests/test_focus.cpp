// Focus selection and smoothing: the focus depth of a box (centre sample and
// histogram refinement), the smoothing step, the focus bank and the
// histogram utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "focus.h"
#include "log_capture.h"

namespace {

using qelvo_test::LogCapture;

// A depth map of w x h bytes with the given row pitch, all at one depth.
struct DepthMap {
  DepthMap(uint32_t w, uint32_t h, uint32_t pitch, uint8_t fill) : width(w), height(h), stride(pitch), data(h * pitch, fill) {}
  uint8_t& at(uint32_t x, uint32_t y) { return data[y * stride + x]; }
  uint32_t width, height, stride;
  std::vector<uint8_t> data;
};

class FocusTest : public ::testing::Test {
 protected:
  void expect_focus_fields(uint32_t v) {
    EXPECT_EQ(core.bok_params.bm_focus, static_cast<int32_t>(v));
    for (const auto& pass : core.bok_f) EXPECT_EQ(pass.bm_focus, v);
  }
  void depth(DepthMap& map, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t hist_en, int32_t ratio) {
    core.stride = map.stride;
    core.get_focus_depth(focus, map.data.data(), map.stride, x0, y0, x1, y1, hist_en, ratio);
  }
  QELVOCore core;
  double focus = -1.0;
};

TEST_F(FocusTest, HistogramOffTakesCentreSample) {
  DepthMap map(20, 10, 24, 50);
  map.at(7, 5) = 123;  // centre of (4, 3)-(11, 7): ((4+11)/2, (3+7)/2)
  depth(map, 4, 3, 11, 7, 0, 40);
  EXPECT_EQ(focus, 123.0);
  expect_focus_fields(123);
}

// The histogram refinement of a 10 x 10 box: the percentile walk from the far
// end, then the first depth upward holding more than ratio percent of the
// covered pixels.
struct HistCase {
  const char* name;
  std::vector<std::pair<uint8_t, int>> depths;  // (depth, pixel count), filled in row order
  int32_t ratio;
  double focus;
};

class FocusHistogram : public ::testing::TestWithParam<HistCase> {};

TEST_P(FocusHistogram, SelectsDepth) {
  const HistCase& c = GetParam();
  DepthMap map(10, 10, 16, 0);
  int i = 0;
  for (const auto& d : c.depths) {
    for (int k = 0; k < d.second; ++k, ++i) map.at(static_cast<uint32_t>(i % 10), static_cast<uint32_t>(i / 10)) = d.first;
  }
  QELVOCore core;
  core.stride = map.stride;
  double focus = 0;
  core.get_focus_depth(focus, map.data.data(), map.stride, 0, 0, 9, 9, 1, c.ratio);
  EXPECT_EQ(focus, c.focus);
  EXPECT_EQ(core.bok_params.bm_focus, static_cast<int32_t>(c.focus));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusHistogram,
    ::testing::Values(
        // All pixels at one depth: the walk stops there and the search keeps it.
        HistCase{"uniform", {{77, 100}}, 40, 77.0},
        // 25 at 220, 3 at 200, 72 at 150 with ratio 25: T1 = 25, the walk stops
        // at 200 (28 covered), T2 = 7, the search passes 200 and stops at 220.
        HistCase{"peak_above_percentile", {{220, 25}, {200, 3}, {150, 72}}, 25, 220.0},
        // A negative ratio makes both thresholds huge: no bin passes and the
        // centre sample (row 4, column 4 = pixel 44, depth 150) stays.
        HistCase{"negative_ratio", {{220, 25}, {200, 3}, {150, 72}}, -20, 150.0}),
    [](const ::testing::TestParamInfo<HistCase>& info) { return std::string(info.param.name); });

TEST_F(FocusTest, SinglePixelAndCrossedBoxesKeepCentreWithTheirLines) {
  DepthMap map(8, 8, 8, 10);
  map.at(3, 3) = 99;
  map.at(5, 2) = 42;
  core.adbParam.logLevel = 1;
  struct {
    int32_t x0, y0, x1, y1;
    uint32_t expected;
  } cases[] = {
      {3, 3, 3, 3, 99},  // one pixel
      {6, 2, 4, 2, 42},  // x1 < x0: centre (5, 2)
      {3, 4, 3, 2, 99},  // y1 < y0: centre (3, 3)
  };
  for (const auto& c : cases) {
    core.bok_params.bm_focus = -7;
    LogCapture log;
    depth(map, c.x0, c.y0, c.x1, c.y1, 1, 40);
    EXPECT_EQ(focus, static_cast<double>(c.expected));
    expect_focus_fields(c.expected);
    EXPECT_EQ(log.count("[info][focus_sel][hist]"), 0u);
    EXPECT_EQ(log.count("[info][focus_sel] box0("), 1u);
    EXPECT_EQ(log.count("[info][focus_sel] center("), 1u);
  }
}

TEST_F(FocusTest, LogLinesByLevel) {
  DepthMap map(10, 10, 12, 60);
  core.adbParam.logLevel = 1;
  {
    LogCapture log;
    depth(map, 0, 0, 9, 9, 1, 40);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.texts()[0], "[info][focus_sel][hist] focus 60 -> 60, win (10, 10), 40%\n");
    EXPECT_EQ(log.texts()[1], "[info][focus_sel] box0(  0,   0), box1(  9,   9)\n");
    EXPECT_EQ(log.texts()[2], "[info][focus_sel] center(  4,   4), focus  60\n");
  }
  core.adbParam.logLevel = 2;
  {
    LogCapture log;
    depth(map, 0, 0, 9, 9, 1, 40);
    const std::string all = log.joined();
    // The 256-bin grid: the name line, then row 0060 with the 100 pixels of
    // depth 60 in its first cell.
    EXPECT_NE(all.find("[info][focus_sel][hist] \n          (000)(001)"), std::string::npos);
    EXPECT_NE(all.find("  (0060)   100    0 "), std::string::npos);
  }
  core.adbParam.logLevel = 0;
  {
    LogCapture log;
    depth(map, 0, 0, 9, 9, 1, 40);
    EXPECT_TRUE(log.lines().empty());
  }
}

struct IirCase {
  const char* name;
  double focus, focus_pre, frames, threshold;
  double expected;
  uint32_t bm_focus;
};

class FocusIir : public ::testing::TestWithParam<IirCase> {};

TEST_P(FocusIir, Steps) {
  const IirCase& c = GetParam();
  QELVOCore core;
  double f = c.focus, pre = c.focus_pre;
  core.focus_iir(f, pre, c.frames, c.threshold);
  EXPECT_EQ(f, c.expected);
  EXPECT_EQ(pre, c.focus_pre);
  EXPECT_EQ(core.bok_params.bm_focus, static_cast<int32_t>(c.bm_focus));
  for (const auto& pass : core.bok_f) EXPECT_EQ(pass.bm_focus, c.bm_focus);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusIir,
    ::testing::Values(IirCase{"difference_equal_to_threshold_holds", 105.0, 100.0, 4.0, 5.0, 100.0, 100},
                      IirCase{"quarter_step_up_rounds_half_up", 110.0, 100.0, 4.0, 2.0, 102.5, 103},
                      IirCase{"quarter_step_down", 90.0, 100.0, 4.0, 2.0, 97.5, 98},
                      IirCase{"one_frame_follows_at_once", 140.0, 100.0, 1.0, 2.0, 140.0, 140},
                      IirCase{"zero_divisor_freezes", 140.0, 100.0, 0.0, 2.0, 100.0, 100},
                      IirCase{"negative_divisor_freezes", 140.0, 100.0, -2.0, 2.0, 100.0, 100},
                      IirCase{"nan_focus_holds", std::numeric_limits<double>::quiet_NaN(), 100.0, 4.0, 2.0, 100.0,
                              100}),
    [](const ::testing::TestParamInfo<IirCase>& info) { return std::string(info.param.name); });

TEST(FocusIirLog, LineEndsWithoutNewline) {
  QELVOCore core;
  core.adbParam.logLevel = 1;
  LogCapture log;
  double f = 110.0, pre = 100.0;
  core.focus_iir(f, pre, 4.0, 2.0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.texts()[0], "[info][focus_iir] focus_in 110.000, focus_pre 100.000, focus_iir_frame_min   2, ");
}

TEST(FocusBank, MedianIsTheUpperMiddleEntry) {
  QELVOCore core;
  struct {
    std::vector<uint8_t> bank;
    uint8_t median;
  } cases[] = {{{5, 1, 9, 3}, 5}, {{7}, 7}, {{2, 8}, 8}, {{10, 200, 30}, 30}, {{255, 0, 255, 0, 128}, 128}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> before = c.bank;
    EXPECT_EQ(core.ifocus_getMedian(c.bank.data(), static_cast<int32_t>(c.bank.size())), c.median);
    EXPECT_EQ(c.bank, before);  // the bank keeps its ring order
  }
  // No entries: nothing to read, 0.
  EXPECT_EQ(core.ifocus_getMedian(nullptr, 0), 0);
}

TEST(FocusBank, UpdateWalksTheRing) {
  QELVOCore core;
  uint8_t bank[3] = {0, 0, 0};
  int32_t index = 0;
  const int32_t expected_index[] = {1, 2, 0, 1};
  for (int i = 0; i < 4; ++i) {
    core.ifocus_update_bank(bank, 0x100 + 10 * (i + 1), index, 3);  // low 8 bits stored
    EXPECT_EQ(index, expected_index[i]);
  }
  EXPECT_EQ(bank[0], 40);
  EXPECT_EQ(bank[1], 20);
  EXPECT_EQ(bank[2], 30);
  // A bank without entries stores nothing and keeps the index.
  core.ifocus_update_bank(bank, 99, index, 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(bank[1], 20);
  core.ifocus_restore_bank(bank);
  EXPECT_EQ(bank[0], 40);
}

TEST(FocusHistogramUtils, HistogramSumWrapsAndAccumulates) {
  std::vector<uint32_t> hist(256, 0);
  hist[0] = 0xFFFFFFFFu;
  hist[255] = 3;
  uint32_t total = 10;
  histogram_sum(hist.data(), total);
  EXPECT_EQ(total, 12u);  // 10 + 0xFFFFFFFF + 3 in 32 bits
}

TEST(FocusHistogramUtils, PlainFormAddsWithoutClearing) {
  QELVOCore core;
  std::vector<uint32_t> hist(256, 1);
  const uint8_t data[] = {3, 3, 200};
  core.get_histogram(hist.data(), data, 3);
  EXPECT_EQ(hist[3], 3u);
  EXPECT_EQ(hist[200], 2u);
  EXPECT_EQ(hist[4], 1u);
  core.get_histogram(hist.data(), data, 0);
  core.get_histogram(hist.data(), data, -5);
  EXPECT_EQ(hist[3], 3u);
}

TEST(FocusHistogramUtils, BoxForm) {
  QELVOCore core;
  DepthMap map(6, 4, 8, 7);
  DepthMap mask(6, 4, 8, 0);
  map.at(1, 1) = 50;
  map.at(2, 1) = 50;
  mask.at(1, 1) = 3;
  mask.at(3, 2) = 5;
  core.stride = 8;
  std::vector<uint32_t> hist(256, 99);
  uint32_t total = 1234;

  // No mask: every pixel of the 3 x 2 box, total width * height.
  core.get_histogram(hist.data(), total, map.data.data(), 1, 1, 3, 2, nullptr, false);
  EXPECT_EQ(total, 6u);
  EXPECT_EQ(hist[50], 2u);
  EXPECT_EQ(hist[7], 4u);
  EXPECT_EQ(hist[99], 0u);

  // Mask, weighted: the mask values are the weights.
  core.get_histogram(hist.data(), total, map.data.data(), 1, 1, 3, 2, mask.data.data(), true);
  EXPECT_EQ(total, 8u);
  EXPECT_EQ(hist[50], 3u);
  EXPECT_EQ(hist[7], 5u);

  // Mask, not weighted: the masked pixels counted once each.
  core.get_histogram(hist.data(), total, map.data.data(), 1, 1, 3, 2, mask.data.data(), false);
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(hist[50], 1u);
  EXPECT_EQ(hist[7], 1u);

  // A box without pixels: empty bins and a total of 0.
  core.get_histogram(hist.data(), total, map.data.data(), 3, 1, 2, 2, nullptr, false);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(hist[7], 0u);
}

}  // namespace
