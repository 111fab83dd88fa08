// Boost lookup tables of the three passes: a logistic curve per table built
// once from the tuning database, the frame's preparation of the tables with
// the F0 zoom blend, and an alternative gamma-curve generator that the
// library itself does not use.
#include <cmath>
#include <cstring>
#include <string>

#include "QELVOCore.h"
#include "boost_tables.h"
#include "log.h"
#include "numeric.h"
#include "tuning_db.h"

namespace {

// A boost entry is six bits wide in the register image.
constexpr uint32_t kBoostEntryMax = 63;

using qelvo::pass_word;

// The tuning words of the F0 maxima's focus dependence, read once when the
// tables are built.
struct MaximaWords {
  bool follow_focus;
  double near_depth;  // at and below: the tuned maxima
  double far_depth;   // at and above: 1
};

MaximaWords maxima_words(const uint32_t* w) {
  MaximaWords mw;
  mw.follow_focus = w[qelvo::TUN_F0_BOOST_MAX_FOLLOW] != 0;
  mw.near_depth = static_cast<double>(w[qelvo::TUN_F0_BOOST_MAX_NEAR]);
  mw.far_depth = static_cast<double>(w[qelvo::TUN_F0_BOOST_MAX_FAR]);
  return mw;
}

// The tuning words of the zoom blend, read once per frame.
struct ZoomBlendWords {
  bool enable;
  float slope;                // of alpha over p2 - 1
  uint32_t clear_lpf_en[3];   // per pass, as tuned
  uint32_t clear_lpf_sel[3];
};

ZoomBlendWords zoom_blend_words(const uint32_t* w) {
  ZoomBlendWords zw;
  zw.enable = w[qelvo::TUN_ZOOM_INTERP_F0_EN] != 0;
  zw.slope = w[qelvo::TUN_GAIN_MODE] == qelvo::kGainModeHalved ? qelvo::milli(w[qelvo::TUN_ZOOM_BOOST_ALPHA_F0]) : 1.0f;
  for (uint32_t p = 0; p < 3; ++p) {
    zw.clear_lpf_en[p] = w[pass_word(p, qelvo::PF_CLEAR_IN_LPF_EN)];
    zw.clear_lpf_sel[p] = w[pass_word(p, qelvo::PF_CLEAR_IN_LPF_SEL)];
  }
  return zw;
}

}  // namespace

namespace qelvo {

void prepare_boost_tables(QELVOCore& core) {
  const ZoomBlendWords zw = zoom_blend_words(core.tuningDB);
  if (core.boost_tables_ready == 0) {
    core.calculate_sigmoid_boost_tables();
    core.boost_tables_ready = 1;
  }
  const BOKZoomRatio& z = core.zoom_ratio;
  if (!zw.enable || z.app == core.zoom_ratio_pre.app || z.sensor != 1.0f || !(z.p2 > 1.0f)) return;
  const float alpha = 1.0f - (z.p2 - 1.0f) * zw.slope;
  const uint32_t a8 = static_cast<uint32_t>(sat_i32(alpha * 256.0f));
  const uint32_t b8 = 256u - a8;
  for (int t = 0; t < 3; ++t) {
    const uint8_t* f0 = core.sigmoid_lut[0][t];
    const uint8_t* f1 = core.sigmoid_lut[1][t];
    uint8_t* out = core.boost_lut[0][t];
    for (int i = 0; i < 256; ++i) out[i] = static_cast<uint8_t>((b8 * f1[i] + a8 * f0[i] + 128u) >> 8);
  }
  if (core.adbParam.logLevel != 0) {
    QELVO_LOG("[info][boost][blending][f%d] alpha = %f\n", 0, static_cast<double>(alpha));
  }
  // The F0 and F1 settings each move toward the next pass's over p2 1 to 2.
  auto over_zoom = [&](uint32_t lower, uint32_t upper) {
    const float v = linear_interp(z.p2, 1.0f, static_cast<float>(lower), 2.0f, static_cast<float>(upper));
    return sat_i32(v + 0.5f);
  };
  for (uint32_t p = 0; p < 2; ++p) {
    core.pass_clear_in_lpf_en[p] = over_zoom(zw.clear_lpf_en[p], zw.clear_lpf_en[p + 1]);
  }
  for (uint32_t p = 0; p < 2; ++p) {
    core.pass_clear_in_lpf_sel[p] = over_zoom(zw.clear_lpf_sel[p], zw.clear_lpf_sel[p + 1]);
  }
}

}  // namespace qelvo

void QELVOCore::calculate_one_sigmoid_boost_tables(uint8_t* table, double slope_l, double slope_u, int32_t center,
                                                   uint32_t max) {
  if (table == nullptr) return;
  const std::string silent;
  for (int32_t i = 0; i < 256; ++i) {
    const double x = static_cast<double>(qelvo::sub_i32(i, center));
    const double s = i < center ? slope_l : slope_u;
    const double v = qelvo::safe_division(static_cast<double>(max), 1.0 + std::exp(-s * x), silent);
    uint32_t entry = qelvo::sat_u32(v + 1.0);
    if (entry > kBoostEntryMax) entry = kBoostEntryMax;
    table[i] = static_cast<uint8_t>(entry);
  }
}

void QELVOCore::calculate_sigmoid_boost_tables() {
  if (tuningDB == nullptr) return;
  const uint32_t* tun = tuningDB;

  // Twelve words per pass, four per table, in the order BOOST, BOOST_RB, BOOST_G.
  uint32_t max_of[3][3];
  for (uint32_t p = 0; p < 3; ++p) {
    for (uint32_t t = 0; t < 3; ++t) {
      max_of[p][t] = tun[qelvo::pass_word(p, qelvo::PF_BOOST_LUT_MAX) + 4 * t];
    }
  }

  // The F0 maxima may follow the focus depth: tuned at the near depth and
  // below, 1 at the far depth and above.
  const MaximaWords mw = maxima_words(tun);
  if (mw.follow_focus) {
    for (uint32_t t = 0; t < 3; ++t) {
      const double m = qelvo::linear_interp(focus, mw.near_depth, static_cast<double>(max_of[0][t]), mw.far_depth, 1.0);
      max_of[0][t] = qelvo::sat_u32(m);
    }
    if (adbParam.logLevel >= 1) {
      QELVO_LOG("[info][boost][blend_slope] final boost max = %d\n", static_cast<int32_t>(max_of[0][0]));
    }
  }

  for (uint32_t p = 0; p < 3; ++p) {
    for (uint32_t t = 0; t < 3; ++t) {
      const uint32_t w = qelvo::pass_word(p, qelvo::PF_BOOST_SIGMOID_SLOPE_L) + 4 * t;
      const double slope_l = static_cast<double>(qelvo::milli(tun[w]));
      const double slope_u = static_cast<double>(qelvo::milli(tun[w + 1]));
      const int32_t center = static_cast<int32_t>(tun[w + 2]);
      calculate_one_sigmoid_boost_tables(sigmoid_lut[p][t], slope_l, slope_u, center, max_of[p][t]);
    }
  }
  std::memcpy(boost_lut, sigmoid_lut, sizeof boost_lut);
}

void QELVOCore::calculate_one_gamma_boost_table(uint8_t* table, double gamma10, uint32_t knee, uint32_t shift,
                                                uint32_t lift, uint32_t base, uint32_t tail, double tail_gamma1000,
                                                double tail_gain1000, uint32_t max) {
  if (table == nullptr) return;
  const std::string silent;

  // Curve: identity below the knee, lifted by a power curve above it.
  if (gamma10 == 10.0) knee = 256;
  int32_t curve[256];
  for (uint32_t i = 0; i < 256; ++i) {
    int32_t c;
    if (i < knee) {
      c = static_cast<int32_t>(i);
    } else {
      const double r = qelvo::safe_division(static_cast<double>(i - knee), static_cast<double>(256u - knee), silent);
      c = qelvo::sat_i32(std::pow(r, gamma10 / 10.0) * static_cast<double>(lift) + static_cast<double>(i));
    }
    curve[i] = c > 65535 ? 65535 : c;
  }

  // Gains: base scaled by curve / input level, as a rounded quotient.
  table[0] = static_cast<uint8_t>(base);
  for (uint32_t k = 1; k < 256; ++k) {
    const uint32_t q = (base * static_cast<uint32_t>(curve[k]) + k / 2) / k;
    table[k] = static_cast<uint8_t>(q < max ? q : max);
  }

  // Shift the table down and bend its last entries toward the top value.
  // Outside the caller's limits (tail <= 255, shift + tail <= 256) the
  // shifted and tail entries would be read from beyond the table, so the
  // gains are left as they are.
  if (tail > 255 || static_cast<uint64_t>(tail) + shift > 256) return;
  uint8_t copy[256];
  std::memcpy(copy, table, sizeof copy);
  const uint32_t span = tail + shift;
  // The clamp takes its bounds as signed 32-bit values: a maximum of 2^31 or
  // more reads as negative, and the lower bound 0 then wins.
  const int32_t hi = static_cast<int32_t>(max);
  for (uint32_t i = 1; i < 256; ++i) {
    if (i < 256 - span) {
      table[i] = copy[shift + i];
    } else {
      const double u = qelvo::safe_division(static_cast<double>(span - 256 + i), static_cast<double>(span), silent);
      const int32_t rise = static_cast<int32_t>(copy[255]) - static_cast<int32_t>(copy[255 - tail]);
      const double v = tail_gain1000 / 1000.0 * static_cast<double>(rise) * std::pow(u, tail_gamma1000 / 1000.0) +
                       static_cast<double>(copy[255 - tail]);
      table[i] = static_cast<uint8_t>(qelvo::clip_msg(qelvo::sat_i32(v), 0, hi, silent));
    }
  }
}
