// Register derivation: copies, per-pass rules, two-knot slopes, erode and
// dilate curves, joint-bilateral weights, the curve expansion of the dumps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "adb_param.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "register_derivation.h"
#include "tuning_db.h"

namespace {

using Csr = QELVOCore::bok_csr;
using qelvo::adb_pass_word;
using qelvo::AdbPassField;
using qelvo::pass_word;
using qelvo::PassField;

// N is deduced from the register array itself, so a wrong number of expected values stops the
// helper before anything is indexed. ASSERT_EQ leaves only this function, so the caller's later
// checks still run. Both sides are compared as int64_t, which lets one helper serve unsigned
// tables and signed slopes: a field holding -2517 matches only if its type is signed.
template <typename T, size_t N>
void expect_array(const T (&actual)[N], std::initializer_list<int64_t> expected, const std::string& what) {
  ASSERT_EQ(expected.size(), N) << what;
  size_t i = 0;
  for (int64_t e : expected) {
    EXPECT_EQ(static_cast<int64_t>(actual[i]), e) << what << "[" << i << "]";
    ++i;
  }
}

// An engine with the preset database and neutral frame inputs.
struct Rig {
  // The engine keeps a raw pointer into tun, so tun must not be resized while a Rig is in use, and
  // a copied Rig would still point at the source's words. Use each Rig in place and pass it by
  // reference.
  QELVOCore core;
  std::vector<uint32_t> tun = qelvo_test::preset_tuning();

  // Log level 0 keeps the dumps quiet and isz_active 0 turns in-sensor zoom off, so a case that
  // needs either has to set it in its own arrange step.
  Rig() {
    core.tuningDB = tun.data();
    core.adbParam.logLevel = 0;
    core.isz_active = 0;
  }
  // Gives a writable reference into the tuning words, so a change takes effect at the next
  // qel_vo() without setting the database pointer again.
  uint32_t& tw(uint32_t p, PassField f) { return tun[pass_word(p, f)]; }
  uint32_t& aw(uint32_t p, AdbPassField f) { return core.adbParam.word[adb_pass_word(p, f)]; }
  const Csr& rec(uint32_t p) const { return core.bok_f[p]; }
};

// ---- worked values ----

struct WorkedCase {
  std::string name;
  // Runs before the qel_vo() call in the test body. It may call qel_vo() itself, as the KeepsCurve
  // cases do to put an earlier result in the records. std::function is used because the lambdas
  // capture the pass number or a zoom case.
  std::function<void(Rig&)> arrange;
  // Takes the Rig as const, so a check can read the records but cannot disturb them.
  std::function<void(const Rig&)> check;
};

// Shared by the plain case, the sigma 0 case, the tap-off case and the dump test, which all rely
// on check_erode_worked's numbers or change one input from them.
void erode_worked(Rig& r, uint32_t p) {
  r.tw(p, qelvo::PF_BLUR_ERODE_TAP) = 1;
  r.tw(p, qelvo::PF_BLUR_ERODE_MAX) = 90;
  r.tw(p, qelvo::PF_BLUR_ERODE_SIGMA) = 10000;
}
void check_erode_worked(const Csr& c) {
  // The last knot is the tuned maximum, 90.
  expect_array(c.erode_lut_x, {5, 15, 30, 45, 90}, "erode_lut_x");
  expect_array(c.erode_lut_y, {221, 264, 353, 490, 4095}, "erode_lut_y");
  // Slopes are Q4, 16 times the rise over the run, truncated: (264 - 221) * 16 / 10 = 68.8 gives
  // 68, and (4095 - 490) * 16 / 45 = 1281.8 gives 1281.
  expect_array(c.erode_lut_slope, {68, 94, 146, 1281}, "erode_lut_slope");
}
void dilate_worked(Rig& r, uint32_t p) {
  r.tw(p, qelvo::PF_BLUR_DILATE_TAP) = 2;
  r.tw(p, qelvo::PF_BLUR_DILATE_SIGMA) = 10000;
}
void check_dilate_worked(const Csr& c) {
  expect_array(c.dilate_lut_x, {2, 8, 20, 44, 92}, "dilate_lut_x");
  EXPECT_EQ(c.dilate_lut_y[0], 2618u);
  EXPECT_EQ(c.dilate_lut_y[1], 1674u);
  EXPECT_EQ(c.dilate_lut_y[2], 995u);
  EXPECT_EQ(c.dilate_lut_y[3], 502u);
  EXPECT_EQ(c.dilate_lut_y[4], 197u);
  // Falling segments truncate toward zero, not downward: (1674 - 2618) * 16 / 6 = -2517.3 gives
  // -2517, and (502 - 995) * 16 / 24 = -328.7 gives -328, where rounding down would give -329.
  expect_array(c.dilate_lut_slope, {-2517, -905, -328, -101}, "dilate_lut_slope");
}

std::vector<WorkedCase> worked_cases() {
  std::vector<WorkedCase> cases;
  // Each case is repeated for the three passes with the same expected numbers, so a formula that
  // reads another pass's words fails under that pass's _F suffix.
  for (uint32_t p = 0; p < 3; ++p) {
    const std::string f = "_F" + std::to_string(p);
    cases.push_back({"ErodeMax90Sigma10000" + f, [p](Rig& r) { erode_worked(r, p); },
                     [p](const Rig& r) { check_erode_worked(r.rec(p)); }});
    cases.push_back({"ErodeMax40Sigma1000" + f,
                     [p](Rig& r) {
                       r.tw(p, qelvo::PF_BLUR_ERODE_TAP) = 3;
                       r.tw(p, qelvo::PF_BLUR_ERODE_MAX) = 40;
                       r.tw(p, qelvo::PF_BLUR_ERODE_SIGMA) = 1000;
                     },
                     [p](const Rig& r) {
                       const Csr& c = r.rec(p);
                       // The fourth knot, 45 in the worked curve, is held to the maximum of 40 and
                       // so lands on the last knot. The segment between them has no width, and its
                       // slope must come out as 0 instead of dividing by zero.
                       expect_array(c.erode_lut_x, {5, 15, 30, 40, 40}, "erode_lut_x");
                       EXPECT_EQ(c.erode_lut_y[3], 4095u);
                       EXPECT_EQ(c.erode_lut_y[4], 4095u);
                       EXPECT_EQ(c.erode_lut_slope[3], 0);
                       for (uint32_t y : c.erode_lut_y) EXPECT_GE(y, 1u);  // clipped up to 1
                     }});
    cases.push_back({"ErodeSigma0" + f,
                     [p](Rig& r) {
                       erode_worked(r, p);
                       // A sigma of 0 cannot be used as a divisor. The expected result is a flat
                       // curve at full scale, 4095, with slopes of 0, whatever the knots are.
                       r.tw(p, qelvo::PF_BLUR_ERODE_SIGMA) = 0;
                     },
                     [p](const Rig& r) {
                       expect_array(r.rec(p).erode_lut_y, {4095, 4095, 4095, 4095, 4095}, "erode_lut_y");
                       expect_array(r.rec(p).erode_lut_slope, {0, 0, 0, 0}, "erode_lut_slope");
                     }});
    cases.push_back({"ErodeTapOffKeepsCurve" + f,
                     [p](Rig& r) {
                       erode_worked(r, p);
                       // The first run writes the worked curve. The words are then changed so that
                       // a recomputed curve would differ (maximum 40, sigma 0), and the test
                       // body's second run must update the tap but leave the curve as it was.
                       r.core.qel_vo();
                       r.tw(p, qelvo::PF_BLUR_ERODE_TAP) = 0;
                       r.tw(p, qelvo::PF_BLUR_ERODE_MAX) = 40;
                       r.tw(p, qelvo::PF_BLUR_ERODE_SIGMA) = 0;
                     },
                     [p](const Rig& r) {
                       EXPECT_EQ(r.rec(p).blur_erode_tap, 0u);
                       check_erode_worked(r.rec(p));
                     }});
    cases.push_back({"DilateSigma10000" + f, [p](Rig& r) { dilate_worked(r, p); },
                     [p](const Rig& r) { check_dilate_worked(r.rec(p)); }});
    cases.push_back({"DilateSigma0" + f,
                     [p](Rig& r) {
                       dilate_worked(r, p);
                       r.tw(p, qelvo::PF_BLUR_DILATE_SIGMA) = 0;
                     },
                     [p](const Rig& r) {
                       expect_array(r.rec(p).dilate_lut_y, {4095, 4095, 4095, 4095, 4095}, "dilate_lut_y");
                     }});
    cases.push_back({"DilateLargeSigma" + f,
                     [p](Rig& r) {
                       dilate_worked(r, p);
                       // The largest 32-bit word stands for a very wide curve. Exact values are
                       // not pinned: the curve has to start just below 4095, stay above 4000 and
                       // never rise. A word taken as -1 or wrapped to something small would be
                       // unlikely to hold that shape.
                       r.tw(p, qelvo::PF_BLUR_DILATE_SIGMA) = 0xFFFFFFFFu;
                     },
                     [p](const Rig& r) {
                       const Csr& c = r.rec(p);
                       EXPECT_LT(c.dilate_lut_y[0], 4095u);
                       for (int k = 0; k < 5; ++k) EXPECT_GT(c.dilate_lut_y[k], 4000u) << k;
                       for (int k = 0; k < 4; ++k) {
                         EXPECT_LE(c.dilate_lut_y[k + 1], c.dilate_lut_y[k]) << k;
                         EXPECT_LE(c.dilate_lut_slope[k], 0) << k;
                       }
                     }});
    cases.push_back({"DilateTapOffKeepsCurve" + f,
                     [p](Rig& r) {
                       dilate_worked(r, p);
                       // Same two-run pattern as the erode case: the second run sees tap 0 and
                       // sigma 0, and if it rebuilt the curve the table would be flat at 4095.
                       r.core.qel_vo();
                       r.tw(p, qelvo::PF_BLUR_DILATE_TAP) = 0;
                       r.tw(p, qelvo::PF_BLUR_DILATE_SIGMA) = 0;
                     },
                     [p](const Rig& r) { check_dilate_worked(r.rec(p)); }});
    // The weights follow 255 * exp(-d * d / (2 * s * s)) with s = 1000 / 1000 = 1. Distance 1
    // gives 154.7, rounded to 155, and distance 2 gives 34.5, rounded to 35.
    cases.push_back({"JbfSpatial" + f, [p](Rig& r) { r.tw(p, qelvo::PF_JBF_SIGMA_S) = 1000; },
                     [p](const Rig& r) { expect_array(r.rec(p).jbf_lut_s, {255, 155, 35}, "jbf_lut_s"); }});
    cases.push_back({"JbfSpatialSigma0" + f, [p](Rig& r) { r.tw(p, qelvo::PF_JBF_SIGMA_S) = 0; },
                     [p](const Rig& r) { expect_array(r.rec(p).jbf_lut_s, {255, 255, 255}, "jbf_lut_s"); }});
    cases.push_back({"JbfRange" + f, [p](Rig& r) { r.tw(p, qelvo::PF_JBF_SIGMA_R) = 10000; },
                     [p](const Rig& r) {
                       // With s = 10 the values fit 1023 * exp(-d * d / 200) at distances 0, 1, 3,
                       // 7, 15 and 31, so the spacing roughly doubles per entry. Distance 7 gives
                       // 800.7, stored as 801, and from distance 63 on the weight rounds to 0.
                       expect_array(r.rec(p).jbf_lut_r, {1023, 1018, 978, 801, 332, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                    "jbf_lut_r");
                     }});
    cases.push_back({"JbfRangeSigma0" + f, [p](Rig& r) { r.tw(p, qelvo::PF_JBF_SIGMA_R) = 0; },
                     [p](const Rig& r) {
                       // Sigma 0 gives every range entry the full weight, 1023, just as the
                       // spatial table goes to 255.
                       for (uint32_t w : r.rec(p).jbf_lut_r) EXPECT_EQ(w, 1023u);
                     }});
    cases.push_back({"JbfBase" + f,
                     [p](Rig& r) {
                       r.tw(p, qelvo::PF_JBF_WEI_B_EN) = 1;
                       r.tw(p, qelvo::PF_JBF_WEI_B_BASE) = 64;
                       r.tw(p, qelvo::PF_JBF_SIGMA_B) = 4000;
                     },
                     [p](const Rig& r) {
                       // The base is a floor that the curve is scaled onto, not a clamp: 64 + 191
                       // * exp(-d * d / 32) for s = 4. Distance 1 gives 249.1 and distance 3 gives
                       // 208.2. A plain maximum of 64 and the unscaled curve would give 247 at
                       // distance 1.
                       expect_array(r.rec(p).jbf_lut_b, {255, 249, 208, 105, 64, 64, 64, 64, 64}, "jbf_lut_b");
                     }});
    cases.push_back({"JbfBaseOff" + f,
                     [p](Rig& r) {
                       // With the enable word at 0, the base and sigma are still set to the
                       // previous case's values, to show that they have no effect and all weights
                       // stay at 255.
                       r.tw(p, qelvo::PF_JBF_WEI_B_EN) = 0;
                       r.tw(p, qelvo::PF_JBF_WEI_B_BASE) = 64;
                       r.tw(p, qelvo::PF_JBF_SIGMA_B) = 4000;
                     },
                     [p](const Rig& r) {
                       for (uint32_t w : r.rec(p).jbf_lut_b) EXPECT_EQ(w, 255u);
                     }});
    cases.push_back({"TwoKnotSlopes" + f,
                     [p](Rig& r) {
                       // Needed for F1, whose blend-up y values and slope are zeroed without
                       // in-sensor zoom. The other passes give the same slopes either way.
                       r.core.isz_active = 1;
                       r.aw(p, qelvo::APF_STR_LUT_X0) = 16;
                       r.aw(p, qelvo::APF_STR_LUT_X1) = 48;
                       r.aw(p, qelvo::APF_STR_LUT_Y0) = 0;
                       r.aw(p, qelvo::APF_STR_LUT_Y1) = 255;
                       r.aw(p, qelvo::APF_KER_NORM_LUT_X0) = 0;
                       r.aw(p, qelvo::APF_KER_NORM_LUT_X1) = 1;
                       r.aw(p, qelvo::APF_KER_NORM_LUT_Y0) = 15;
                       r.aw(p, qelvo::APF_KER_NORM_LUT_Y1) = 0;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_X0) = 0;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_X1) = 64;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_Y0) = 0;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_Y1) = 127;
                       r.tw(p, qelvo::PF_BLEND_HFG_LUT_X0) = 10;
                       r.tw(p, qelvo::PF_BLEND_HFG_LUT_X1) = 13;
                       r.tw(p, qelvo::PF_BLEND_HFG_LUT_Y0) = 100;
                       r.tw(p, qelvo::PF_BLEND_HFG_LUT_Y1) = 0;
                     },
                     [p](const Rig& r) {
                       const Csr& c = r.rec(p);
                       EXPECT_EQ(c.str_lut_slope, 127u);  // 255 * 16 / 32, truncated
                       // (0 - 15) * 16 / 1 = -240, the steepest of these slopes for its width,
                       // held in a signed field and so compared without a cast.
                       EXPECT_EQ(c.ker_norm_lut_slope, -240);
                       // 127 * 16 / 64 = 31.75, truncated to 31.
                       EXPECT_EQ(c.blend_up_lut_slope, 31u);
                       // -1600 / 3 truncates toward zero; held as a 32-bit pattern.
                       EXPECT_EQ(c.blend_hfg_lut_slope, static_cast<uint32_t>(-533));
                     }});
    cases.push_back({"BlendUpSameKnots" + f,
                     [p](Rig& r) {
                       r.core.isz_active = 1;
                       // Equal x knots make the run 0. The slope must be 0 instead of a division
                       // by zero, while the y knots are still copied, hence the check that y[1] is
                       // 100.
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_X0) = 50;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_X1) = 50;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_Y0) = 10;
                       r.tw(p, qelvo::PF_BLEND_UP_LUT_Y1) = 100;
                     },
                     [p](const Rig& r) {
                       EXPECT_EQ(r.rec(p).blend_up_lut_slope, 0u);
                       EXPECT_EQ(r.rec(p).blend_up_lut_y[1], 100u);
                     }});
  }

  // Blur-mapping fields and the RSV07 mode.
  auto bm_arrange = [](uint32_t rsv07) {
    // The inner lambda captures rsv07 by value because it runs long after bm_arrange has returned.
    return [rsv07](Rig& r) {
      r.tun[qelvo::TUN_RSV07] = rsv07;
      // The two gains and the two maximum blurs differ, and 33 and 255 are odd, so swapped sides
      // and the rounding of the halving both show up in the expected values.
      r.core.bok_params = BOKParams{1, 99, 1, 33, 32, 7, 255, 200, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f}};
    };
  };
  cases.push_back({"Rsv07HalvesF1F2", bm_arrange(4), [](const Rig& r) {
                     const Csr& f0 = r.rec(0);
                     // F0 does not take the frame's gains: it gets 64 in this mode and 32 in the
                     // other case, although the parameters hold 33 and 32.
                     EXPECT_EQ(f0.bm_gain_bg, 64u);
                     EXPECT_EQ(f0.bm_gain_fg, 64u);
                     EXPECT_EQ(f0.bm_max_blur_bg, 255u);
                     EXPECT_EQ(f0.bm_max_blur_fg, 255u);
                     for (uint32_t p = 1; p < 3; ++p) {
                       const Csr& c = r.rec(p);
                       // Halving rounds up, (v + 1) >> 1: 33 gives 17, 32 gives 16, 255 gives 128
                       // and 200 gives 100. The enable, single-side and clear-range values are not
                       // halved.
                       EXPECT_EQ(c.bm_gain_bg, 17u) << p;
                       EXPECT_EQ(c.bm_gain_fg, 16u) << p;
                       EXPECT_EQ(c.bm_max_blur_bg, 128u) << p;
                       EXPECT_EQ(c.bm_max_blur_fg, 100u) << p;
                       EXPECT_EQ(c.bm_en, 1u) << p;
                       EXPECT_EQ(c.bm_single_side, 1u) << p;
                       EXPECT_EQ(c.bm_clear_range, 7u) << p;
                     }
                   }});
  // 0x104 has 4 in its low byte but is not 4. The values must be copied unhalved, which shows that
  // the whole word is compared and not only its low bits.
  cases.push_back({"Rsv07OtherCopies", bm_arrange(0x104), [](const Rig& r) {
                     const Csr& f0 = r.rec(0);
                     EXPECT_EQ(f0.bm_en, 1u);
                     EXPECT_EQ(f0.bm_focus, 0u);
                     EXPECT_EQ(f0.bm_single_side, 0u);
                     EXPECT_EQ(f0.bm_gain_bg, 32u);
                     EXPECT_EQ(f0.bm_gain_fg, 32u);
                     EXPECT_EQ(f0.bm_clear_range, 0u);
                     for (uint32_t p = 1; p < 3; ++p) {
                       const Csr& c = r.rec(p);
                       EXPECT_EQ(c.bm_gain_bg, 33u) << p;
                       EXPECT_EQ(c.bm_gain_fg, 32u) << p;
                       EXPECT_EQ(c.bm_max_blur_bg, 255u) << p;
                       EXPECT_EQ(c.bm_max_blur_fg, 200u) << p;
                     }
                   }});

  // In-sensor zoom rules of F1 and F2.
  struct IszCase {
    uint8_t isz;
    uint32_t f1_lpf_en, f2_render;
    uint32_t f1_blend_up_en, f2_render_en;
  };
  // Without zoom, F1 blends up only if its low-pass word is non-zero (6 counts as 1), and F2 never
  // renders. With zoom, F1 blends up even when that word is 0, and F2 renders if its word is
  // non-zero, with 9 reduced to 1.
  for (const IszCase& z : {IszCase{0, 1, 1, 1, 0}, IszCase{0, 0, 1, 0, 0}, IszCase{0, 6, 0, 1, 0},
                           IszCase{1, 0, 1, 1, 1}, IszCase{1, 0, 9, 1, 1}, IszCase{1, 1, 0, 1, 0}}) {
    const std::string name = "Isz" + std::to_string(z.isz) + "LpfEn" + std::to_string(z.f1_lpf_en) + "F2Render" +
                             std::to_string(z.f2_render);
    cases.push_back({name,
                     [z](Rig& r) {
                       r.core.isz_active = z.isz;
                       r.tw(1, qelvo::PF_BLEND_UP_LPF_EN) = z.f1_lpf_en;
                       r.tw(2, qelvo::PF_RENDER_EN) = z.f2_render;
                       // F0 gets 3 and F1 gets 0 so that a copied word can be told from one
                       // reduced to 0 or 1. Only F2's render enable is reduced.
                       r.tw(0, qelvo::PF_RENDER_EN) = 3;
                       r.tw(1, qelvo::PF_RENDER_EN) = 0;
                       for (uint32_t p = 0; p < 3; ++p) {
                         r.tw(p, qelvo::PF_BLEND_UP_LUT_X0) = 8;
                         r.tw(p, qelvo::PF_BLEND_UP_LUT_X1) = 16;
                         r.tw(p, qelvo::PF_BLEND_UP_LUT_Y0) = 20;
                         r.tw(p, qelvo::PF_BLEND_UP_LUT_Y1) = 40;
                       }
                     },
                     [z](const Rig& r) {
                       const Csr& f1 = r.rec(1);
                       EXPECT_EQ(f1.blend_up_en, z.f1_blend_up_en);
                       // Without zoom F1's y knots and slope are cleared, but its x knots stay as
                       // tuned. With zoom the slope is (40 - 20) * 16 / 8 = 40.
                       EXPECT_EQ(f1.blend_up_lut_y[0], z.isz ? 20u : 0u);
                       EXPECT_EQ(f1.blend_up_lut_y[1], z.isz ? 40u : 0u);
                       EXPECT_EQ(f1.blend_up_lut_slope, z.isz ? 40u : 0u);
                       EXPECT_EQ(f1.blend_up_lut_x[1], 16u);
                       EXPECT_EQ(r.rec(2).render_en, z.f2_render_en);
                       // F0 always blends up, F2 never; F0 and F1 render as tuned.
                       EXPECT_EQ(r.rec(0).blend_up_en, 1u);
                       EXPECT_EQ(r.rec(2).blend_up_en, 0u);
                       EXPECT_EQ(r.rec(0).render_en, 3u);
                       EXPECT_EQ(r.rec(1).render_en, 0u);
                       // F0 and F2 keep their tuned curve in both zoom states, so the clearing
                       // must not spread beyond F1, even though F2 does not blend up.
                       for (uint32_t p : {0u, 2u}) {
                         EXPECT_EQ(r.rec(p).blend_up_lut_y[0], 20u) << p;
                         EXPECT_EQ(r.rec(p).blend_up_lut_slope, 40u) << p;
                       }
                     }});
  }
  return cases;
}

class WorkedValues : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedValues, Hold) {
  // A new Rig for each case, so no curve or flag can carry over from one case to the next.
  Rig rig;
  GetParam().arrange(rig);
  rig.core.qel_vo();
  GetParam().check(rig);
}

// The name becomes part of the test's identifier, and GoogleTest requires such names to be unique
// and free of spaces and punctuation. A new case has to follow that, which is why the per-pass
// cases carry the _F suffix.
INSTANTIATE_TEST_SUITE_P(Cases, WorkedValues, ::testing::ValuesIn(worked_cases()),
                         [](const ::testing::TestParamInfo<WorkedCase>& info) { return info.param.name; });

// ---- copies ----

struct TuningCopy {
  const char* name;
  PassField word;
  // A plain function pointer is enough because the lambdas from the macro capture nothing. The
  // value is returned as uint32_t, so signed fields compare by bit pattern with the word they came
  // from.
  uint32_t (*get)(const Csr&);
};

// The field argument is used both as text for the failure message and as a member access, so an
// indexed name such as blend_up_lut_x[0] works in both places.
#define TCOPY(field, word) {#field, qelvo::word, [](const Csr& c) { return static_cast<uint32_t>(c.field); }}
const TuningCopy kTuningCopies[] = {
    TCOPY(boost_y_c_gain, PF_BOOST_Y_C_GAIN),     TCOPY(boost_y_r_gain, PF_BOOST_Y_R_GAIN),
    TCOPY(boost_y_g_gain, PF_BOOST_Y_G_GAIN),     TCOPY(boost_y_b_gain, PF_BOOST_Y_B_GAIN),
    TCOPY(boost_c_y_gain, PF_BOOST_C_Y_GAIN),     TCOPY(boost_c_c_gain, PF_BOOST_C_C_GAIN),
    TCOPY(boost_c_r_gain, PF_BOOST_C_R_GAIN),     TCOPY(boost_c_g_gain, PF_BOOST_C_G_GAIN),
    TCOPY(boost_c_b_gain, PF_BOOST_C_B_GAIN),     TCOPY(blur_erode_tap, PF_BLUR_ERODE_TAP),
    TCOPY(blur_dilate_tap, PF_BLUR_DILATE_TAP),   TCOPY(plt_d_min, PF_PLT_D_MIN),
    TCOPY(plt_d_bit, PF_PLT_D_BIT),               TCOPY(plt_s_min, PF_PLT_S_MIN),
    TCOPY(plt_s_bit, PF_PLT_S_BIT),               TCOPY(plt_r_lv, PF_PLT_R_LV),
    TCOPY(plt_r_ofst, PF_PLT_R_OFST),             TCOPY(dither_en, PF_DITHER_EN),
    TCOPY(dither_y, PF_DITHER_Y),                 TCOPY(dither_c, PF_DITHER_C),
    TCOPY(blend_up_lpf_en, PF_BLEND_UP_LPF_EN),   TCOPY(blend_up_lpf_sel, PF_BLEND_UP_LPF_SEL),
    TCOPY(blend_up_lut_x[0], PF_BLEND_UP_LUT_X0), TCOPY(blend_up_lut_x[1], PF_BLEND_UP_LUT_X1),
    TCOPY(blend_up_lut_y[0], PF_BLEND_UP_LUT_Y0), TCOPY(blend_up_lut_y[1], PF_BLEND_UP_LUT_Y1),
    TCOPY(blend_hfg_lut_x[0], PF_BLEND_HFG_LUT_X0), TCOPY(blend_hfg_lut_x[1], PF_BLEND_HFG_LUT_X1),
    TCOPY(blend_hfg_lut_y[0], PF_BLEND_HFG_LUT_Y0), TCOPY(blend_hfg_lut_y[1], PF_BLEND_HFG_LUT_Y1),
    TCOPY(jbf_en, PF_JBF_EN),                     TCOPY(jbf_tap, PF_JBF_TAP),
    TCOPY(jbf_c_gain, PF_JBF_C_GAIN),             TCOPY(hfg_en, PF_HFG_EN),
    TCOPY(hfg_alpha_en, PF_HFG_ALPHA_EN),         TCOPY(hfc_noise_std, PF_HFC_NOISE_STD),
    TCOPY(hfg_roughness_ratio, PF_HFG_ROUGHNESS_RATIO), TCOPY(hfg_noise_seed0, PF_HFG_NOISE_SEED0),
    TCOPY(hfg_noise_gseed, PF_HFG_NOISE_GSEED),   TCOPY(hfg_noise_seed2, PF_HFG_NOISE_SEED2),
    TCOPY(hfg_noise_seed1, PF_HFG_NOISE_SEED1),
};
#undef TCOPY

struct AdbCopy {
  const char* name;
  AdbPassField word;
  uint32_t (*get)(const Csr&);
};

#define ACOPY(field, word) {#field, qelvo::word, [](const Csr& c) { return static_cast<uint32_t>(c.field); }}
// These words come from the adbParam block, not from the tuning database, so they are looked up
// with adb_pass_word and need their own table.
const AdbCopy kAdbCopies[] = {
    ACOPY(clear_in_lpf_str0_en, APF_CLEAR_IN_LPF_STR0_EN), ACOPY(jbf_guide, APF_JBF_GUIDE_EN),
    ACOPY(blur_dilate_shift, APF_BLUR_DILATE_SHIFT),       ACOPY(str_lut_x[0], APF_STR_LUT_X0),
    ACOPY(str_lut_x[1], APF_STR_LUT_X1),                   ACOPY(str_lut_y[0], APF_STR_LUT_Y0),
    ACOPY(str_lut_y[1], APF_STR_LUT_Y1),                   ACOPY(ker_norm_lut_x[0], APF_KER_NORM_LUT_X0),
    ACOPY(ker_norm_lut_x[1], APF_KER_NORM_LUT_X1),         ACOPY(ker_norm_lut_y[0], APF_KER_NORM_LUT_Y0),
    ACOPY(ker_norm_lut_y[1], APF_KER_NORM_LUT_Y1),         ACOPY(blend_up_lpf_str0_en, APF_BLEND_UP_LPF_STR0_EN),
};
#undef ACOPY

TEST(RegisterDerivation, CopiesTakeEachPassOwnWordWhole) {
  Rig r;
  r.core.isz_active = 1;  // F1's blend-up knots are copies only under in-sensor zoom
  // Every word of every pass block distinct and wider than any register field.
  for (uint32_t p = 0; p < 3; ++p) {
    // The pass number goes into the high half and the field index into the low part, so a value
    // read from the wrong pass or field, or cut to 16 bits, cannot match. Pass 1, field 2 holds
    // 0x20000 + 302.
    for (uint32_t f = 0; f < qelvo::kPassBlockWords; ++f) r.tun[pass_word(p, static_cast<PassField>(f))] = 0x10000u * (p + 1) + 300 + f;
    for (uint32_t f = 0; f < 13; ++f) r.core.adbParam.word[adb_pass_word(p, static_cast<AdbPassField>(f))] = 0x7000u * (p + 1) + 500 + f;
  }
  // One word feeds dis_lsb in all three passes, so it is set once outside the per-pass loop.
  r.core.adbParam.word[qelvo::ADB_DIS_LSB] = 0x123;
  r.core.qel_vo();
  for (uint32_t p = 0; p < 3; ++p) {
    for (const TuningCopy& c : kTuningCopies) {
      EXPECT_EQ(c.get(r.rec(p)), r.tun[pass_word(p, c.word)]) << "F" << p << " " << c.name;
    }
    for (const AdbCopy& c : kAdbCopies) {
      EXPECT_EQ(c.get(r.rec(p)), r.core.adbParam.word[adb_pass_word(p, c.word)]) << "F" << p << " " << c.name;
    }
    EXPECT_EQ(r.rec(p).dis_lsb, 0x123u) << p;
  }
  // Only F0 and F1 are compared here, since F2's render enable is reduced to 0 or 1 and would not
  // equal its wide word.
  EXPECT_EQ(r.rec(0).render_en, r.tun[qelvo::TUN_F0_RENDER_EN]);
  EXPECT_EQ(r.rec(1).render_en, r.tun[pass_word(1, qelvo::PF_RENDER_EN)]);
}

TEST(RegisterDerivation, SignedAndWideValuesStoredWhole) {
  Rig r;
  // 300 does not fit in 8 bits, and -18 is stored as its 32-bit pattern. Both must come back
  // unchanged, so neither masking nor clamping may happen on the way into the record.
  r.tw(1, qelvo::PF_PLT_D_MIN) = 300;
  r.tw(2, qelvo::PF_PLT_R_OFST) = static_cast<uint32_t>(-18);
  r.core.qel_vo();
  EXPECT_EQ(r.rec(1).plt_d_min, 300u);
  EXPECT_EQ(r.rec(2).plt_r_ofst, -18);
}

TEST(RegisterDerivation, FrameDriverValuesAndConstants) {
  Rig r;
  r.core.pass_clear_in_lpf_en[0] = 1;
  r.core.pass_clear_in_lpf_en[1] = 0;
  r.core.pass_clear_in_lpf_en[2] = 1;
  r.core.pass_clear_in_lpf_sel[0] = 2;
  r.core.pass_clear_in_lpf_sel[1] = 5;
  r.core.pass_clear_in_lpf_sel[2] = 7;
  for (uint32_t p = 0; p < 3; ++p) {
    Csr& c = r.core.bok_f[p];
    // The records are filled with non-zero values before the run. That separates fields the run
    // writes as 0 (the nines) from fields it must leave alone (bm_focus of F1 and F2).
    c.bm_focus = 70 + p;
    c.color_portrait_en = c.blend_chroma_lut_slope = 9;
    c.blend_chroma_lut_x[1] = c.blend_chroma_lut_y[0] = 9;
  }
  r.core.qel_vo();
  // The selectors differ between passes and are expected even for F1, whose enable is 0, so the
  // selector is copied regardless of the enable.
  const uint32_t sel[3] = {2, 5, 7};
  for (uint32_t p = 0; p < 3; ++p) {
    const Csr& c = r.rec(p);
    EXPECT_EQ(c.clear_in_lpf_en, p == 1 ? 0u : 1u) << p;
    EXPECT_EQ(c.clear_in_lpf_sel, sel[p]) << p;
    EXPECT_EQ(c.color_portrait_en, 0u) << p;
    EXPECT_EQ(c.blend_chroma_lut_slope, 0u) << p;
    EXPECT_EQ(c.blend_chroma_lut_x[1], 0u) << p;
    EXPECT_EQ(c.blend_chroma_lut_y[0], 0u) << p;
  }
  // F0 maps around depth 0; the focus selection's depth stays in F1 and F2.
  EXPECT_EQ(r.rec(0).bm_focus, 0u);
  // 70 + 1, the value stored before the run: qel_vo() must not overwrite a focus depth that was
  // set earlier.
  EXPECT_EQ(r.rec(1).bm_focus, 71u);
  EXPECT_EQ(r.rec(2).bm_focus, 72u);
}

TEST(RegisterDerivation, FreshRecordsAreZeroAndNeverSetFieldsStayZero) {
  QELVOCore fresh;
  // Looks at the raw bytes so that any field, including ones no test names, is covered. ASSERT
  // stops at the first non-zero byte instead of reporting each one.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(fresh.bok_f);
  for (size_t i = 0; i < sizeof fresh.bok_f; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

  Rig r;
  // With all tuning words set to ones, any of them copied into the fields below would leave bits
  // behind. The fields are OR-ed so that a single comparison covers all five.
  for (uint32_t& w : r.tun) w = 0xFFFFFFFFu;
  r.core.qel_vo();
  for (uint32_t p = 0; p < 3; ++p) {
    const Csr& c = r.rec(p);
    EXPECT_EQ(c.ndg_en | c.itune_rand_lut | c.itune_rand_seed | c.itune_dither_en | c.itune_hfg_method_sel, 0u);
  }
}

TEST(RegisterDerivation, WithoutDatabaseRecordsStay) {
  Rig r;
  // With no database there is nothing to derive from, so qel_vo() must neither read through the
  // null pointer nor clear the record: the 42 stored beforehand has to survive.
  r.core.tuningDB = nullptr;
  r.core.bok_f[1].plt_d_min = 42;
  r.core.qel_vo();
  EXPECT_EQ(r.rec(1).plt_d_min, 42u);
}

TEST(RegisterDerivation, ExtremeWordsWrapWithoutOverflow) {
  // Words near the 32-bit limits go through every formula (run under the
  // sanitizers): slopes wrap, halving wraps, bounds read as signed.
  for (uint32_t fill : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
    Rig r;
    for (uint32_t& w : r.tun) w = fill;
    for (uint32_t& w : r.core.adbParam.word) w = fill;
    r.core.adbParam.word[adb_pass_word(0, qelvo::APF_STR_LUT_Y0)] = 0;
    // Together with the fill in X1 this makes the run exactly 1, also for 0x80000000, where the
    // knots lie on both sides of the sign boundary. The slope is then just the shifted rise.
    r.core.adbParam.word[adb_pass_word(0, qelvo::APF_STR_LUT_X0)] = fill - 1;
    r.core.adbParam.logLevel = 0xFFFFFFFFu;  // -1: the highest level, dumps on
    // Must come after the fill loop, which overwrites this word too. The value 4 turns on the
    // halving that the gain checks below depend on.
    r.tun[qelvo::TUN_RSV07] = 4;
    r.core.bok_params = BOKParams{-1, -1, -1, -1, INT32_MIN, INT32_MAX, -1, 0, BOKZoomRatio{1, 1, 1, 1}};
    r.core.isz_active = 1;
    qelvo_test::LogCapture log;
    r.core.qel_vo();
    const Csr& f1 = r.rec(1);
    EXPECT_EQ(f1.bm_gain_bg, 0u);           // (0xFFFFFFFF + 1) >> 1 in 32 bits
    EXPECT_EQ(f1.bm_gain_fg, 0x40000000u);  // (0x80000000 + 1) >> 1
    EXPECT_EQ(f1.bm_clear_range, 0x7FFFFFFFu);
    // Slope ((fill - 0) << 4) / 1, wrapped.
    EXPECT_EQ(r.rec(0).str_lut_slope, fill << 4);
    if (fill >= 0x80000000u) {
      // The erode maximum reads as a negative bound: every knot clips to 0.
      expect_array(r.rec(2).erode_lut_x, {0, 0, 0, 0, 0}, "erode_lut_x");
    }
    // One erode and one dilate dump per pass: the fill makes every tap word non-zero, so no pass
    // skips its curves.
    EXPECT_EQ(log.count("blur_erode_lut"), 3u);
    EXPECT_EQ(log.count("blur_dilate_lut"), 3u);
  }
}

// ---- verbose dumps ----

TEST(RegisterDerivation, VerboseDumpsSixGridsInPassOrder) {
  Rig r;
  for (uint32_t p = 0; p < 3; ++p) {
    erode_worked(r, p);
    dilate_worked(r, p);
  }
  {
    // Level 2 is just below the level that dumps. The block ends this capture before the second
    // one starts, so the two runs do not share text.
    r.core.adbParam.logLevel = 2;
    qelvo_test::LogCapture log;
    r.core.qel_vo();
    EXPECT_FALSE(log.contains("[verbose][results]"));
  }
  r.core.adbParam.logLevel = 3;
  r.tw(1, qelvo::PF_BLUR_DILATE_TAP) = 0;  // F1 without a dilate grid
  qelvo_test::LogCapture log;
  r.core.qel_vo();
  const std::string text = log.joined();
  std::vector<std::string> order;
  for (size_t pos = text.find("[verbose][results] blur_"); pos != std::string::npos;
       pos = text.find("[verbose][results] blur_", pos + 1)) {
    // The search string is 24 characters long, so the six characters after it are either "erode_"
    // or "dilate", enough to name the grid. Five entries are expected because F1 has no dilate
    // grid.
    order.push_back(text.substr(pos + 24, 6));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"erode_", "dilate", "erode_", "erode_", "dilate"}));
  // First row of the worked erode curve: 221 up to knot 5, then the Q4 ramp.
  EXPECT_NE(text.find("  (0000)   221  221  221  221  221  221  225  230  234  238 \n"), std::string::npos) << text;
}

// ---- curve expansion ----

struct ExpandCase {
  const char* name;
  int32_t x[5], y[5], slope[4];
  // Lists only the entries worth checking: the ones at, next to or far from a knot. Entries not
  // listed are not compared.
  std::vector<std::pair<int, int32_t>> expected;  // (index, value)
};

class ExpandPwl : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandPwl, Values) {
  const ExpandCase& c = GetParam();
  int32_t out[256];
  // -99 is not an expected value in any case, so a listed entry that the expansion never writes
  // fails.
  for (int32_t& v : out) v = -99;
  qelvo::expand_pwl_lut(out, c.x, c.y, c.slope);
  for (const auto& e : c.expected) EXPECT_EQ(out[e.first], e.second) << "entry " << e.first;
}

// Between knots an entry is y + ((slope * steps + 8) >> 4), counted from the knot to its left, and
// at a knot it is that knot's y. In WorkedErode entry 89 is 490 + ((1281 * 44 + 8) >> 4) = 4013,
// and entry 90 is exactly 4095. Where knots coincide the last one counts: LastKnotAt256 has four
// at 0 and starts at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandPwl,
    ::testing::Values(
        ExpandCase{"WorkedErode",
                   {5, 15, 30, 45, 90},
                   {221, 264, 353, 490, 4095},
                   {68, 94, 146, 1281},
                   {{0, 221}, {4, 221}, {5, 221}, {6, 225}, {14, 259}, {15, 264}, {89, 4013}, {90, 4095}, {255, 4095}}},
        // Negative Q4 products shift arithmetically: -2509 >> 4 is -157.
        ExpandCase{"NegativeSlope",
                   {2, 8, 20, 44, 92},
                   {4095, 1674, 995, 502, 197},
                   {-2517, -905, -328, -101},
                   {{0, 4095}, {2, 4095}, {3, 3938}, {8, 1674}, {91, 205}, {92, 197}}},
        // Halves go upward: +0.5 -> +1, -0.5 -> 0, -1.5 -> -1.
        ExpandCase{"HalvesUp", {0, 2, 4, 6, 8}, {100, 100, 100, 100, 50}, {8, -8, -24, 0},
                   {{1, 101}, {3, 100}, {5, 99}, {7, 100}, {8, 50}}},
        // Segments clip into 0..4095, the head and tail do not.
        ExpandCase{"ClipsSegments", {1, 3, 5, 7, 9}, {5000, 4000, 10, 0, -7}, {0, 4000, -1000, 0},
                   {{0, 5000}, {1, 4095}, {3, 4000}, {4, 4095}, {5, 10}, {6, 0}, {9, -7}, {255, -7}}},
        // No tail when the last knot lies past the table; nothing before 0 or past 255.
        ExpandCase{"KnotsOutsideTable", {-10, -5, 100, 300, 400}, {7, 8, 9, 10, 11}, {16, 16, 16, 16},
                   {{0, 8 + 5}, {99, 8 + 104}, {100, 9}, {255, 9 + 155}}},
        ExpandCase{"LastKnotAt256", {0, 0, 0, 0, 256}, {1, 2, 3, 4, 5}, {0, 0, 0, 16},
                   {{0, 4}, {255, 4 + 255}}},
        ExpandCase{"FirstKnotPastTable", {1000, 1000, 1000, 1000, 1000}, {3, 3, 3, 3, 3}, {0, 0, 0, 0},
                   {{0, 3}, {255, 3}}}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

}  // namespace
