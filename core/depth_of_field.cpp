// Zoom ratios and depth-of-field control: the zoom ratios of the crop
// geometry, the blur-map parameters of a frame (anchor gains, zoom and
// in-sensor-zoom adjustments, gain optimisation, caps), their rounding into
// BOKParams, the in-sensor-zoom switch, the conversion and ramp across it,
// and the application's depth-of-field scaling.
#include <initializer_list>
#include <string>

#include "QELVOCore.h"
#include "depth_of_field.h"
#include "log.h"
#include "numeric.h"
#include "printers.h"
#include "tuning_db.h"

namespace qelvo {

float isz_iir_step(float cur, float prev, float n) { return prev + safe_division(cur - prev, n, std::string()); }

}  // namespace qelvo

namespace {

using qelvo::abs_diff_clip;
using qelvo::clip_msg;
using qelvo::sat_i32;

const std::string kNoName;

float fdiv(float a, float b) { return qelvo::safe_division(a, b, kNoName); }
int32_t idiv(int32_t a, int32_t b) { return qelvo::safe_division(a, b, kNoName); }

// A float parameter as the integer record holds it: rounded half up,
// clamped to 0..255.
int32_t round_param(float v) { return clip_msg(sat_i32(v + 0.5f), 0, 255, kNoName); }

// A clamped integer parameter as the float record holds it.
float clamp_param(int32_t v) { return static_cast<float>(clip_msg(v, 0, 255, kNoName)); }

int32_t signed_word(const uint32_t* tuning, uint32_t index) { return static_cast<int32_t>(tuning[index]); }

// The tuning words of the in-sensor-zoom focus mapping, read once by each
// operation that maps.
struct MappingWords {
  int32_t focus_2x_min;  // depth focus_min_val maps to
  int32_t focus_2x_max;  // depth focus_max_val maps to
  float mag_min;         // blur magnification at focus_min_val
  float mag_max;         // and at focus_max_val
  int32_t blur_offset;   // of the conversion, before halving
};

MappingWords mapping_words(const uint32_t* w) {
  MappingWords mw;
  mw.focus_2x_min = signed_word(w, qelvo::TUN_ISZ_FOCUS_AT_MIN);
  mw.focus_2x_max = signed_word(w, qelvo::TUN_ISZ_FOCUS_AT_MAX);
  mw.mag_min = qelvo::milli(w[qelvo::TUN_ISZ_MAG_AT_MIN]);
  mw.mag_max = qelvo::milli(w[qelvo::TUN_ISZ_MAG_AT_MAX]);
  mw.blur_offset = signed_word(w, qelvo::TUN_ISZ_BLUR_OFFSET);
  return mw;
}

// The tuning words of the application depth-of-field scaling, read once per
// frame.
struct AppDofWords {
  bool refine_en;         // the refinement stage takes over: bm_en cleared
  float kernel_gains[5];  // by clamped kernelID
};

AppDofWords app_dof_words(const uint32_t* w) {
  AppDofWords aw{};
  aw.refine_en = w[qelvo::TUN_REFINE_EN] != 0;
  aw.kernel_gains[0] = qelvo::milli(w[qelvo::TUN_KERNEL0_GAIN]);
  aw.kernel_gains[1] = qelvo::milli(w[qelvo::TUN_KERNEL1_GAIN]);
  for (int k = 2; k < 5; ++k) aw.kernel_gains[k] = 1.0f;
  return aw;
}

}  // namespace

namespace qelvo {

bool isz_switched(const QELVOCore& core) {
  if (core.first_frame_done == 0) return false;
  // Compared as "below the threshold", so that a ratio that is not a number
  // counts as the in-sensor-zoom side here (and as 1X in in_isz).
  const bool was_below = core.zoom_ratio_pre.sensor < kIszSensorRatio;
  const bool is_below = core.zoom_ratio.sensor < kIszSensorRatio;
  return was_below != is_below;
}

void select_zoom_ratios(QELVOCore& core, QELVOProcInfo* proc) {
  if (core.action > 0) {
    core.zoom_ratio = proc->refocusIn.bokparams.zoomRatio;
    core.zoom_ratio.app = proc->zoomRatio;
    core.bok_params.zoomRatio = core.zoom_ratio;
  } else {
    core.calc_zoom_ratio(proc, core.zoom_ratio);
  }
  const BOKZoomRatio& z = core.zoom_ratio;
  const bool has_zero = z.app == 0.0f || z.p1 == 0.0f || z.p2 == 0.0f || z.sensor == 0.0f;
  if (has_zero) QELVO_LOG("[warning][zoom_ratio] zoom ratio error.\n");
  if (has_zero || core.adbParam.logLevel >= 2) {
    QELVOCore::showLog(print_zoom_ratio(z, "info][zoom_ratio"));
  }
}

void ramp_after_isz_switch(QELVOCore& core, bool isz_mode_switch) {
  if (isz_mode_switch) {
    core.isz_iir_count = static_cast<int32_t>(core.tuningDB[TUN_ISZ_RAMP_FRAMES]);
    core.bm_params_cvt.bm_focus = static_cast<float>(core.focus_pre);
    core.isz_bm_param_convert(core.bm_params_cvt);
  }
  if (core.isz_iir_count == 0) return;
  core.isz_bm_param_iir(core.bm_params, core.bm_params_cvt, core.isz_iir_count);
  core.isz_iir_count = core.isz_iir_count > 0 ? core.isz_iir_count - 1 : 0;
  core.update_bokparam(core.bok_params, core.bm_params);
  if (core.adbParam.logLevel != 0) {
    QELVO_LOG("[info][dof_iir]\n");
    QELVOCore::showLog(print_bok_params(core.bok_params, "info][dof_iir"));
  }
}

void apply_app_dof(QELVOCore& core, const QELVOProcInfo& proc, int32_t kernel_index) {
  const AppDofWords aw = app_dof_words(core.tuningDB);
  const float global_gain =
      safe_division(static_cast<float>(core.dof), static_cast<float>(static_cast<int32_t>(core.dof_norm)), kNoName);
  const uint16_t out_width = proc.yuvoR1Crop.out_width;
  const float size_gain = static_cast<float>(out_width) / 1920.0f;
  if (size_gain == 0.0f) {
    QELVO_LOG("[warning][dof] global_gain %2.3f, bokProcInfo->yuvoR1Crop.out_width %d\n",
              static_cast<double>(global_gain), static_cast<int>(out_width));
  }
  if (aw.refine_en) core.bok_params.bm_en = 0;
  const float kernel_gain = aw.kernel_gains[kernel_index];
  const float final_gain = (global_gain * size_gain) * kernel_gain;
  for (int32_t* v : {&core.bok_params.bm_gain_bg, &core.bok_params.bm_gain_fg, &core.bok_params.bm_max_blur_bg,
                     &core.bok_params.bm_max_blur_fg}) {
    const float scaled = final_gain * static_cast<float>(static_cast<uint32_t>(*v));
    *v = clip_msg(sat_i32(scaled), 0, 255, kNoName);
  }
  if (core.adbParam.logLevel != 0) {
    QELVO_LOG("[info][dof] app global_gain %2.3f, size_gain %2.3f, kernel_gain %2.3f, final_gain %2.3f\n",
              static_cast<double>(global_gain), static_cast<double>(size_gain), static_cast<double>(kernel_gain),
              static_cast<double>(final_gain));
    QELVOCore::showLog(print_bok_params(core.bok_params, "info][results"));
  }
}

}  // namespace qelvo

void QELVOCore::calc_zoom_ratio(QELVOProcInfo* proc, BOKZoomRatio& out) {
  const BOKSensorCrop& sc = proc->sensorCrop;
  const BOKYuvoCrop& yc = proc->yuvoR1Crop;
  const float crop_w = fdiv(static_cast<float>(sc.sensor_size_w1) * static_cast<float>(sc.sensor_size_w0),
                            static_cast<float>(sc.sensor_scale_w));
  const float sensor = fdiv(static_cast<float>(sc.pixel_array_width), crop_w);
  const float p1 = fdiv(static_cast<float>(yc.in_width), static_cast<float>(yc.usage_width));
  const float p2 = fdiv(proc->zoomRatio, sensor * p1);
  out.app = proc->zoomRatio;
  out.sensor = sensor;
  out.p1 = p1;
  out.p2 = p2;
  bok_params.zoomRatio = out;
}

void QELVOCore::calculate_hw_bm_params(int32_t focus_depth, BOKZoomRatio zoom, BOKParams& out) {
  const int32_t f = focus_depth;
  const int32_t min_v = static_cast<int32_t>(focus_min_val);
  const int32_t max_v = static_cast<int32_t>(focus_max_val);
  const MappingWords mw = mapping_words(tuningDB);
  const int32_t r0 = mw.focus_2x_min;
  const int32_t r1 = mw.focus_2x_max;
  const uint32_t log_level = adbParam.logLevel;

  // Anchor gains and clear range of the focus depth.
  const double fd = static_cast<double>(f);
  dof_gain_bg = sat_i32(qelvo::linear_interp(fd, dof_blur_gain_bg_pts[0], dof_blur_gain_bg_pts[1],
                                             dof_blur_gain_bg_pts[2], dof_blur_gain_bg_pts[3]));
  dof_gain_fg = sat_i32(qelvo::linear_interp(fd, dof_blur_gain_fg_pts[0], dof_blur_gain_fg_pts[1],
                                             dof_blur_gain_fg_pts[2], dof_blur_gain_fg_pts[3]));
  dof_clear_range = sat_i32(qelvo::linear_interp(fd, dof_clear_range_pts[0], dof_clear_range_pts[1],
                                                 dof_clear_range_pts[2], dof_clear_range_pts[3]));
  if (log_level >= 1) QELVO_LOG("[info][dof] dof_gain_bg, dof_gain_fg = %d, %d\n", dof_gain_bg, dof_gain_fg);
  const int32_t cr = dof_clear_range;
  auto dist = [f, cr](int32_t d) { return abs_diff_clip(d, f, cr); };

  // Blur magnification of in-sensor zoom at this depth.
  isz_mag = qelvo::linear_interp(static_cast<float>(f), static_cast<float>(min_v), mw.mag_min,
                                 static_cast<float>(max_v), mw.mag_max);

  if (zoom.sensor == 1.0f) {
    // Where the 2X mapping would put this focus, and how much of the 2X blur
    // the gains must reach at the end of the digital zoom range.
    const int32_t focus_2x = qelvo::linear_interp(f, min_v, r0, max_v, r1);
    const int32_t dist_max_2x = abs_diff_clip(max_v, focus_2x, cr);
    const int32_t dist_r0_2x = abs_diff_clip(r0, focus_2x, cr);
    x_bg = fdiv(isz_mag * 0.5f * static_cast<float>(dist_max_2x), static_cast<float>(dist(max_v)));
    x_fg = fdiv(isz_mag * 0.5f * static_cast<float>(dist_r0_2x), static_cast<float>(dist(min_v))) *
           fdiv(static_cast<float>(min_v), static_cast<float>(r0));
    if (log_level >= 1) {
      const int32_t target_bg =
          sat_i32(fdiv(isz_mag * static_cast<float>(dof_gain_bg) * static_cast<float>(dist_max_2x),
                       static_cast<float>(max_v)));
      const int32_t target_fg = sat_i32(fdiv(
          isz_mag * static_cast<float>(dof_gain_fg) * static_cast<float>(dist_r0_2x), static_cast<float>(r0)));
      QELVO_LOG("[info][dof] focus mapping 1X -> 2X: %d -> %d, target 2x max_blur_bg: %d, max_blur_fg: %d\n", f,
                focus_2x, target_bg, target_fg);
    }
    if (zoom.p2 > 1.0f) {
      // Digital zoom without in-sensor zoom: from the 1X gains at p2 = 1
      // linearly to x times them at p2 = 2.
      const float back = 2.0f - zoom.p2;
      dof_gain_bg = sat_i32((x_bg + (1.0f - x_bg) * back) * static_cast<float>(dof_gain_bg));
      dof_gain_fg = sat_i32((x_fg + (1.0f - x_fg) * back) * static_cast<float>(dof_gain_fg));
      if (log_level >= 1) {
        QELVO_LOG("[info][dof] is non-ISZ zoom. interp gain by x_bg: %2.3f, x_fg: %2.3f, alpha: %2.3f\n",
                  static_cast<double>(x_bg), static_cast<double>(x_fg), static_cast<double>(zoom.p2 - 1.0f));
      }
    }
  } else if (zoom.sensor >= 2.0f) {
    dof_gain_bg = sat_i32(static_cast<float>(dof_gain_bg) * isz_mag);
    dof_gain_fg = sat_i32(static_cast<float>(dof_gain_fg) * isz_mag);
    if (log_level >= 1) {
      QELVO_LOG("[info][dof] is ISZ. multiply gain by isz_mag: %2.3f. dof_gain_bg, dof_gain_fg = %d, %d\n",
                static_cast<double>(isz_mag), dof_gain_bg, dof_gain_fg);
    }
  }

  const int32_t dist_max = dist(max_v);
  const int32_t dist_min = dist(min_v);
  if (log_level >= 2) {
    QELVO_LOG("[info][dof] target max_blur_bg: %d\n",
              sat_i32(fdiv(static_cast<float>(dof_gain_bg) * static_cast<float>(dist_max), static_cast<float>(max_v))));
  }

  // Reference depths between the focus band and the range ends, where the
  // optimised gains give the same blur as the anchor gains.
  const float wb = optim_bg_depth_weight;
  const float wf = optim_fg_depth_weight;
  const int32_t bg_depth = sat_i32(wb * static_cast<float>(max_v) +
                                   (1.0f - wb) * static_cast<float>(qelvo::add_i32(f, cr)));
  const int32_t fg_depth = sat_i32(wf * static_cast<float>(min_v) +
                                   (1.0f - wf) * static_cast<float>(qelvo::sub_i32(f, cr)));

  const int32_t dist_bg = dist(bg_depth);
  const int32_t g = idiv(qelvo::mul_i32(dof_gain_bg, dist_bg), bg_depth);
  optim_gain_bg = idiv(qelvo::mul_i32(g, 32), dist_bg);
  const int32_t dist_fg = dist(fg_depth);
  const int32_t optim_fg_blur = idiv(qelvo::mul_i32(dof_gain_fg, dist_fg), fg_depth);
  optim_gain_fg = idiv(qelvo::mul_i32(optim_fg_blur, 32), dist_fg);

  int32_t max_blur_bg = idiv(qelvo::mul_i32(dof_gain_bg, dist_max), max_v);
  const int32_t cap_bg = static_cast<int32_t>(dof_max_blur_value_bg);
  if (max_blur_bg >= cap_bg) max_blur_bg = cap_bg;
  int32_t max_blur_fg = idiv(qelvo::mul_i32(dof_gain_fg, dist_min), min_v);
  const int32_t cap_fg = static_cast<int32_t>(dof_max_blur_value_fg);
  if (max_blur_fg >= cap_fg) max_blur_fg = cap_fg;

  if (log_level >= 2) {
    QELVO_LOG("[info][dof] optim_linear_fg_depth = %d\n", fg_depth);
    QELVO_LOG("[info][dof] optim_fg_blur = %d\n", optim_fg_blur);
  }

  out.bm_en = 1;
  out.bm_single_side = 0;
  bm_params.bm_clear_range = clamp_param(cr);
  bm_params.bm_gain_bg = clamp_param(optim_gain_bg);
  bm_params.bm_gain_fg = clamp_param(optim_gain_fg);
  bm_params.bm_max_blur_bg = clamp_param(max_blur_bg);
  bm_params.bm_max_blur_fg = clamp_param(max_blur_fg);
  update_bokparam(out, bm_params);

  if (log_level >= 1) {
    QELVO_LOG("[info][dof]\n");
    showLog(qelvo::print_bok_params(out, "info][dof"));
  }
}

void QELVOCore::update_bokparam(BOKParams& out, BMParams in) {
  out.bm_clear_range = round_param(in.bm_clear_range);
  if (tuningDB[qelvo::TUN_INVERT_DEPTH] == 0) {
    out.bm_gain_bg = round_param(in.bm_gain_bg);
    out.bm_gain_fg = round_param(in.bm_gain_fg);
    out.bm_max_blur_bg = round_param(in.bm_max_blur_bg);
    out.bm_max_blur_fg = round_param(in.bm_max_blur_fg);
  } else {
    // Inverted depth polarity: background and foreground trade places.
    out.bm_gain_bg = round_param(in.bm_gain_fg);
    out.bm_gain_fg = round_param(in.bm_gain_bg);
    out.bm_max_blur_bg = round_param(in.bm_max_blur_fg);
    out.bm_max_blur_fg = round_param(in.bm_max_blur_bg);
  }
}

void QELVOCore::isz_bm_param_convert(BMParams& p) {
  const int32_t min_v = static_cast<int32_t>(focus_min_val);
  const int32_t max_v = static_cast<int32_t>(focus_max_val);
  const MappingWords mw = mapping_words(tuningDB);
  const int32_t r0 = mw.focus_2x_min;
  const float k = static_cast<float>(qelvo::mul_i32(4, mw.blur_offset) / 8);
  const int32_t fo = sat_i32(p.bm_focus);
  const int32_t co = sat_i32(p.bm_clear_range);
  const int32_t f = sat_i32(focus + 0.5);
  const int32_t c = bok_params.bm_clear_range;
  const uint32_t log_level = adbParam.logLevel;

  if (log_level >= 1) showLog(qelvo::print_bm_params(p, "bm_ori"));

  // Old-set distances (its own focus and clear range) and new-set distances
  // (this frame's), at the range ends the gains are matched at.
  const float old_max = static_cast<float>(abs_diff_clip(max_v, fo, co));
  const float new_max = static_cast<float>(abs_diff_clip(max_v, f, c));
  float gain_bg;
  float gain_fg;
  float t;
  if (qelvo::in_isz(zoom_ratio.sensor)) {
    // Into in-sensor zoom: the new set gives twice the old blur, plus the
    // offset, at the range ends.
    t = 2.0f;
    const float old_min = static_cast<float>(abs_diff_clip(min_v, fo, co));
    const float new_r0 = static_cast<float>(abs_diff_clip(r0, f, c));
    gain_bg = fdiv(32.0f * k + 2.0f * p.bm_gain_bg * old_max, new_max);
    gain_fg = fdiv(32.0f * k + 2.0f * p.bm_gain_fg * old_min, new_r0) *
              fdiv(static_cast<float>(r0), static_cast<float>(min_v));
  } else {
    // Back to 1X: the exact inverse of the step into in-sensor zoom.
    t = 0.5f;
    const float old_r0 = static_cast<float>(abs_diff_clip(r0, fo, co));
    const float new_min = static_cast<float>(abs_diff_clip(min_v, f, c));
    gain_bg = fdiv(p.bm_gain_bg * old_max - 32.0f * k, 2.0f * new_max);
    gain_fg = fdiv(p.bm_gain_fg * old_r0 - 32.0f * k, 2.0f * new_min) *
              fdiv(static_cast<float>(min_v), static_cast<float>(r0));
  }

  p.bm_gain_bg = static_cast<float>(round_param(gain_bg));
  p.bm_gain_fg = static_cast<float>(round_param(gain_fg));
  p.bm_max_blur_bg = static_cast<float>(clip_msg(sat_i32(t * p.bm_max_blur_bg + k), 0, 255, kNoName));
  p.bm_max_blur_fg = static_cast<float>(clip_msg(sat_i32(t * p.bm_max_blur_fg + k), 0, 255, kNoName));
  p.bm_focus = static_cast<float>(focus);

  if (log_level >= 1) {
    QELVO_LOG("[info][dof_iir] convert bmparam.\n");
    showLog(qelvo::print_bm_params(p, "bm_cvt"));
  }
}

void QELVOCore::isz_bm_param_iir(BMParams& cur, BMParams prev, int32_t n) {
  const float nf = static_cast<float>(n);
  cur.bm_gain_bg = qelvo::isz_iir_step(cur.bm_gain_bg, prev.bm_gain_bg, nf);
  cur.bm_gain_fg = qelvo::isz_iir_step(cur.bm_gain_fg, prev.bm_gain_fg, nf);
  cur.bm_clear_range = qelvo::isz_iir_step(cur.bm_clear_range, prev.bm_clear_range, nf);
  cur.bm_max_blur_bg = qelvo::isz_iir_step(cur.bm_max_blur_bg, prev.bm_max_blur_bg, nf);
  cur.bm_max_blur_fg = qelvo::isz_iir_step(cur.bm_max_blur_fg, prev.bm_max_blur_fg, nf);
  if (adbParam.logLevel >= 1) QELVO_LOG("[info][dof_iir] do dof smoothen. remain frames: %d\n", n);
}
