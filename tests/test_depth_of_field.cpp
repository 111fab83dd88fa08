// Zoom ratios and depth-of-field control: the crop-geometry zoom ratios, the
// blur-map parameters with their zoom adjustments and gain optimisation, the
// rounding into BOKParams, and the in-sensor-zoom conversion and ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "depth_of_field.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "tuning_db.h"

namespace {

using qelvo_test::LogCapture;

// A core with a tuning database whose anchors are flat, so that every value
// below can be worked out by hand: background gain 64, foreground gain 32,
// clear range 10, depth range 80..164, 2X depths 60 and 155, magnification 2.
class DofTest : public ::testing::Test {
 protected:
  DofTest() : tuning(qelvo_test::preset_tuning()) {
    tuning[qelvo::TUN_ISZ_FOCUS_AT_MIN] = 60;
    tuning[qelvo::TUN_ISZ_FOCUS_AT_MAX] = 155;
    tuning[qelvo::TUN_ISZ_MAG_AT_MIN] = 2000;
    tuning[qelvo::TUN_ISZ_MAG_AT_MAX] = 2000;
    tuning[qelvo::TUN_INVERT_DEPTH] = 0;
    tuning[qelvo::TUN_ISZ_BLUR_OFFSET] = 0;
    core.tuningDB = tuning.data();
    const double bg[4] = {0, 64, 255, 64}, fg[4] = {0, 32, 255, 32}, cr[4] = {0, 10, 255, 10};
    for (int i = 0; i < 4; ++i) {
      core.dof_blur_gain_bg_pts[i] = bg[i];
      core.dof_blur_gain_fg_pts[i] = fg[i];
      core.dof_clear_range_pts[i] = cr[i];
    }
    core.focus_min_val = 80;
    core.focus_max_val = 164;
    core.dof_max_blur_value_bg = 255;
    core.dof_max_blur_value_fg = 255;
  }
  BOKParams run(int32_t focus, BOKZoomRatio zoom) {
    BOKParams out{};
    core.calculate_hw_bm_params(focus, zoom, out);
    return out;
  }
  std::vector<uint32_t> tuning;
  QELVOCore core;
};

TEST_F(DofTest, ZoomRatiosFromCropGeometry) {
  qelvo_test::FrameFixture fx;
  fx.proc.sensorCrop.pixel_array_width = 4000;
  fx.proc.sensorCrop.sensor_size_w0 = 4000;
  fx.proc.sensorCrop.sensor_size_w1 = 2000;
  fx.proc.sensorCrop.sensor_scale_w = 4000;
  fx.proc.yuvoR1Crop.in_width = 1920;
  fx.proc.yuvoR1Crop.usage_width = 1920;
  fx.proc.zoomRatio = 2.0f;
  BOKZoomRatio z{};
  core.calc_zoom_ratio(&fx.proc, z);
  EXPECT_EQ(z.app, 2.0f);
  EXPECT_EQ(z.sensor, 2.0f);
  EXPECT_EQ(z.p1, 1.0f);
  EXPECT_EQ(z.p2, 1.0f);
  EXPECT_EQ(core.bok_params.zoomRatio.sensor, 2.0f);
  EXPECT_EQ(core.bok_params.zoomRatio.app, 2.0f);

  // A zero scale makes the sensor ratio, and through it p2, zero.
  fx.proc.sensorCrop.sensor_scale_w = 0;
  core.calc_zoom_ratio(&fx.proc, z);
  EXPECT_EQ(z.sensor, 0.0f);
  EXPECT_EQ(z.p2, 0.0f);
  EXPECT_EQ(z.p1, 1.0f);
  EXPECT_EQ(z.app, 2.0f);
}

TEST_F(DofTest, WorkedParametersAtOneX) {
  // focus 120: bg_depth 155 (A = 25), g = 1600 / 155 = 10, gain 320 / 25 = 12;
  // fg_depth 86 (A = 24), blur 768 / 86 = 8, gain 256 / 24 = 10;
  // caps 64 * 34 / 164 = 13 and 32 * 30 / 80 = 12.
  const BOKParams p = run(120, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(core.dof_gain_bg, 64);
  EXPECT_EQ(core.dof_gain_fg, 32);
  EXPECT_EQ(core.dof_clear_range, 10);
  EXPECT_EQ(core.optim_gain_bg, 12);
  EXPECT_EQ(core.optim_gain_fg, 10);
  EXPECT_EQ(p.bm_en, 1);
  EXPECT_EQ(p.bm_single_side, 0);
  EXPECT_EQ(p.bm_gain_bg, 12);
  EXPECT_EQ(p.bm_gain_fg, 10);
  EXPECT_EQ(p.bm_clear_range, 10);
  EXPECT_EQ(p.bm_max_blur_bg, 13);
  EXPECT_EQ(p.bm_max_blur_fg, 12);
  EXPECT_EQ(core.bm_params.bm_max_blur_bg, 13.0f);
  EXPECT_EQ(core.bm_params.bm_focus, 0.0f);  // never written here

  // A cap at or below the computed blur replaces it.
  core.dof_max_blur_value_bg = 13;
  core.dof_max_blur_value_fg = 5;
  const BOKParams capped = run(120, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(capped.bm_max_blur_bg, 13);
  EXPECT_EQ(capped.bm_max_blur_fg, 5);
}

TEST_F(DofTest, FocusAtTheFarEndGivesNoBackgroundBlur) {
  // focus 160 with clear range 10: bg_depth 165 and MAX 164 both lie inside
  // the clear band.
  const BOKParams p = run(160, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(core.optim_gain_bg, 0);
  EXPECT_EQ(p.bm_gain_bg, 0);
  EXPECT_EQ(p.bm_max_blur_bg, 0);
}

// The zoom and in-sensor-zoom adjustments of the anchor gains (64, 32) at
// focus 120: x_bg = 49 / 34, x_fg = (35 / 30) * (80 / 60).
struct ZoomCase {
  const char* name;
  BOKZoomRatio zoom;
  int32_t gain_bg, gain_fg;
  bool sets_x;  // x_bg and x_fg are recomputed only at a sensor ratio of 1.0
};

class DofZoom : public DofTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(DofZoom, AdjustsAnchorGains) {
  const ZoomCase& c = GetParam();
  core.x_bg = 7.0f;
  core.x_fg = 7.0f;
  run(120, c.zoom);
  EXPECT_EQ(core.dof_gain_bg, c.gain_bg);
  EXPECT_EQ(core.dof_gain_fg, c.gain_fg);
  if (c.sets_x) {
    EXPECT_FLOAT_EQ(core.x_bg, 49.0f / 34.0f);
    EXPECT_FLOAT_EQ(core.x_fg, (35.0f / 30.0f) * (80.0f / 60.0f));
  } else {
    EXPECT_EQ(core.x_bg, 7.0f);
    EXPECT_EQ(core.x_fg, 7.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DofZoom,
    ::testing::Values(ZoomCase{"one_x", {1.0f, 1.0f, 1.0f, 1.0f}, 64, 32, true},
                      ZoomCase{"digital_zoom_2x", {2.0f, 1.0f, 1.0f, 2.0f}, 92, 49, true},
                      ZoomCase{"digital_zoom_1_5x", {1.5f, 1.0f, 1.0f, 1.5f}, 78, 40, true},
                      ZoomCase{"sensor_0_9999", {1.0f, 0.9999f, 1.0f, 2.0f}, 64, 32, false},
                      ZoomCase{"sensor_1_5", {1.5f, 1.5f, 1.0f, 1.0f}, 64, 32, false},
                      ZoomCase{"sensor_2", {2.0f, 2.0f, 1.0f, 1.0f}, 128, 64, false},
                      ZoomCase{"sensor_3", {3.0f, 3.0f, 1.0f, 1.0f}, 128, 64, false}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

TEST_F(DofTest, LogLinesAtLevelOne) {
  core.adbParam.logLevel = 1;
  LogCapture log;
  run(120, BOKZoomRatio{2.0f, 1.0f, 1.0f, 2.0f});
  const auto t = log.texts();
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(t[0], "[info][dof] dof_gain_bg, dof_gain_fg = 64, 32\n");
  EXPECT_EQ(t[1], "[info][dof] focus mapping 1X -> 2X: 120 -> 105, target 2x max_blur_bg: 38, max_blur_fg: 37\n");
  EXPECT_EQ(t[2], "[info][dof] is non-ISZ zoom. interp gain by x_bg: 1.441, x_fg: 1.556, alpha: 1.000\n");
  EXPECT_EQ(t[3], "[info][dof]\n");
  EXPECT_NE(t[4].find("[info][dof] bm_gain_bg         = "), std::string::npos);
  EXPECT_EQ(log.count("target max_blur_bg"), 0u);  // level 2 only
  EXPECT_EQ(log.count("optim_fg_blur"), 0u);
}

TEST_F(DofTest, UpdateBokparamRoundsAndSwaps) {
  const QELVOCore::BMParams in{77.0f, 25.5f, 255.6f, 9.49f, -0.7f, 3.2f};
  BOKParams out{};
  out.bm_en = 5;
  out.bm_focus = 6;
  core.update_bokparam(out, in);
  EXPECT_EQ(out.bm_gain_bg, 26);
  EXPECT_EQ(out.bm_gain_fg, 255);
  EXPECT_EQ(out.bm_clear_range, 9);
  EXPECT_EQ(out.bm_max_blur_bg, 0);
  EXPECT_EQ(out.bm_max_blur_fg, 3);
  EXPECT_EQ(out.bm_en, 5);
  EXPECT_EQ(out.bm_focus, 6);

  // Inverted depth polarity: the two sides trade places.
  tuning[qelvo::TUN_INVERT_DEPTH] = 1;
  core.update_bokparam(out, in);
  EXPECT_EQ(out.bm_gain_bg, 255);
  EXPECT_EQ(out.bm_gain_fg, 26);
  EXPECT_EQ(out.bm_clear_range, 9);
  EXPECT_EQ(out.bm_max_blur_bg, 3);
  EXPECT_EQ(out.bm_max_blur_fg, 0);
}

// The conversion at an in-sensor-zoom switch, with the frame at focus 120 and
// clear range 10 and a parameter set made for the same focus and range:
// distances 34 at MAX, 30 at MIN and 50 at R0 on both sides.
class DofConvert : public DofTest {
 protected:
  QELVOCore::BMParams convert(QELVOCore::BMParams p, float sensor) {
    core.focus = 120.0;
    core.bok_params.bm_clear_range = 10;
    core.zoom_ratio = BOKZoomRatio{sensor, sensor, 1.0f, 1.0f};
    core.isz_bm_param_convert(p);
    return p;
  }
  const QELVOCore::BMParams one_x{120.0f, 32.0f, 32.0f, 10.0f, 100.0f, 50.0f};
};

TEST_F(DofConvert, IntoInSensorZoomDoublesTheBlurAtTheRangeEnds) {
  // gain_bg = 2 * 32 * 34 / 34; gain_fg = (2 * 32 * 30 / 50) * (60 / 80) = 28.8.
  for (float sensor : {2.0f, 1.5f}) {
    const QELVOCore::BMParams p = convert(one_x, sensor);
    EXPECT_EQ(p.bm_gain_bg, 64.0f) << sensor;
    EXPECT_EQ(p.bm_gain_fg, 29.0f) << sensor;
    EXPECT_EQ(p.bm_max_blur_bg, 200.0f) << sensor;
    EXPECT_EQ(p.bm_max_blur_fg, 100.0f) << sensor;
    EXPECT_EQ(p.bm_clear_range, 10.0f) << sensor;
    EXPECT_EQ(p.bm_focus, 120.0f) << sensor;
  }
}

TEST_F(DofConvert, OffsetAddsToGainsAndCaps) {
  tuning[qelvo::TUN_ISZ_BLUR_OFFSET] = 20;  // K = (4 * 20) / 8 = 10
  const QELVOCore::BMParams p = convert(one_x, 2.0f);
  EXPECT_EQ(p.bm_gain_bg, 73.0f);  // (320 + 2176) / 34 = 73.4
  EXPECT_EQ(p.bm_gain_fg, 34.0f);  // (320 + 1920) / 50 * 0.75 = 33.6
  EXPECT_EQ(p.bm_max_blur_bg, 210.0f);
  EXPECT_EQ(p.bm_max_blur_fg, 110.0f);
}

TEST_F(DofConvert, BackToOneXInvertsTheStepInto) {
  // Out of in-sensor zoom the gains are the inverse of the step into it (a
  // gain of 64 at equal distances halves to 32, not 1/64), and the caps halve.
  const QELVOCore::BMParams two_x = convert(one_x, 2.0f);
  const QELVOCore::BMParams back = convert(two_x, 1.0f);
  EXPECT_EQ(back.bm_gain_bg, 32.0f);
  EXPECT_EQ(back.bm_gain_fg, 32.0f);  // (29 * 50 / 60) * (80 / 60) = 32.2
  EXPECT_EQ(back.bm_max_blur_bg, 100.0f);
  EXPECT_EQ(back.bm_max_blur_fg, 50.0f);
  EXPECT_EQ(back.bm_focus, 120.0f);

  tuning[qelvo::TUN_ISZ_BLUR_OFFSET] = 20;  // with the offset, it is taken off again
  const QELVOCore::BMParams from_offset = convert(QELVOCore::BMParams{120.0f, 73.0f, 34.0f, 10.0f, 210.0f, 110.0f}, 1.0f);
  EXPECT_EQ(from_offset.bm_gain_bg, 32.0f);  // (73 * 34 - 320) / 68 = 31.8
  EXPECT_EQ(from_offset.bm_gain_fg, 31.0f);  // ((34 * 50 - 320) / 60) * (80 / 60) = 30.7
  EXPECT_EQ(from_offset.bm_max_blur_bg, 115.0f);  // 0.5 * 210 + 10
}

TEST_F(DofConvert, DumpsBeforeAndAfterAtLevelOne) {
  core.adbParam.logLevel = 1;
  LogCapture log;
  convert(one_x, 2.0f);
  const std::string all = log.joined();
  const size_t ori = all.find("[bm_ori] bm_gain_bg         = 32.000");
  const size_t line = all.find("[info][dof_iir] convert bmparam.\n");
  const size_t cvt = all.find("[bm_cvt] bm_gain_bg         = 64.000");
  ASSERT_NE(ori, std::string::npos);
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(cvt, std::string::npos);
  EXPECT_LT(ori, line);
  EXPECT_LT(line, cvt);
}

TEST_F(DofTest, RampCoversOneNthOfTheGap) {
  const QELVOCore::BMParams prev{1.0f, 10.0f, 20.0f, 4.0f, 100.0f, 0.0f};
  const QELVOCore::BMParams own{2.0f, 30.0f, 10.0f, 8.0f, 50.0f, 9.0f};
  struct {
    int32_t n;
    QELVOCore::BMParams expected;
  } cases[] = {
      {1, own},                                           // the last ramp frame reaches the frame's own values
      {0, {2.0f, 10.0f, 20.0f, 4.0f, 100.0f, 0.0f}},      // no divisor: prev (bm_focus untouched)
      {2, {2.0f, 20.0f, 15.0f, 6.0f, 75.0f, 4.5f}},       // half way
      {-1, {2.0f, -10.0f, 30.0f, 0.0f, 150.0f, -9.0f}},   // a negative count steps away, as the formula says
  };
  for (const auto& c : cases) {
    QELVOCore::BMParams cur = own;
    core.isz_bm_param_iir(cur, prev, c.n);
    EXPECT_EQ(cur.bm_focus, c.expected.bm_focus) << c.n;
    EXPECT_EQ(cur.bm_gain_bg, c.expected.bm_gain_bg) << c.n;
    EXPECT_EQ(cur.bm_gain_fg, c.expected.bm_gain_fg) << c.n;
    EXPECT_EQ(cur.bm_clear_range, c.expected.bm_clear_range) << c.n;
    EXPECT_EQ(cur.bm_max_blur_bg, c.expected.bm_max_blur_bg) << c.n;
    EXPECT_EQ(cur.bm_max_blur_fg, c.expected.bm_max_blur_fg) << c.n;
  }
  core.adbParam.logLevel = 1;
  LogCapture log;
  QELVOCore::BMParams cur = own;
  core.isz_bm_param_iir(cur, prev, 3);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.texts()[0], "[info][dof_iir] do dof smoothen. remain frames: 3\n");
}

TEST_F(DofTest, HugeTuningValuesSaturate) {
  // Anchors far beyond the 8-bit range and a huge magnification: every
  // conversion saturates and every stored value stays in 0..255.
  for (int i = 0; i < 4; ++i) core.dof_blur_gain_bg_pts[i] = i % 2 ? 4.0e12 : 0.0;
  tuning[qelvo::TUN_ISZ_MAG_AT_MIN] = 0xFFFFFFFFu;
  tuning[qelvo::TUN_ISZ_MAG_AT_MAX] = 0xFFFFFFFFu;
  for (const BOKZoomRatio& z : {BOKZoomRatio{1, 1, 1, 1}, BOKZoomRatio{2, 1, 1, 2}, BOKZoomRatio{2, 2, 1, 1}}) {
    const BOKParams p = run(120, z);
    for (int32_t v : {p.bm_gain_bg, p.bm_gain_fg, p.bm_clear_range, p.bm_max_blur_bg, p.bm_max_blur_fg}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 255);
    }
  }
}

// The one in-sensor-zoom switch test that the driver and the refinement
// stage share: a crossing of 1.5 in either direction, never on the first
// frame. A ratio that is not a number is not below 1.5 for the switch test,
// while in_isz does not count it as in-sensor zoom.
TEST(IszSwitch, CrossingTheThresholdBetweenFrames) {
  struct Case {
    int32_t first_frame_done;
    float before, after;
    bool switched;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {1, 1.0f, 2.0f, true},  {1, 1.49f, 1.5f, true}, {1, 1.5f, 1.49f, true}, {1, 1.5f, 2.0f, false},
      {1, 1.0f, 1.2f, false}, {0, 1.0f, 2.0f, false}, {1, nan, 2.0f, false},  {1, nan, 1.0f, true},
  };
  QELVOCore core;
  for (const Case& c : cases) {
    core.first_frame_done = c.first_frame_done;
    core.zoom_ratio_pre.sensor = c.before;
    core.zoom_ratio.sensor = c.after;
    EXPECT_EQ(qelvo::isz_switched(core), c.switched) << c.before << " -> " << c.after;
  }
  EXPECT_TRUE(qelvo::in_isz(1.5f));
  EXPECT_FALSE(qelvo::in_isz(std::nextafter(1.5f, 0.0f)));
  EXPECT_FALSE(qelvo::in_isz(nan));
}

}  // namespace
