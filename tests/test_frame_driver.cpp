// The frame driver: the order and the rules of a frame (focus box, focus
// history and median bank, zoom ratios and the in-sensor-zoom switch, zoom
// blend of the boost tables, application depth-of-field scaling, snapshot,
// debug overwrite) and whole frames through the public interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AppQELVO.h"
#include "QELVOCore.h"
#include "ZYNQELVO.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "pernox_host.h"
#include "tuning_db.h"

namespace {

using qelvo_test::FrameFixture;
using qelvo_test::LogCapture;
using qelvo_test::Plane;
using qelvo_test::ScopedProperty;

// The snapshot's form of a focus depth: x 1000, truncated, negative as 0.
uint32_t qelvo_test_focus_milli(double focus) { return focus <= 0.0 ? 0u : static_cast<uint32_t>(focus * 1000.0); }

void fill(Plane& p, uint8_t v) {
  for (uint32_t y = 0; y < p.height(); ++y)
    for (uint32_t x = 0; x < p.width(); ++x) p.at(x, y) = v;
}

// One engine driven frame by frame over the fixture's buffers (the offload
// switch off, so that only the frame driver's own path runs).
class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : xpu_off_("vendor.qelvo.xpu", "0") {
    QELVOInitInfo init{fx.inF1.width(), fx.inF1.height()};
    core.Init(&init);
    QELVOBufferInfo wb = fx.working_info(core.GetWorkingBufSize());
    core.SetWorkingBufAddr(&wb);
  }
  void frame() { core.Main(&fx.proc, &fx.result); }
  // A frame whose F1 depth map holds one depth everywhere.
  void frame_at_depth(uint8_t depth) {
    fill(fx.inF1, depth);
    frame();
  }
  // A frame whose zoom ratios come from the refocus request.
  void frame_at_zoom(BOKZoomRatio z) {
    fx.proc.action = 1;
    fx.proc.refocusIn.bokparams.zoomRatio = z;
    fx.proc.zoomRatio = z.app;
    frame();
  }

  ScopedProperty xpu_off_;

 public:
  FrameFixture fx;
  QELVOCore core;
};

TEST_F(DriverTest, FocusBoxOfAbsoluteSizeAroundTheBoxCentre) {
  core.adbParam.logLevel = 1;
  fx.proc.bokFocusIn.box0[0] = 10;
  fx.proc.bokFocusIn.box0[1] = 10;
  fx.proc.bokFocusIn.box1[0] = 20;
  fx.proc.bokFocusIn.box1[1] = 30;
  {
    LogCapture log;
    frame();
    EXPECT_EQ(log.count("[info][focus_sel] box0( 10,  10), box1( 20,  30)\n"), 1u);
  }
  fx.tuning[qelvo::TUN_FOCUS_ROI_ABS_SIZE] = 5;
  {
    LogCapture log;
    frame();
    EXPECT_EQ(log.count("[info][focus_sel] box0( 10,  15), box1( 20,  25)\n"), 1u);
  }
}

struct ClampCase {
  const char* name;
  int32_t box0x, box0y, box1x, box1y;
  uint32_t kernel_id;
  const char* warning;  // the one warning line of the frame
};

class DriverClamp : public DriverTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(DriverClamp, WarnsOncePerCornerOutside) {
  const ClampCase& c = GetParam();
  fx.proc.bokFocusIn.box0[0] = c.box0x;
  fx.proc.bokFocusIn.box0[1] = c.box0y;
  fx.proc.bokFocusIn.box1[0] = c.box1x;
  fx.proc.bokFocusIn.box1[1] = c.box1y;
  fx.proc.kernelID = c.kernel_id;
  LogCapture log;
  frame();
  ASSERT_EQ(log.count("[warning]"), 1u);
  EXPECT_EQ(log.count(c.warning), 1u);
}

// The fixture's F1 map is 64 x 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverClamp,
    ::testing::Values(
        ClampCase{"box1_x_at_width", 10, 10, 64, 20, 0,
                  "[warning][clip_msg][PUX][GLMoR][QELVO] warning bokProcInfo.bokFocusIn.box1.x = 64 is out of range "
                  "[0, 63]\n"},
        ClampCase{"box0_x_negative", -3, 10, 20, 20, 0, "warning bokProcInfo.bokFocusIn.box0.x = -3 is out of range [0, 63]"},
        ClampCase{"box0_y_negative", 10, -1, 20, 20, 0, "warning bokProcInfo.bokFocusIn.box0.y = -1 is out of range [0, 47]"},
        ClampCase{"box1_y_at_height", 10, 10, 20, 48, 0, "warning bokProcInfo.bokFocusIn.box1.y = 48 is out of range [0, 47]"},
        ClampCase{"kernel_id", 10, 10, 20, 20, 7, "warning kernelID = 7 is out of range [0, 4]"},
        ClampCase{"kernel_id_as_signed", 10, 10, 20, 20, 0xFFFFFFFFu, "warning kernelID = -1 is out of range [0, 4]"}),
    [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

// The median bank over frames of uniform depth (so that each frame's own
// depth is exactly the given one), read from the bank's log line.
struct MedianCase {
  const char* name;
  uint32_t size;      // "QEL_VO_FOCUS_MEDIAN_FILTER_SIZE"
  uint32_t iir_en;    // "QEL_VO_FOCUS_IIR_EN"
  int32_t action;
  std::vector<uint8_t> depths;
  std::vector<int> medians;
  uint32_t bank_size;  // as logged
  size_t resets;       // "reset focus iir" lines over all frames
};

class DriverMedian : public DriverTest, public ::testing::WithParamInterface<MedianCase> {};

TEST_P(DriverMedian, MedianOfRecentDepths) {
  const MedianCase& c = GetParam();
  fx.tuning[qelvo::TUN_FOCUS_MEDIAN_FILTER_SIZE] = c.size;
  fx.tuning[qelvo::TUN_FOCUS_IIR_EN] = c.iir_en;
  fx.proc.action = c.action;
  core.adbParam.logLevel = 1;
  size_t resets = 0;
  for (size_t i = 0; i < c.depths.size(); ++i) {
    LogCapture log;
    frame_at_depth(c.depths[i]);
    const std::string line = "[info][focus][Med] focus " + std::to_string(c.depths[i]) + " -> " +
                             std::to_string(c.medians[i]) + ", bank_size " + std::to_string(c.bank_size) + "\n";
    EXPECT_EQ(log.count(line), 1u) << "frame " << i << ": " << line;
    EXPECT_EQ(log.count("[info][focus][Med] focus bank"), 1u);
    resets += log.count("[info][core_main] reset focus iir.");
    if (c.iir_en == 0) {
      EXPECT_EQ(core.focus, static_cast<double>(c.depths[i]));
    }
  }
  EXPECT_EQ(resets, c.resets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverMedian,
    ::testing::Values(
        MedianCase{"n5", 5, 1, 0, {10, 200, 30}, {10, 200, 30}, 5, 1},
        MedianCase{"n4", 4, 1, 0, {10, 20, 30, 40}, {10, 20, 20, 30}, 4, 1},
        MedianCase{"n2_larger_of_last_two", 2, 1, 0, {10, 50, 20, 60}, {10, 50, 50, 60}, 2, 1},
        MedianCase{"n3_ring_wraps", 3, 1, 0, {90, 10, 20, 30}, {90, 90, 20, 20}, 3, 1},
        MedianCase{"smoothing_off_restarts_every_frame", 5, 0, 0, {10, 200, 30}, {10, 200, 30}, 5, 3},
        MedianCase{"action_2_restarts_every_frame", 5, 1, 2, {10, 200, 30}, {10, 200, 30}, 5, 3},
        MedianCase{"action_1_keeps_history", 5, 1, 1, {10, 200, 30}, {10, 200, 30}, 5, 1},
        // The bank has 60 entries: larger sizes, all the way to the unsigned
        // maximum, act as 60.
        MedianCase{"size_61_acts_as_60", 61, 1, 0, {10, 200, 30}, {10, 200, 30}, 60, 1},
        MedianCase{"size_max_acts_as_60", 0xFFFFFFFFu, 1, 0, {10, 200, 30}, {10, 200, 30}, 60, 1}),
    [](const ::testing::TestParamInfo<MedianCase>& info) { return std::string(info.param.name); });

TEST_F(DriverTest, MedianBankOffLeavesTheFocusToSmoothing) {
  fx.tuning[qelvo::TUN_FOCUS_MEDIAN_FILTER_SIZE] = 0;
  core.adbParam.logLevel = 1;
  LogCapture log;
  frame_at_depth(100);
  frame_at_depth(110);
  EXPECT_EQ(log.count("[info][focus][Med]"), 0u);
  // Smoothing: frames 4, hold band 2: 100 + 10 / 4.
  EXPECT_EQ(core.focus, 102.5);
  EXPECT_EQ(fx.result.bokparams.bm_focus, 103);
  EXPECT_EQ(log.count("[info][focus] final focus 103\n"), 1u);
}

TEST_F(DriverTest, ZeroZoomRatioIsReportedAtLogLevelZero) {
  fx.proc.sensorCrop.sensor_scale_w = 0;  // sensor ratio 0, and p2 with it
  LogCapture log;
  frame();
  EXPECT_EQ(log.count("[warning][zoom_ratio] zoom ratio error.\n"), 1u);
  const std::string all = log.joined();
  EXPECT_NE(all.find("[info][zoom_ratio] sensor             = 0.00000\n"), std::string::npos);
  EXPECT_NE(all.find("[info][zoom_ratio] app                = 1.00000\n"), std::string::npos);
  // The frame still completes.
  EXPECT_EQ(fx.result.bokparams.zoomRatio.sensor, 0.0f);
  EXPECT_EQ(fx.regs[0][5], 5u);

  fx.proc.sensorCrop.sensor_scale_w = 4000;
  LogCapture quiet;
  frame();
  EXPECT_EQ(quiet.count("zoom_ratio"), 0u);

  // Without a zero the dump is a level-2 line, and no warning.
  core.adbParam.logLevel = 2;
  LogCapture verbose;
  frame();
  EXPECT_EQ(verbose.count("[warning][zoom_ratio]"), 0u);
  EXPECT_NE(verbose.joined().find("[info][zoom_ratio] sensor             = 1.00000\n"), std::string::npos);
}

TEST_F(DriverTest, RefocusRequestSuppliesTheZoomRatios) {
  frame_at_zoom(BOKZoomRatio{9.0f, 1.0f, 1.0f, 1.25f});
  EXPECT_EQ(core.zoom_ratio.app, 9.0f);
  fx.proc.zoomRatio = 1.25f;  // app comes from the record's own zoom ratio
  frame();
  EXPECT_EQ(core.zoom_ratio.app, 1.25f);
  EXPECT_EQ(core.zoom_ratio.p2, 1.25f);
  EXPECT_EQ(fx.result.bokparams.zoomRatio.app, 1.25f);
  EXPECT_EQ(fx.result.bokparams.zoomRatio.p2, 1.25f);
}

// The application's depth-of-field scaling of the four gains and caps.
struct ScaleCase {
  const char* name;
  uint32_t dof, dof_norm, kernel_id, kernel_gain_word;
  uint16_t out_width;
  float factor;
};

class DriverScale : public DriverTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DriverScale, ScalesGainsAndCaps) {
  const ScaleCase& c = GetParam();
  fx.proc.dof = c.dof;
  fx.proc.kernelID = c.kernel_id;
  fx.proc.yuvoR1Crop.out_width = c.out_width;
  fx.tuning[qelvo::TUN_DOF_NORM] = c.dof_norm;
  fx.tuning[qelvo::TUN_KERNEL0_GAIN] = c.kernel_gain_word;
  LogCapture log;
  frame();
  // What the depth-of-field stage produced, before the scaling.
  BOKParams unscaled = fx.result.bokparams;
  core.update_bokparam(unscaled, core.bm_params);
  ASSERT_GT(unscaled.bm_gain_bg, 0);
  auto scaled = [&](int32_t v) {
    return static_cast<int32_t>(std::max(0.0f, std::min(255.0f, c.factor * static_cast<float>(v))));
  };
  EXPECT_EQ(fx.result.bokparams.bm_gain_bg, scaled(unscaled.bm_gain_bg));
  EXPECT_EQ(fx.result.bokparams.bm_gain_fg, scaled(unscaled.bm_gain_fg));
  EXPECT_EQ(fx.result.bokparams.bm_max_blur_bg, scaled(unscaled.bm_max_blur_bg));
  EXPECT_EQ(fx.result.bokparams.bm_max_blur_fg, scaled(unscaled.bm_max_blur_fg));
  EXPECT_EQ(fx.result.bokparams.bm_clear_range, unscaled.bm_clear_range);
  EXPECT_EQ(log.count("[warning][dof]"), c.out_width == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverScale,
    ::testing::Values(ScaleCase{"unit_gain", 40, 40, 2, 1000, 1920, 1.0f},
                      ScaleCase{"zero_dof_norm", 40, 0, 2, 1000, 1920, 0.0f},
                      ScaleCase{"zero_out_width", 40, 40, 2, 1000, 0, 0.0f},
                      ScaleCase{"half_dof", 20, 40, 2, 1000, 1920, 0.5f},
                      ScaleCase{"kernel_0_gain", 40, 40, 0, 500, 1920, 0.5f},
                      ScaleCase{"clamped_high", 4000, 40, 2, 1000, 1920, 100.0f},
                      ScaleCase{"huge_factor_saturates", 0xFFFFFFFFu, 1, 0, 65535, 65535, 1.0e30f},
                      // The norm is a signed word: 0xFFFFFFFE is -2, so the
                      // factor is negative and every value clamps to 0 (read
                      // as unsigned it would be about 1).
                      ScaleCase{"dof_norm_read_as_signed", 0xFFFFFFFFu, 0xFFFFFFFEu, 2, 1000, 1920, -1.0f}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(DriverTest, ZeroOutputWidthWarnsWithTheGlobalGain) {
  fx.proc.yuvoR1Crop.out_width = 0;
  LogCapture log;
  frame();
  EXPECT_EQ(log.count("[warning][dof] global_gain 1.000, bokProcInfo->yuvoR1Crop.out_width 0\n"), 1u);
  EXPECT_EQ(fx.result.bokparams.bm_gain_bg, 0);
  EXPECT_EQ(fx.result.bokparams.bm_gain_fg, 0);
  EXPECT_EQ(fx.result.bokparams.bm_max_blur_bg, 0);
  EXPECT_EQ(fx.result.bokparams.bm_max_blur_fg, 0);
}

TEST_F(DriverTest, InpaintingSwitchClearsTheBlurMappingEnable) {
  fx.tuning[qelvo::TUN_REFINE_EN] = 1;
  frame();
  EXPECT_EQ(fx.result.bokparams.bm_en, 0);
  fx.tuning[qelvo::TUN_REFINE_EN] = 0;
  frame();
  EXPECT_EQ(fx.result.bokparams.bm_en, 1);
}

TEST_F(DriverTest, ZoomBlendOfTheF0BoostTables) {
  fx.tuning[qelvo::TUN_GAIN_MODE] = 0;  // slope 1
  const uint32_t en0 = qelvo::pass_word(0, qelvo::PF_CLEAR_IN_LPF_EN), sel0 = qelvo::pass_word(0, qelvo::PF_CLEAR_IN_LPF_SEL);
  fx.tuning[en0] = 0;
  fx.tuning[en0 + 64] = 1;
  fx.tuning[en0 + 128] = 1;
  fx.tuning[sel0] = 1;
  fx.tuning[sel0 + 64] = 4;
  fx.tuning[sel0 + 128] = 2;
  frame();  // app 1.0: no blend
  EXPECT_EQ(std::memcmp(core.boost_lut, core.sigmoid_lut, sizeof core.boost_lut), 0);

  // app 1.5 with sensor 1.0 and p1 1.0: p2 1.5, alpha 0.5, a8 128.
  core.adbParam.logLevel = 1;
  fx.proc.zoomRatio = 1.5f;
  LogCapture log;
  frame();
  EXPECT_EQ(log.count("[info][boost][blending][f0] alpha = 0.500000\n"), 1u);
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < 256; ++i) {
      const uint32_t expected = (128u * core.sigmoid_lut[1][t][i] + 128u * core.sigmoid_lut[0][t][i] + 128u) >> 8;
      ASSERT_EQ(core.boost_lut[0][t][i], expected) << t << "," << i;
    }
  }
  EXPECT_EQ(std::memcmp(core.boost_lut[1], core.sigmoid_lut[1], 2 * sizeof core.boost_lut[0]), 0);
  // Clear-in-low-pass settings over p2 (1.0 -> lower pass, 2.0 -> next pass).
  EXPECT_EQ(core.pass_clear_in_lpf_en[0], 1);   // 0.5 + 0.5
  EXPECT_EQ(core.pass_clear_in_lpf_en[1], 1);
  EXPECT_EQ(core.pass_clear_in_lpf_sel[0], 3);  // 2.5 + 0.5
  EXPECT_EQ(core.pass_clear_in_lpf_sel[1], 3);  // 3.0 + 0.5
  EXPECT_EQ(core.pass_clear_in_lpf_sel[2], 2);

  // The same zoom again: no new blend, the blended tables stay.
  uint8_t blended[3][256];
  std::memcpy(blended, core.boost_lut[0], sizeof blended);
  LogCapture again;
  frame();
  EXPECT_EQ(again.count("[info][boost][blending]"), 0u);
  EXPECT_EQ(std::memcmp(blended, core.boost_lut[0], sizeof blended), 0);
  EXPECT_EQ(core.pass_clear_in_lpf_sel[0], 1);  // back to this frame's copy
}

// The blend weight of the F0 tables: the tuned slope only when
// "QEL_VO_RSV07" is 4, alpha x 256 truncated, and the table formula in 32-bit
// integers with a logical shift (a negative alpha wraps).
struct BlendCase {
  const char* name;
  uint32_t rsv07, alpha_word;
  float app;  // sensor 1.0 and p1 1.0, so p2 = app
  int32_t a8;
  const char* line;
};

class DriverBlend : public DriverTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(DriverBlend, WeightsTheF0TablesAgainstF1) {
  const BlendCase& c = GetParam();
  fx.tuning[qelvo::TUN_GAIN_MODE] = c.rsv07;
  fx.tuning[qelvo::TUN_ZOOM_BOOST_ALPHA_F0] = c.alpha_word;
  // Flat F1 tables (all 1) under F0 tables rising from 1 to 63 (their maxima
  // fixed), so that every weight shows in some entry and a negative alpha
  // drives the sum below zero.
  fx.tuning[qelvo::TUN_F0_BOOST_MAX_FOLLOW] = 0;
  for (uint32_t t = 0; t < 3; ++t) {
    fx.tuning[qelvo::pass_word(0, qelvo::PF_BOOST_SIGMOID_SLOPE_L) + 4 * t] = 50;
    fx.tuning[qelvo::pass_word(0, qelvo::PF_BOOST_SIGMOID_SLOPE_U) + 4 * t] = 50;
    fx.tuning[qelvo::pass_word(0, qelvo::PF_BOOST_SIGMOID_CENTER) + 4 * t] = 128;
    fx.tuning[qelvo::pass_word(0, qelvo::PF_BOOST_LUT_MAX) + 4 * t] = 63;
    fx.tuning[qelvo::pass_word(1, qelvo::PF_BOOST_LUT_MAX) + 4 * t] = 0;
  }
  fx.proc.zoomRatio = c.app;
  core.adbParam.logLevel = 1;
  LogCapture log;
  frame();  // the first frame's previous app is 1.0: a blend
  EXPECT_EQ(log.count(c.line), 1u);
  bool wrapped = false;
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < 256; ++i) {
      const int64_t sum = static_cast<int64_t>(256 - c.a8) * core.sigmoid_lut[1][t][i] +
                          static_cast<int64_t>(c.a8) * core.sigmoid_lut[0][t][i] + 128;
      wrapped = wrapped || sum < 0;
      const uint32_t expected = (static_cast<uint32_t>(sum & 0xFFFFFFFF) >> 8) & 0xFFu;
      ASSERT_EQ(core.boost_lut[0][t][i], expected) << t << "," << i;
    }
  }
  EXPECT_EQ(wrapped, c.a8 < 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverBlend,
    ::testing::Values(
        // 1 - 0.5 x 0.5
        BlendCase{"tuned_slope", 4, 500, 1.5f, 192, "[info][boost][blending][f0] alpha = 0.750000\n"},
        // Only the value 4 selects the tuned slope.
        BlendCase{"other_mode_slope_one", 3, 500, 1.5f, 128, "[info][boost][blending][f0] alpha = 0.500000\n"},
        // 0.79999995 x 256 = 204.8 truncates to 204.
        BlendCase{"a8_truncates", 0, 500, 1.2f, 204, "[info][boost][blending][f0] alpha = 0.800000\n"},
        // 1 - 0.5 x 4 = -1: a8 -256, weights 512 and -256.
        BlendCase{"negative_alpha_wraps", 4, 4000, 1.5f, -256, "[info][boost][blending][f0] alpha = -1.000000\n"}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

// The histogram ratio handed to the focus selection: the tuned ratio, or 100
// minus it under inverted depth polarity.
TEST_F(DriverTest, HistogramRatioFollowsDepthPolarity) {
  // A 10 x 10 box: 25 pixels at 220, 3 at 200, 72 at 150 (the centre).
  fill(fx.inF1, 0);
  for (uint32_t i = 0; i < 100; ++i) fx.inF1.at(i % 10, i / 10) = i < 25 ? 220 : i < 28 ? 200 : 150;
  fx.proc.bokFocusIn.box0[0] = 0;
  fx.proc.bokFocusIn.box0[1] = 0;
  fx.proc.bokFocusIn.box1[0] = 9;
  fx.proc.bokFocusIn.box1[1] = 9;
  fx.tuning[qelvo::TUN_FOCUS_ROI_ABS_SIZE] = 0;
  fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 1;
  fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_RATIO] = 75;
  core.adbParam.logLevel = 1;
  fx.tuning[qelvo::TUN_INVERT_DEPTH] = 1;
  {
    LogCapture log;
    frame();
    EXPECT_EQ(log.count("[info][focus_sel][hist] focus 150 -> 220, win (10, 10), 25%\n"), 1u);
  }
  fx.tuning[qelvo::TUN_INVERT_DEPTH] = 0;
  {
    LogCapture log;
    frame();
    EXPECT_EQ(log.count("[info][focus_sel][hist] focus 150 -> 150, win (10, 10), 75%\n"), 1u);
  }
}

TEST_F(DriverTest, BoostTablesAreBuiltOnce) {
  frame();
  uint8_t first[3][3][256];
  std::memcpy(first, core.sigmoid_lut, sizeof first);
  // New sigmoid settings for every pass reach no table.
  for (uint32_t p = 0; p < 3; ++p) {
    fx.tuning[qelvo::pass_word(p, qelvo::PF_BOOST_SIGMOID_CENTER)] = 3;
    fx.tuning[qelvo::pass_word(p, qelvo::PF_BOOST_LUT_MAX)] = 60;
  }
  frame();
  EXPECT_EQ(std::memcmp(first, core.sigmoid_lut, sizeof first), 0);
  EXPECT_EQ(std::memcmp(first, core.boost_lut, sizeof first), 0);
}

// In-sensor-zoom switches: the sensor ratio crossing 1.5 between frames.
struct IszCase {
  const char* name;
  float sensor_before, sensor_after;
  bool switches;
};

class DriverIsz : public DriverTest, public ::testing::WithParamInterface<IszCase> {};

TEST_P(DriverIsz, SwitchResetsFocusAndStartsTheRamp) {
  const IszCase& c = GetParam();
  fx.tuning[qelvo::TUN_ISZ_RAMP_FRAMES] = 3;
  frame_at_zoom(BOKZoomRatio{c.sensor_before, c.sensor_before, 1.0f, 1.0f});
  EXPECT_EQ(core.isz_iir_count, 0);  // no switch on the first frame
  core.adbParam.logLevel = 1;
  LogCapture log;
  frame_at_zoom(BOKZoomRatio{c.sensor_after, c.sensor_after, 1.0f, 1.0f});
  EXPECT_EQ(core.isz_active, c.sensor_after >= 1.5f ? 1 : 0);
  if (c.switches) {
    EXPECT_EQ(log.count("[info][core_main] reset focus iir. isz_mode_switch = 1\n"), 1u);
    EXPECT_EQ(log.count("[info][dof_iir] convert bmparam.\n"), 1u);
    EXPECT_EQ(log.count("[info][dof_iir] do dof smoothen. remain frames: 3\n"), 1u);
    EXPECT_EQ(core.isz_iir_count, 2);
    EXPECT_EQ(core.bm_params_cvt.bm_focus, static_cast<float>(core.focus_pre));
  } else {
    EXPECT_EQ(log.count("reset focus iir"), 0u);
    EXPECT_EQ(log.count("[info][dof_iir]"), 0u);
    EXPECT_EQ(core.isz_iir_count, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverIsz,
                         ::testing::Values(IszCase{"one_to_two", 1.0f, 2.0f, true},
                                           IszCase{"just_below_to_threshold", 1.49f, 1.5f, true},
                                           IszCase{"inside_isz", 1.5f, 2.0f, false},
                                           IszCase{"two_back_to_one", 2.0f, 1.0f, true},
                                           IszCase{"inside_one_x", 1.0f, 1.2f, false}),
                         [](const ::testing::TestParamInfo<IszCase>& info) { return std::string(info.param.name); });

TEST_F(DriverTest, RampReachesTheFrameOwnParameters) {
  fx.tuning[qelvo::TUN_ISZ_RAMP_FRAMES] = 3;
  const BOKZoomRatio one{1.0f, 1.0f, 1.0f, 1.0f}, two{2.0f, 2.0f, 1.0f, 1.0f};
  frame_at_zoom(one);
  std::vector<int32_t> counts;
  std::vector<BOKParams> params;
  for (int i = 0; i < 5; ++i) {
    frame_at_zoom(two);
    counts.push_back(core.isz_iir_count);
    params.push_back(fx.result.bokparams);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 1, 0, 0, 0}));
  // The frame with one ramp frame left lands on the frame's own values: the
  // same as the frames after the ramp.
  EXPECT_EQ(std::memcmp(&params[2], &params[3], sizeof(BOKParams)), 0);
  EXPECT_EQ(std::memcmp(&params[3], &params[4], sizeof(BOKParams)), 0);
}

TEST_F(DriverTest, SnapshotOfThePreviousFrame) {
  // No debug level and no debug buffer: no snapshot.
  const AdbParam defaults = core.lib_status;
  frame_at_depth(120);
  EXPECT_EQ(std::memcmp(&defaults, &core.lib_status, sizeof defaults), 0);

  fx.result.swtagBuf = fx.swtag.data();
  const double focus1 = core.focus;
  const QELVOCore::BMParams bm1 = core.bm_params;
  frame_at_depth(130);
  const uint32_t* s = core.lib_status.word;
  EXPECT_EQ(s[qelvo::ADB_FOCUS_PRE], static_cast<uint32_t>(focus1 * 1000.0));
  EXPECT_EQ(s[qelvo::ADB_ZOOM_RATIO_PRE], 1000u);
  EXPECT_EQ(s[qelvo::ADB_BM_GAIN_BG_PRE], static_cast<uint32_t>(bm1.bm_gain_bg * 1000.0f));
  EXPECT_EQ(s[qelvo::ADB_BM_MAX_BLUR_FG_PRE], static_cast<uint32_t>(bm1.bm_max_blur_fg * 1000.0f));
  EXPECT_EQ(s[qelvo::ADB_FOCUS_IIR_COUNT_PRE], 1u);
  EXPECT_EQ(s[qelvo::ADB_FOCUS_BANK_PRE00], 120u);
  // Words outside the snapshot keep their construction values.
  for (uint32_t w : {0u, 1u, 3u, 35u, 72u, 115u}) EXPECT_EQ(s[w], defaults.word[w]) << w;

  // A debug level alone also takes the snapshot.
  fx.result.swtagBuf = nullptr;
  core.adbParam.debugLevel = 1;
  const double focus2 = core.focus;
  frame_at_depth(140);
  EXPECT_EQ(s[qelvo::ADB_FOCUS_PRE], static_cast<uint32_t>(focus2 * 1000.0));
  EXPECT_EQ(s[qelvo::ADB_FOCUS_BANK_PRE00 + 1], 130u);
}

// The plain blur mapping of one depth byte under a frame's parameters.
uint8_t plain_mapping(const BOKParams& p, double focus, uint8_t v) {
  const int32_t d_signed = p.bm_focus - v;
  if (p.bm_single_side != 0) {
    const int32_t d = std::max(0, std::max(0, d_signed) - p.bm_clear_range);
    return static_cast<uint8_t>(std::min<uint32_t>(p.bm_max_blur_bg, static_cast<uint32_t>((d * p.bm_gain_bg) >> 5)));
  }
  const int32_t d = std::max(0, std::abs(d_signed) - p.bm_clear_range);
  if (focus < v) return static_cast<uint8_t>(std::min<uint32_t>(p.bm_max_blur_fg, static_cast<uint32_t>((d * p.bm_gain_fg) >> 5)));
  return static_cast<uint8_t>(std::min<uint32_t>(p.bm_max_blur_bg, static_cast<uint32_t>((d * p.bm_gain_bg) >> 5)));
}

TEST_F(DriverTest, DebugLevelTwoOverwritesOutputF1WithThePlainMapping) {
  core.adbParam.debugLevel = 2;
  fx.tuning[qelvo::TUN_REFINE_EN] = 0;  // keep the blur mapping enabled
  frame();
  const BOKParams& p = fx.result.bokparams;
  ASSERT_GT(p.bm_gain_bg + p.bm_gain_fg, 0);
  const uint8_t* in = fx.inF1.data();
  const uint8_t* out = fx.outF1.data();
  size_t differs_from_depth = 0;
  for (size_t i = 0; i < fx.inF1.bytes(); ++i) {
    ASSERT_EQ(out[i], plain_mapping(p, core.focus, in[i])) << i;
    differs_from_depth += out[i] != in[i];
  }
  EXPECT_GT(differs_from_depth, 0u);
  EXPECT_TRUE(fx.outF1.guards_intact());

  // At debug level 1 the pass-through copy stays.
  core.adbParam.debugLevel = 1;
  frame();
  EXPECT_EQ(std::memcmp(fx.outF1.data(), fx.inF1.data(), fx.inF1.width()), 0);
}

TEST_F(DriverTest, OutputWidthAndHeightChangeOnlyTheLog) {
  frame();
  const Plane ref1 = fx.outF1, ref2 = fx.outF2;
  fx.outF1 = Plane(fx.inF1.width(), fx.inF1.height(), fx.inF1.width() + 16);
  fx.outF2 = Plane(fx.inF2.width(), fx.inF2.height(), fx.inF2.width() + 16);
  fx.bind();
  fx.result.outputF1.width = 3;
  fx.result.outputF1.height = 2;
  fx.result.outputF2.width = 0;
  fx.result.outputF2.height = 0;
  core.adbParam.logLevel = 1;
  LogCapture log;
  frame();
  EXPECT_EQ(log.count("[info][core_main] outputF1 w(3), h(2)"), 1u);
  for (uint32_t y = 0; y < fx.inF1.height(); ++y) {
    for (uint32_t x = 0; x < fx.inF1.width(); ++x) ASSERT_EQ(fx.outF1.at(x, y), ref1.at(x, y));
  }
  for (uint32_t y = 0; y < fx.inF2.height(); ++y) {
    for (uint32_t x = 0; x < fx.inF2.width(); ++x) ASSERT_EQ(fx.outF2.at(x, y), ref2.at(x, y));
  }
  EXPECT_TRUE(fx.outF1.guards_intact());
  EXPECT_TRUE(fx.outF2.guards_intact());
}

TEST_F(DriverTest, WrongSizeFieldsOnlyWarn) {
  // A complete database with a wrong byte count gives the same frame as the
  // right count: the size fields only draw the warnings.
  frame();
  const BOKParams ref = fx.result.bokparams;
  const std::vector<uint32_t> ref_regs = fx.regs[1];
  QELVOCore other;
  QELVOInitInfo init{fx.inF1.width(), fx.inF1.height()};
  other.Init(&init);
  QELVOBufferInfo wb;
  std::memset(&wb, 0, sizeof wb);
  wb.va = fx.working.data();
  fx.proc.tuningDBSize = 1236;
  fx.proc.kernelDBSize = 1508;
  fx.proc.kernelID = 3;
  LogCapture log;
  other.SetWorkingBufAddr(&wb);
  other.Main(&fx.proc, &fx.result);
  EXPECT_EQ(log.count("[warning][core_main] tuningDB size mismatch, expected 1240, actual 1236\n"), 1u);
  EXPECT_EQ(log.count("[warning][core_main] kernelDB size mismatch, expected 7540, actual 1508\n"), 1u);
  EXPECT_EQ(other.first_frame_done, 1);
  EXPECT_EQ(std::memcmp(&fx.result.bokparams, &ref, sizeof ref), 0);
  // Template 3 of the database as given.
  EXPECT_EQ(fx.regs[0][5], (3u << 24) | 5u);
  EXPECT_EQ(std::vector<uint32_t>(fx.regs[1].begin() + 377, fx.regs[1].end()),
            std::vector<uint32_t>(ref_regs.begin() + 377, ref_regs.end()));
}

TEST_F(DriverTest, EngineDrivenWithoutDatabasesSkipsTheFrame) {
  fx.proc.tuningDB = nullptr;
  std::memset(&fx.result.bokparams, 0x77, sizeof fx.result.bokparams);
  LogCapture log;
  frame();
  EXPECT_EQ(log.count("[warning][core_main] tuningDB or kernelDB is NULL, frame 0 skipped\n"), 1u);
  EXPECT_EQ(fx.result.bokparams.bm_en, 0x77777777);
  EXPECT_EQ(core.first_frame_done, 0);
  EXPECT_EQ(pernox_trace_depth(), 0);
  fx.proc.tuningDB = fx.tuning.data();
  fx.proc.kernelDB = nullptr;
  frame();
  EXPECT_EQ(core.first_frame_done, 0);
}

TEST_F(DriverTest, MissingDepthMapKeepsTheFocus) {
  fx.proc.inputF1.va = nullptr;
  frame();
  EXPECT_EQ(core.focus, 0.0);
  fx.proc.inputF1 = fx.inF1.info();
  fill(fx.inF1, 140);
  frame();
  const double focus = core.focus;
  fx.proc.inputF1.width = 0;
  frame();
  EXPECT_EQ(core.focus_pre, focus);
  EXPECT_EQ(core.focus, focus);
}

TEST_F(DriverTest, FrameLogAndTraceSection) {
  core.adbParam.logLevel = 1;
  fx.proc.frameId = 7;
  pernox_trace_reset();
  LogCapture log;
  frame();
  const auto t = log.texts();
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(t[0], "[info][core_main] ===== QELVO frame 0007 =====\n");
  EXPECT_EQ(t[1].rfind("[info][core_main] inputF1 w(64), h(48), stride(80), va(", 0), 0u);
  EXPECT_EQ(t[2].rfind("[info][core_main] inputF2 w(16), h(12), stride(32), va(", 0), 0u);
  EXPECT_EQ(t[3].rfind("[info][core_main] outputF1 w(64), h(48), stride(80), va(", 0), 0u);
  EXPECT_NE(t[4].find("), fd(-1)\n"), std::string::npos);
  EXPECT_EQ(log.count("[info][core_main] reset focus iir. isz_mode_switch = 0\n"), 1u);
  EXPECT_EQ(log.count("[info][dof] app global_gain 1.000, size_gain 1.000, kernel_gain 1.000, final_gain 1.000\n"), 1u);
  EXPECT_NE(log.joined().find("[info][results] bm_focus"), std::string::npos);
  ASSERT_EQ(pernox_trace_event_count(), 2);
  char ev[64];
  pernox_trace_event(0, ev, sizeof ev);
  EXPECT_STREQ(ev, "B:QELVO_MAIN");
  pernox_trace_event(1, ev, sizeof ev);
  EXPECT_STREQ(ev, "E");

  log.clear();
  core.adbParam.logLevel = 0;
  frame();
  EXPECT_EQ(log.count("[info]"), 0u);
}

// Whole frames through the public interface: a focus box that moves, a zoom
// that changes once, a debug buffer on every frame.
TEST(DriverEndToEnd, FramesThroughTheInterface) {
  ScopedProperty xpu_off("vendor.qelvo.xpu", "0");
  FrameFixture fx;
  for (Plane* p : {&fx.outF1, &fx.outF2}) std::memset(p->data(), 0x5A, p->bytes());
  for (auto& r : fx.regs) std::fill(r.begin(), r.end(), 0xC3C3C3C3u);
  std::vector<uint32_t> swtag(780 + 16, 0xEEEEEEEEu);  // 16 words past the block stay untouched
  fx.result.swtagBuf = swtag.data();

  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  QELVOCore* core = static_cast<AppQELVO*>(inst)->core;
  QELVOInitInfo init{fx.inF1.width(), fx.inF1.height()};
  ASSERT_EQ(inst->Init(&init), 0);
  QELVOBufferInfo wb = fx.working_info(inst->GetWorkingBufSize());
  ASSERT_EQ(inst->SetWorkingBufAddr(&wb), 0);

  uint8_t first_tables[3][3][256];
  for (uint32_t f = 0; f < 6; ++f) {
    fx.proc.frameId = f;
    fx.proc.bokFocusIn.box0[0] = static_cast<int32_t>(4 + 6 * f);
    fx.proc.bokFocusIn.box1[0] = static_cast<int32_t>(12 + 6 * f);
    fx.proc.zoomRatio = f < 3 ? 1.0f : 1.5f;
    const double focus_before = core->focus;
    ASSERT_EQ(inst->Main(&fx.proc, &fx.result), 0);
    if (f == 0) std::memcpy(first_tables, core->sigmoid_lut, sizeof first_tables);

    const BOKParams& p = fx.result.bokparams;
    EXPECT_EQ(p.bm_en, 0);  // the preset database switches inpainting on
    EXPECT_EQ(p.bm_single_side, 0);
    for (int32_t v : {p.bm_focus, p.bm_gain_bg, p.bm_gain_fg, p.bm_clear_range, p.bm_max_blur_bg, p.bm_max_blur_fg}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 255);
    }
    EXPECT_EQ(p.zoomRatio.app, fx.proc.zoomRatio);
    // The depth maps are copied row by row; the row padding keeps its bytes.
    for (uint32_t y = 0; y < fx.inF1.height(); ++y) {
      ASSERT_EQ(std::memcmp(&fx.outF1.at(0, y), &fx.inF1.at(0, y), fx.inF1.width()), 0) << y;
      if (y + 1 < fx.outF1.height()) {
        for (uint32_t x = fx.outF1.width(); x < fx.outF1.stride(); ++x) ASSERT_EQ(fx.outF1.at(x, y), 0x5A);
      }
    }
    for (uint32_t y = 0; y < fx.inF2.height(); ++y) {
      ASSERT_EQ(std::memcmp(&fx.outF2.at(0, y), &fx.inF2.at(0, y), fx.inF2.width()), 0) << y;
    }
    for (const Plane* pl : {&fx.inF1, &fx.inF2, &fx.outF1, &fx.outF2}) EXPECT_TRUE(pl->guards_intact());
    // Register images: template 0 at the front; words 602 and 603 untouched.
    for (const auto& r : fx.regs) {
      EXPECT_EQ(r[0], 0u);
      EXPECT_EQ(r[376], 376u);
      EXPECT_EQ(r[602], 0xC3C3C3C3u);
      EXPECT_EQ(r[603], 0xC3C3C3C3u);
    }
    // The debug buffer: the block, then the snapshot of the previous frame
    // in its last 32 words; nothing past the block.
    EXPECT_EQ(core->lib_status.word[qelvo::ADB_FOCUS_PRE], qelvo_test_focus_milli(focus_before));
    EXPECT_EQ(swtag[748], core->lib_status.word[qelvo::ADB_FOCUS_PRE]);
    for (uint32_t k = 1; k < 32; ++k) EXPECT_EQ(swtag[748 + k], core->lib_status.word[3 + k]) << k;
    for (size_t k = 780; k < swtag.size(); ++k) EXPECT_EQ(swtag[k], 0xEEEEEEEEu);
  }
  // Built once, blended for the zoom change only in F0.
  EXPECT_EQ(std::memcmp(first_tables, core->sigmoid_lut, sizeof first_tables), 0);
  EXPECT_EQ(std::memcmp(core->boost_lut[1], first_tables[1], 2 * sizeof first_tables[0]), 0);
  EXPECT_NE(std::memcmp(core->boost_lut[0], first_tables[0], sizeof first_tables[0]), 0);
  inst->DestroyInstance(inst);
}

}  // namespace

namespace {

TEST_F(DriverTest, OverlappingRowsKeepTheCentreSampleAndAreNotWritten) {
  // A stride below the width describes more pixels than the buffer holds:
  // the histogram walk and the row copies would have no bound.
  fx.inF1 = Plane(64, 48, 8, 120);
  fx.outF1 = Plane(64, 48, 8, 0x5A);
  fx.bind();
  core.adbParam.logLevel = 1;
  LogCapture log;
  frame();
  EXPECT_EQ(log.count("[info][focus_sel][hist]"), 0u);
  EXPECT_EQ(core.focus, 120.0);
  for (size_t i = 0; i < fx.outF1.bytes(); ++i) ASSERT_EQ(fx.outF1.data()[i], 0x5A);
  EXPECT_TRUE(fx.outF1.guards_intact());
}

}  // namespace
