// Register fields of the bokeh block for the three passes, derived once per
// frame from the tuning database, the debug parameters, the frame's blur-map
// parameters and computed lookup curves (two-knot slopes, erode and dilate
// curves, joint-bilateral weights).
#include "register_derivation.h"

#include <cmath>
#include <string>

#include "QELVOCore.h"
#include "adb_param.h"
#include "grid_printers.h"
#include "numeric.h"
#include "tuning_db.h"

namespace qelvo {

namespace {

// Arithmetic shift right by four (floor division by 16) for any sign.
int32_t asr4(int32_t v) {
  return v >= 0 ? (v >> 4) : static_cast<int32_t>(~(~static_cast<uint32_t>(v) >> 4));
}

}  // namespace

void expand_pwl_lut(int32_t out[256], const int32_t x[5], const int32_t y[5], const int32_t slope[4]) {
  auto lo = [](int32_t v) { return v < 0 ? 0 : (v > 256 ? 256 : v); };
  const std::string silent;
  for (int32_t i = 0; i < lo(x[0]); ++i) out[i] = y[0];
  for (int k = 0; k < 4; ++k) {
    const int32_t end = lo(x[k + 1]);
    for (int32_t i = lo(x[k]); i < end; ++i) {
      const int32_t rise = asr4(add_i32(mul_i32(sub_i32(i, x[k]), slope[k]), 8));
      out[i] = clip_msg(add_i32(y[k], rise), 0, 4095, silent);
    }
  }
  if (x[4] <= 255) {
    for (int32_t i = lo(x[4]); i <= 255; ++i) out[i] = y[4];
  }
}

}  // namespace qelvo

namespace {

using qelvo::AdbPassField;
using qelvo::PassField;

constexpr int32_t kErodeKnots[5] = {5, 15, 30, 45, 90};
constexpr uint32_t kDilateKnots[5] = {2, 8, 20, 44, 92};
constexpr float kSigmaScale = 1000.0f;
constexpr double kCurveScale = 4095.0;
constexpr double kWeightScale8 = 255.0;
constexpr double kWeightScale10 = 1023.0;

const std::string& silent() {
  static const std::string empty;
  return empty;
}

// Q4 slope of a two-knot lookup: ((y1 - y0) << 4) / (x1 - x0) in wrapping
// signed 32-bit arithmetic, truncated toward zero, 0 for coinciding knots.
int32_t q4_slope(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  const uint32_t rise = (y1 - y0) << 4;
  return qelvo::safe_division(static_cast<int32_t>(rise), static_cast<int32_t>(x1 - x0), silent());
}

// Value of the erode and dilate curves: exp(-sqrt(t)) scaled to 12 bits,
// truncated (single-precision exponential and root, exact product).
int32_t curve_value(float t) {
  return qelvo::sat_i32(static_cast<double>(std::exp(-std::sqrt(t))) * kCurveScale);
}

// Gaussian denominator 2 * s * s in double from s = sigma / 1000 (single),
// rounded to single precision.
float gauss_denominator(uint32_t sigma_word) {
  const float s = static_cast<float>(sigma_word) / kSigmaScale;
  return static_cast<float>(2.0 * static_cast<double>(s) * static_cast<double>(s));
}

// exp(-q / d) in double, zero divisor giving weight 1.
double gauss_weight(double q, float d) { return std::exp(qelvo::safe_division(-q, static_cast<double>(d), silent())); }

// Nearest integer, halves away from zero, saturated into uint32.
uint32_t nearest(double v) { return qelvo::sat_u32(std::round(v)); }

void dump_curve(const uint32_t x[5], const uint32_t y[5], const int32_t slope[4], const char* name) {
  int32_t xs[5], ys[5];
  for (int k = 0; k < 5; ++k) {
    xs[k] = static_cast<int32_t>(x[k]);
    ys[k] = static_cast<int32_t>(y[k]);
  }
  int32_t lut[256] = {};
  qelvo::expand_pwl_lut(lut, xs, ys, slope);
  uint32_t words[256];
  for (int i = 0; i < 256; ++i) words[i] = static_cast<uint32_t>(lut[i]);
  qelvo::print_lut_grid_u32(words, name);
}

void derive_pass(QELVOCore& core, uint32_t p) {
  QELVOCore::bok_csr& r = core.bok_f[p];
  const uint32_t* tun = core.tuningDB;
  const uint32_t* adb = core.adbParam.word;
  auto tw = [tun, p](PassField f) { return tun[qelvo::pass_word(p, f)]; };
  auto aw = [adb, p](AdbPassField f) { return adb[qelvo::adb_pass_word(p, f)]; };
  const bool isz = core.isz_active != 0;
  const bool halve = tun[qelvo::TUN_GAIN_MODE] == qelvo::kGainModeHalved;

  // Tuning copies.
  r.boost_y_c_gain = tw(qelvo::PF_BOOST_Y_C_GAIN);
  r.boost_y_r_gain = tw(qelvo::PF_BOOST_Y_R_GAIN);
  r.boost_y_g_gain = tw(qelvo::PF_BOOST_Y_G_GAIN);
  r.boost_y_b_gain = tw(qelvo::PF_BOOST_Y_B_GAIN);
  r.boost_c_y_gain = tw(qelvo::PF_BOOST_C_Y_GAIN);
  r.boost_c_c_gain = tw(qelvo::PF_BOOST_C_C_GAIN);
  r.boost_c_r_gain = tw(qelvo::PF_BOOST_C_R_GAIN);
  r.boost_c_g_gain = tw(qelvo::PF_BOOST_C_G_GAIN);
  r.boost_c_b_gain = tw(qelvo::PF_BOOST_C_B_GAIN);
  r.blur_erode_tap = tw(qelvo::PF_BLUR_ERODE_TAP);
  r.blur_dilate_tap = tw(qelvo::PF_BLUR_DILATE_TAP);
  r.plt_d_min = tw(qelvo::PF_PLT_D_MIN);
  r.plt_d_bit = tw(qelvo::PF_PLT_D_BIT);
  r.plt_s_min = tw(qelvo::PF_PLT_S_MIN);
  r.plt_s_bit = tw(qelvo::PF_PLT_S_BIT);
  r.plt_r_lv = tw(qelvo::PF_PLT_R_LV);
  r.plt_r_ofst = static_cast<int32_t>(tw(qelvo::PF_PLT_R_OFST));
  r.dither_en = tw(qelvo::PF_DITHER_EN);
  r.dither_y = tw(qelvo::PF_DITHER_Y);
  r.dither_c = tw(qelvo::PF_DITHER_C);
  r.blend_up_lpf_en = tw(qelvo::PF_BLEND_UP_LPF_EN);
  r.blend_up_lpf_sel = tw(qelvo::PF_BLEND_UP_LPF_SEL);
  r.blend_up_lut_x[0] = tw(qelvo::PF_BLEND_UP_LUT_X0);
  r.blend_up_lut_x[1] = tw(qelvo::PF_BLEND_UP_LUT_X1);
  r.blend_hfg_lut_x[0] = tw(qelvo::PF_BLEND_HFG_LUT_X0);
  r.blend_hfg_lut_x[1] = tw(qelvo::PF_BLEND_HFG_LUT_X1);
  r.blend_hfg_lut_y[0] = tw(qelvo::PF_BLEND_HFG_LUT_Y0);
  r.blend_hfg_lut_y[1] = tw(qelvo::PF_BLEND_HFG_LUT_Y1);
  r.jbf_en = tw(qelvo::PF_JBF_EN);
  r.jbf_tap = tw(qelvo::PF_JBF_TAP);
  r.jbf_c_gain = tw(qelvo::PF_JBF_C_GAIN);
  r.hfg_en = tw(qelvo::PF_HFG_EN);
  r.hfg_alpha_en = tw(qelvo::PF_HFG_ALPHA_EN);
  r.hfc_noise_std = tw(qelvo::PF_HFC_NOISE_STD);
  r.hfg_roughness_ratio = tw(qelvo::PF_HFG_ROUGHNESS_RATIO);
  r.hfg_noise_seed0 = tw(qelvo::PF_HFG_NOISE_SEED0);
  r.hfg_noise_gseed = tw(qelvo::PF_HFG_NOISE_GSEED);
  r.hfg_noise_seed2 = tw(qelvo::PF_HFG_NOISE_SEED2);
  r.hfg_noise_seed1 = tw(qelvo::PF_HFG_NOISE_SEED1);

  // Debug-parameter copies.
  r.clear_in_lpf_str0_en = aw(qelvo::APF_CLEAR_IN_LPF_STR0_EN);
  r.jbf_guide = aw(qelvo::APF_JBF_GUIDE_EN);
  r.blur_dilate_shift = aw(qelvo::APF_BLUR_DILATE_SHIFT);
  r.str_lut_x[0] = aw(qelvo::APF_STR_LUT_X0);
  r.str_lut_x[1] = aw(qelvo::APF_STR_LUT_X1);
  r.str_lut_y[0] = aw(qelvo::APF_STR_LUT_Y0);
  r.str_lut_y[1] = aw(qelvo::APF_STR_LUT_Y1);
  r.ker_norm_lut_x[0] = aw(qelvo::APF_KER_NORM_LUT_X0);
  r.ker_norm_lut_x[1] = aw(qelvo::APF_KER_NORM_LUT_X1);
  r.ker_norm_lut_y[0] = aw(qelvo::APF_KER_NORM_LUT_Y0);
  r.ker_norm_lut_y[1] = aw(qelvo::APF_KER_NORM_LUT_Y1);
  r.blend_up_lpf_str0_en = aw(qelvo::APF_BLEND_UP_LPF_STR0_EN);
  r.dis_lsb = adb[qelvo::ADB_DIS_LSB];

  // Blur mapping: F0 maps at fixed settings, F1 and F2 take the frame's
  // parameters, halved in the halved-gain mode.
  const BOKParams& bp = core.bok_params;
  if (p == 0) {
    r.bm_en = 1;
    r.bm_focus = 0;
    r.bm_single_side = 0;
    r.bm_gain_bg = halve ? 64 : 32;
    r.bm_gain_fg = halve ? 64 : 32;
    r.bm_clear_range = 0;
    r.bm_max_blur_bg = 255;
    r.bm_max_blur_fg = 255;
  } else {
    auto half = [halve](int32_t v) {
      const uint32_t u = static_cast<uint32_t>(v);
      return halve ? (u + 1) >> 1 : u;
    };
    r.bm_en = static_cast<uint32_t>(bp.bm_en);
    r.bm_single_side = static_cast<uint32_t>(bp.bm_single_side);
    r.bm_gain_bg = half(bp.bm_gain_bg);
    r.bm_gain_fg = half(bp.bm_gain_fg);
    r.bm_clear_range = static_cast<uint32_t>(bp.bm_clear_range);
    r.bm_max_blur_bg = half(bp.bm_max_blur_bg);
    r.bm_max_blur_fg = half(bp.bm_max_blur_fg);
  }

  // Render and clear-in-low-pass; F2 renders only under in-sensor zoom.
  if (p == 2) {
    r.render_en = tw(qelvo::PF_RENDER_EN) == 0 ? 0 : (isz ? 1 : 0);
  } else {
    r.render_en = tw(qelvo::PF_RENDER_EN);
  }
  r.clear_in_lpf_en = static_cast<uint32_t>(core.pass_clear_in_lpf_en[p]);
  r.clear_in_lpf_sel = static_cast<uint32_t>(core.pass_clear_in_lpf_sel[p]);

  // Blend-up: F1 blends up only under in-sensor zoom or its own low-pass;
  // without in-sensor zoom its curve is flat at 0.
  const uint32_t up_y0 = tw(qelvo::PF_BLEND_UP_LUT_Y0);
  const uint32_t up_y1 = tw(qelvo::PF_BLEND_UP_LUT_Y1);
  const uint32_t up_slope = static_cast<uint32_t>(q4_slope(r.blend_up_lut_x[0], r.blend_up_lut_x[1], up_y0, up_y1));
  if (p == 1 && !isz) {
    r.blend_up_en = tw(qelvo::PF_BLEND_UP_LPF_EN) != 0 ? 1 : 0;
    r.blend_up_lut_y[0] = 0;
    r.blend_up_lut_y[1] = 0;
    r.blend_up_lut_slope = 0;
  } else {
    r.blend_up_en = p == 2 ? 0 : 1;
    r.blend_up_lut_y[0] = up_y0;
    r.blend_up_lut_y[1] = up_y1;
    r.blend_up_lut_slope = up_slope;
  }

  r.color_portrait_en = 0;
  r.blend_chroma_lut_x[0] = r.blend_chroma_lut_x[1] = 0;
  r.blend_chroma_lut_y[0] = r.blend_chroma_lut_y[1] = 0;
  r.blend_chroma_lut_slope = 0;

  r.str_lut_slope = static_cast<uint32_t>(q4_slope(r.str_lut_x[0], r.str_lut_x[1], r.str_lut_y[0], r.str_lut_y[1]));
  r.ker_norm_lut_slope = q4_slope(r.ker_norm_lut_x[0], r.ker_norm_lut_x[1], r.ker_norm_lut_y[0], r.ker_norm_lut_y[1]);
  r.blend_hfg_lut_slope =
      static_cast<uint32_t>(q4_slope(r.blend_hfg_lut_x[0], r.blend_hfg_lut_x[1], r.blend_hfg_lut_y[0], r.blend_hfg_lut_y[1]));

  const bool verbose = core.adbParam.logLevel > 2;

  // Erode curve: knots clipped to the maximum, values rising to 4095 there.
  // With the tap off the previous curve stays.
  if (r.blur_erode_tap != 0) {
    const uint32_t max = tw(qelvo::PF_BLUR_ERODE_MAX);
    const float sigma = static_cast<float>(tw(qelvo::PF_BLUR_ERODE_SIGMA)) / kSigmaScale;
    for (int k = 0; k < 5; ++k) {
      const int32_t xk = qelvo::clip_msg(kErodeKnots[k], 0, static_cast<int32_t>(max), silent());
      r.erode_lut_x[k] = static_cast<uint32_t>(xk);
      const float t = qelvo::safe_division(static_cast<float>(max - static_cast<uint32_t>(xk)), sigma, silent());
      r.erode_lut_y[k] = static_cast<uint32_t>(qelvo::clip_msg(curve_value(t), 1, 4095, silent()));
      if (k >= 1) {
        r.erode_lut_slope[k - 1] =
            q4_slope(r.erode_lut_x[k - 1], r.erode_lut_x[k], r.erode_lut_y[k - 1], r.erode_lut_y[k]);
      }
    }
    if (verbose) dump_curve(r.erode_lut_x, r.erode_lut_y, r.erode_lut_slope, "[verbose][results] blur_erode_lut");
  }

  // Dilate curve: fixed knots, values falling from 4095 with distance.
  if (r.blur_dilate_tap != 0) {
    const float sigma = static_cast<float>(tw(qelvo::PF_BLUR_DILATE_SIGMA)) / kSigmaScale;
    for (int k = 0; k < 5; ++k) {
      r.dilate_lut_x[k] = kDilateKnots[k];
      const float t = qelvo::safe_division(static_cast<float>(kDilateKnots[k]), sigma, silent());
      r.dilate_lut_y[k] = static_cast<uint32_t>(curve_value(t));
      if (k >= 1) {
        r.dilate_lut_slope[k - 1] =
            q4_slope(r.dilate_lut_x[k - 1], r.dilate_lut_x[k], r.dilate_lut_y[k - 1], r.dilate_lut_y[k]);
      }
    }
    if (verbose) dump_curve(r.dilate_lut_x, r.dilate_lut_y, r.dilate_lut_slope, "[verbose][results] blur_dilate_lut");
  }

  // Joint-bilateral weights: spatial for squared distances 0, 1, 4; range
  // and base for differences 2^i - 1.
  const float d_s = gauss_denominator(tw(qelvo::PF_JBF_SIGMA_S));
  const double spatial_q[3] = {0.0, 1.0, 4.0};
  for (int k = 0; k < 3; ++k) r.jbf_lut_s[k] = nearest(gauss_weight(spatial_q[k], d_s) * kWeightScale8);

  const float d_r = gauss_denominator(tw(qelvo::PF_JBF_SIGMA_R));
  for (uint32_t i = 0; i < 15; ++i) {
    const uint32_t d = (1u << i) - 1;
    r.jbf_lut_r[i] = nearest(gauss_weight(static_cast<double>(d * d), d_r) * kWeightScale10);
  }

  const float d_b = gauss_denominator(tw(qelvo::PF_JBF_SIGMA_B));
  const bool base_on = tw(qelvo::PF_JBF_WEI_B_EN) != 0;
  const uint32_t base = tw(qelvo::PF_JBF_WEI_B_BASE);
  const double span = static_cast<double>(static_cast<float>(255u - base));
  for (uint32_t j = 0; j < 9; ++j) {
    if (!base_on) {
      r.jbf_lut_b[j] = 255;
      continue;
    }
    const uint32_t d = (1u << j) - 1;
    r.jbf_lut_b[j] = base + nearest(gauss_weight(static_cast<double>(d * d), d_b) * span);
  }
}

}  // namespace

void QELVOCore::qel_vo() {
  // The frame driver stores the frame's database before calling; without
  // one there is nothing to derive from and the records stay as they are.
  if (tuningDB == nullptr) return;
  for (uint32_t p = 0; p < 3; ++p) derive_pass(*this, p);
}
