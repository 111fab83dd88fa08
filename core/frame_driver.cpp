// The per-frame driver: runs every stage of a frame in its fixed order.
// Latch and log the frame, take the frame's tuning values, keep the previous
// frame's state, find the zoom ratios and the in-sensor-zoom switch, select
// and steady the focus depth, pick the kernel template, build and zoom-blend
// the boost tables, derive the depth-of-field parameters, then hand over to
// the register derivation, the refinement stage, the result packing and the
// debug-tag block.
#include <algorithm>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "grid_printers.h"
#include "log.h"
#include "numeric.h"
#include "printers.h"
#include "tuning_db.h"

namespace {

using qelvo::sat_i32;

// Values that live only inside one frame.
struct FrameLocals {
  int32_t isz_mode_switch = 0;  // the sensor ratio crossed 1.5 since the previous frame
  int32_t kernel_index = 0;     // clamped kernelID
  float kernel_gains[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

int32_t last_index(uint32_t extent) {
  return extent == 0 ? -1 : static_cast<int32_t>(std::min<uint32_t>(extent - 1u, 0x7FFFFFFFu));
}

void log_plane(const char* fmt, const QELVOBufferInfo& b) {
  utilLOGD(UTIL_MODULE_QELVO, QELVO_LOG_TAG, fmt, static_cast<int>(b.width), static_cast<int>(b.height),
           static_cast<int>(b.stride), static_cast<void*>(b.va), b.fd);
}

void log_frame(const QELVOCore& core, const QELVOProcInfo& proc, const QELVOResultInfo& result) {
  QELVO_LOG("[info][core_main] ===== QELVO frame %04d =====\n", static_cast<int>(core.frameId));
  log_plane("[info][core_main] inputF1 w(%d), h(%d), stride(%d), va(%p), fd(%d)\n", proc.inputF1);
  log_plane("[info][core_main] inputF2 w(%d), h(%d), stride(%d), va(%p), fd(%d)\n", proc.inputF2);
  log_plane("[info][core_main] outputF1 w(%d), h(%d), stride(%d), va(%p), fd(%d)\n", result.outputF1);
  log_plane("[info][core_main] outputF2 w(%d), h(%d), stride(%d), va(%p), fd(%d)\n", result.outputF2);
}

// The tuning words the later stages read from members, and the kernel-gain
// table of the application depth-of-field scaling.
void take_tuning_copies(QELVOCore& core, FrameLocals& fl) {
  const uint32_t* w = core.tuningDB;
  core.dof_norm = w[qelvo::TUN_RSV06];
  core.dof_max_blur_value_bg = w[qelvo::TUN_DOF_MAX_BLUR_VALUE_BG_L];
  core.dof_max_blur_value_fg = w[qelvo::TUN_DOF_MAX_BLUR_VALUE_FG_L];
  for (uint32_t i = 0; i < 4; ++i) {
    core.dof_blur_gain_fg_pts[i] = static_cast<double>(w[qelvo::TUN_DOF_BLUR_GAIN_FG_X0_L + i]);
    core.dof_blur_gain_bg_pts[i] = static_cast<double>(w[qelvo::TUN_DOF_BLUR_GAIN_BG_X0_L + i]);
    core.dof_clear_range_pts[i] = static_cast<double>(w[qelvo::TUN_DOF_CLEAR_RANGE_X0_L + i]);
  }
  core.focus_min_val = w[qelvo::TUN_FOCUS_MIN_VAL];
  core.focus_max_val = w[qelvo::TUN_FOCUS_MAX_VAL];
  for (uint32_t p = 0; p < 3; ++p) {
    core.pass_clear_in_lpf_en[p] = static_cast<int32_t>(w[qelvo::pass_word(p, qelvo::PF_CLEAR_IN_LPF_EN)]);
    core.pass_clear_in_lpf_sel[p] = static_cast<int32_t>(w[qelvo::pass_word(p, qelvo::PF_CLEAR_IN_LPF_SEL)]);
  }
  fl.kernel_gains[0] = qelvo::milli(w[qelvo::TUN_RSV13]);
  fl.kernel_gains[1] = qelvo::milli(w[qelvo::TUN_RSV14]);
}

// Zoom ratios from the refocus request or the crop geometry; zero ratios are
// reported with the ratio dump and the frame goes on.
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
    QELVOCore::showLog(qelvo::print_zoom_ratio(z, "info][zoom_ratio"));
  }
}

int32_t detect_isz_switch(const QELVOCore& core) {
  if (core.first_frame_done == 0) return 0;
  const bool was_below = core.zoom_ratio_pre.sensor < 1.5f;
  const bool is_below = core.zoom_ratio.sensor < 1.5f;
  return was_below != is_below ? 1 : 0;
}

// Focus box (absolute size around the box centre when tuned), clamped into
// the F1 map, and the focus depth read from it.
void read_focus_depth(QELVOCore& core, const QELVOProcInfo& proc) {
  const uint32_t* w = core.tuningDB;
  int32_t x0 = proc.bokFocusIn.box0[0];
  int32_t y0 = proc.bokFocusIn.box0[1];
  int32_t x1 = proc.bokFocusIn.box1[0];
  int32_t y1 = proc.bokFocusIn.box1[1];
  const int32_t half = static_cast<int32_t>(w[qelvo::TUN_FOCUS_ROI_ABS_SIZE]);
  if (half != 0) {
    const int32_t cx = qelvo::add_i32(x0, x1) >> 1;
    const int32_t cy = qelvo::add_i32(y0, y1) >> 1;
    x0 = qelvo::sub_i32(cx, half);
    y0 = qelvo::sub_i32(cy, half);
    x1 = qelvo::add_i32(cx, half);
    y1 = qelvo::add_i32(cy, half);
  }
  const int32_t max_x = last_index(core.width);
  const int32_t max_y = last_index(core.height);
  x0 = qelvo::clip_msg(x0, 0, max_x, "bokProcInfo.bokFocusIn.box0.x");
  y0 = qelvo::clip_msg(y0, 0, max_y, "bokProcInfo.bokFocusIn.box0.y");
  x1 = qelvo::clip_msg(x1, 0, max_x, "bokProcInfo.bokFocusIn.box1.x");
  y1 = qelvo::clip_msg(y1, 0, max_y, "bokProcInfo.bokFocusIn.box1.y");

  // Without an F1 depth map there is no depth to read: the focus stays as
  // it was (0 before any frame had one).
  if (proc.inputF1.va == nullptr || core.width == 0 || core.height == 0) {
    if (core.focus < 0.0) core.focus = 0.0;
    return;
  }
  const int32_t hist_ratio = static_cast<int32_t>(w[qelvo::TUN_FOCUS_ROI_HIST_RATIO]);
  const int32_t ratio = w[qelvo::TUN_RSV08] == 0 ? hist_ratio : qelvo::sub_i32(100, hist_ratio);
  // The histogram visits every pixel of the box. A map whose rows overlap
  // (a stride below the width) can describe far more pixels than its buffer
  // holds, and so an unbounded walk: it keeps the centre sample.
  const bool rows_overlap = core.height > 1 && core.stride < core.width;
  const int32_t hist_en = rows_overlap ? 0 : static_cast<int32_t>(w[qelvo::TUN_FOCUS_ROI_HIST_EN]);
  core.get_focus_depth(core.focus, proc.inputF1.va, proc.inputF1.stride, x0, y0, x1, y1, hist_en, ratio);
}

// The focus history restarts on the first frame, on an in-sensor-zoom
// switch, on request (action 2) and on every frame while smoothing is off.
void reset_focus_history(QELVOCore& core, int32_t isz_mode_switch) {
  bool reset;
  if (core.focus_reset != 0 || core.focus_pre == -1.0 || isz_mode_switch != 0) {
    core.focus_reset = 1;
    reset = true;
  } else {
    reset = core.action == 2;
    core.focus_reset = reset ? 1 : 0;
  }
  if (!reset) return;
  core.focus_iir_count = 0;
  core.focus_bank_index = 0;
  if (core.adbParam.logLevel != 0) {
    QELVO_LOG("[info][core_main] reset focus iir. isz_mode_switch = %d\n", isz_mode_switch);
  }
}

// Median of the recent focus depths. The bank holds 60 entries: a larger
// tuned size acts as 60.
void run_median_bank(QELVOCore& core) {
  constexpr uint32_t kBankEntries = sizeof core.focus_bank;
  const uint32_t size_word = core.tuningDB[qelvo::TUN_FOCUS_MEDIAN_FILTER_SIZE];
  if (size_word == 0) return;
  const int32_t size = static_cast<int32_t>(std::min(size_word, kBankEntries));

  const int32_t depth = sat_i32(core.focus);
  if (core.focus_bank_index < 0 || core.focus_bank_index >= static_cast<int32_t>(kBankEntries)) {
    core.focus_bank_index = 0;
  }
  core.focus_bank[core.focus_bank_index] = static_cast<uint8_t>(static_cast<uint32_t>(depth) & 0xFFu);
  core.focus_bank_index = qelvo::add_i32(core.focus_bank_index, 1) % size;
  core.focus_iir_count = qelvo::add_i32(core.focus_iir_count, 1);
  const int32_t n = qelvo::clip_msg(core.focus_iir_count, 0, size, std::string());

  const bool logging = core.adbParam.logLevel != 0;
  std::string line;
  if (logging) {
    QELVO_LOG("[info][focus][Med]\n");
    qelvo::print_lut_grid(core.focus_bank, "[info][focus][Med] focus bank", n);
    line = "[info][focus][Med] focus " + std::to_string(depth) + " -> ";
  }
  if (n < 1) return;  // only after the entry count wrapped past 2^31 frames

  std::vector<uint8_t> sorted(core.focus_bank, core.focus_bank + n);
  std::sort(sorted.begin(), sorted.end());
  const uint8_t median = sorted[static_cast<size_t>(n / 2)];
  core.focus = median;

  if (logging) {
    line += std::to_string(median) + ", bank_size " + std::to_string(size) + "\n";
    QELVO_LOG("%s", line.c_str());
  }
}

void smooth_focus(QELVOCore& core) {
  const uint32_t* w = core.tuningDB;
  if (w[qelvo::TUN_FOCUS_IIR_EN] != 0 && core.focus_reset == 0) {
    core.focus_iir(core.focus, core.focus_pre, static_cast<double>(w[qelvo::TUN_FOCUS_IIR_FRAME]),
                   static_cast<double>(w[qelvo::TUN_FOCUS_IIR_FRAME_MIN]));
  }
  if (core.adbParam.logLevel != 0) QELVO_LOG("[info][focus] final focus %3d\n", core.bok_params.bm_focus);
}

// All three passes take template kernelID of the kernel database.
void select_kernel_template(QELVOCore& core, const QELVOProcInfo& proc, FrameLocals& fl) {
  fl.kernel_index = qelvo::clip_msg(static_cast<int32_t>(proc.kernelID), 0, 4, "kernelID");
  const uint8_t* tmpl = proc.kernelDB + static_cast<size_t>(fl.kernel_index) * kKernelTemplateBytes;
  for (auto& t : core.kernel_template) t = tmpl;
}

// Boost tables: built once, then the F0 tables blended toward F1's over the
// digital zoom, with the clear-in-low-pass settings re-interpolated for this
// frame.
void prepare_boost_tables(QELVOCore& core) {
  const uint32_t* w = core.tuningDB;
  if (core.boost_tables_ready == 0) {
    core.calculate_sigmoid_boost_tables();
    core.boost_tables_ready = 1;
  }
  const BOKZoomRatio& z = core.zoom_ratio;
  if (w[qelvo::TUN_ZOOM_INTERP_F0_EN] == 0 || z.app == core.zoom_ratio_pre.app || z.sensor != 1.0f ||
      !(z.p2 > 1.0f)) {
    return;
  }
  const float slope = w[qelvo::TUN_RSV07] == 4 ? qelvo::milli(w[qelvo::TUN_ZOOM_BOOST_ALPHA_F0]) : 1.0f;
  const float alpha = 1.0f - (z.p2 - 1.0f) * slope;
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
  auto over_zoom = [&](uint32_t lower, uint32_t upper) {
    const float v = qelvo::linear_interp(z.p2, 1.0f, static_cast<float>(w[lower]), 2.0f, static_cast<float>(w[upper]));
    return sat_i32(v + 0.5f);
  };
  using qelvo::pass_word;
  core.pass_clear_in_lpf_en[0] = over_zoom(pass_word(0, qelvo::PF_CLEAR_IN_LPF_EN), pass_word(1, qelvo::PF_CLEAR_IN_LPF_EN));
  core.pass_clear_in_lpf_en[1] = over_zoom(pass_word(1, qelvo::PF_CLEAR_IN_LPF_EN), pass_word(2, qelvo::PF_CLEAR_IN_LPF_EN));
  core.pass_clear_in_lpf_sel[0] =
      over_zoom(pass_word(0, qelvo::PF_CLEAR_IN_LPF_SEL), pass_word(1, qelvo::PF_CLEAR_IN_LPF_SEL));
  core.pass_clear_in_lpf_sel[1] =
      over_zoom(pass_word(1, qelvo::PF_CLEAR_IN_LPF_SEL), pass_word(2, qelvo::PF_CLEAR_IN_LPF_SEL));
}

// Across an in-sensor-zoom switch the previous parameters are converted into
// the new focus mapping, and the frame's parameters ramp toward their own
// values over the tuned number of frames.
void ramp_after_isz_switch(QELVOCore& core, const FrameLocals& fl) {
  if (fl.isz_mode_switch != 0) {
    core.isz_iir_count = static_cast<int32_t>(core.tuningDB[qelvo::TUN_RSV04]);
    core.bm_params_cvt.bm_focus = static_cast<float>(core.focus_pre);
    core.isz_bm_param_convert(core.bm_params_cvt);
  }
  if (core.isz_iir_count == 0) return;
  core.isz_bm_param_iir(core.bm_params, core.bm_params_cvt, core.isz_iir_count);
  core.isz_iir_count = core.isz_iir_count > 0 ? core.isz_iir_count - 1 : 0;
  core.update_bokparam(core.bok_params, core.bm_params);
  if (core.adbParam.logLevel != 0) {
    QELVO_LOG("[info][dof_iir]\n");
    QELVOCore::showLog(qelvo::print_bok_params(core.bok_params, "info][dof_iir"));
  }
}

// The application's depth of field, the output size and the kernel scale
// the gains and caps.
void apply_app_dof(QELVOCore& core, const QELVOProcInfo& proc, const FrameLocals& fl) {
  const float global_gain = qelvo::safe_division(static_cast<float>(core.dof),
                                                 static_cast<float>(static_cast<int32_t>(core.dof_norm)), std::string());
  const uint16_t out_width = proc.yuvoR1Crop.out_width;
  const float size_gain = static_cast<float>(out_width) / 1920.0f;
  if (size_gain == 0.0f) {
    QELVO_LOG("[warning][dof] global_gain %2.3f, bokProcInfo->yuvoR1Crop.out_width %d\n",
              static_cast<double>(global_gain), static_cast<int>(out_width));
  }
  if (core.tuningDB[qelvo::TUN_RSV15] != 0) core.bok_params.bm_en = 0;
  const float kernel_gain = fl.kernel_gains[fl.kernel_index];
  const float final_gain = (global_gain * size_gain) * kernel_gain;
  for (int32_t* v : {&core.bok_params.bm_gain_bg, &core.bok_params.bm_gain_fg, &core.bok_params.bm_max_blur_bg,
                     &core.bok_params.bm_max_blur_fg}) {
    const float scaled = final_gain * static_cast<float>(static_cast<uint32_t>(*v));
    *v = qelvo::clip_msg(sat_i32(scaled), 0, 255, std::string());
  }
  if (core.adbParam.logLevel != 0) {
    QELVO_LOG("[info][dof] app global_gain %2.3f, size_gain %2.3f, kernel_gain %2.3f, final_gain %2.3f\n",
              static_cast<double>(global_gain), static_cast<double>(size_gain), static_cast<double>(kernel_gain),
              static_cast<double>(final_gain));
    QELVOCore::showLog(qelvo::print_bok_params(core.bok_params, "info][results"));
  }
}

}  // namespace

void QELVOCore::save_lib_status() {
  uint32_t* s = lib_status.word;
  s[qelvo::ADB_FOCUS_PRE] = qelvo::sat_u32(focus_pre * 1000.0);
  s[qelvo::ADB_ZOOM_RATIO_PRE] = qelvo::sat_u32(zoom_ratio_pre.app * 1000.0f);
  s[qelvo::ADB_BM_GAIN_BG_PRE] = qelvo::sat_u32(bm_params_cvt.bm_gain_bg * 1000.0f);
  s[qelvo::ADB_BM_GAIN_FG_PRE] = qelvo::sat_u32(bm_params_cvt.bm_gain_fg * 1000.0f);
  s[qelvo::ADB_BM_CLEAR_RANGE_PRE] = qelvo::sat_u32(bm_params_cvt.bm_clear_range * 1000.0f);
  s[qelvo::ADB_BM_MAX_BLUR_BG_PRE] = qelvo::sat_u32(bm_params_cvt.bm_max_blur_bg * 1000.0f);
  s[qelvo::ADB_BM_MAX_BLUR_FG_PRE] = qelvo::sat_u32(bm_params_cvt.bm_max_blur_fg * 1000.0f);
  s[qelvo::ADB_ISZ_IIR_COUNT_PRE] = isz_iir_count < 0 ? 0u : static_cast<uint32_t>(isz_iir_count);
  s[qelvo::ADB_FOCUS_IIR_COUNT_PRE] = focus_iir_count < 0 ? 0u : static_cast<uint32_t>(focus_iir_count);
  for (uint32_t i = 0; i < 23; ++i) s[qelvo::ADB_FOCUS_BANK_PRE00 + i] = focus_bank[i];
}

int32_t QELVOCore::Main(QELVOProcInfo* proc, QELVOResultInfo* result) {
  utilTraceBegin("QELVO_MAIN");

  // Latch the frame: the F1 depth map's geometry is the working geometry.
  width = proc->inputF1.width;
  height = proc->inputF1.height;
  stride = proc->inputF1.stride;
  action = proc->action;
  frameId = proc->frameId;
  dof = proc->dof;
  boost = proc->boost;
  tuningDB = proc->tuningDB;

  if (proc->tuningDBSize != kTuningDBBytes) {
    QELVO_LOG("[warning][core_main] tuningDB size mismatch, expected %zu, actual %zu\n",
              static_cast<size_t>(kTuningDBBytes), static_cast<size_t>(proc->tuningDBSize));
  }
  if (proc->kernelDBSize != kKernelDBBytes) {
    QELVO_LOG("[warning][core_main] kernelDB size mismatch, expected %zu, actual %zu\n",
              static_cast<size_t>(kKernelDBBytes), static_cast<size_t>(proc->kernelDBSize));
  }
  // The size fields only draw the warnings: the databases are used as given
  // (callers are known to pass a wrong count with a complete database). A
  // direct call without any database cannot run at all.
  if (tuningDB == nullptr || proc->kernelDB == nullptr) {
    QELVO_LOG("[warning][core_main] tuningDB or kernelDB is NULL, frame %u skipped\n", frameId);
    utilTraceEnd();
    return 0;
  }

  if (adbParam.logLevel != 0) log_frame(*this, *proc, *result);
  if (adbParam.logLevel >= 2) print_settings(*proc);

  FrameLocals fl;
  take_tuning_copies(*this, fl);

  // The previous frame's state, and its snapshot for the debug buffer.
  zoom_ratio_pre = zoom_ratio;
  focus_pre = focus;
  bm_params_cvt = bm_params;
  if (adbParam.debugLevel != 0 || result->swtagBuf != nullptr) save_lib_status();

  select_zoom_ratios(*this, proc);
  fl.isz_mode_switch = detect_isz_switch(*this);
  isz_active = zoom_ratio.sensor >= 1.5f ? 1 : 0;

  read_focus_depth(*this, *proc);
  reset_focus_history(*this, fl.isz_mode_switch);
  run_median_bank(*this);
  smooth_focus(*this);

  select_kernel_template(*this, *proc, fl);
  prepare_boost_tables(*this);

  calculate_hw_bm_params(sat_i32(focus + 0.5), zoom_ratio, bok_params);
  ramp_after_isz_switch(*this, fl);
  apply_app_dof(*this, *proc, fl);

  qel_vo();
  refine_blur_maps(proc, result);
  set_result_info(result);
  if (adbParam.debugLevel != 0 || result->swtagBuf != nullptr) dump_swtag(proc, result);
  debug_overwrite_outputF1(proc, result);

  if (tuningDB[qelvo::TUN_FOCUS_IIR_EN] != 0) focus_reset = 0;
  first_frame_done = 1;
  utilTraceEnd();
  return 0;
}
