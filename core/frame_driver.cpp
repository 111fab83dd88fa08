// The per-frame driver: runs every stage of a frame in its fixed order.
// Latch and log the frame, take the frame's tuning values, keep the previous
// frame's state, then call the stages: zoom ratios and the in-sensor-zoom
// switch, focus depth and focus update, kernel template, boost tables,
// depth-of-field parameters with the in-sensor-zoom ramp and the
// application's scaling, the register derivation, the refinement stage, the
// result packing and the debug-tag block.
#include "QELVOCore.h"
#include "boost_tables.h"
#include "depth_of_field.h"
#include "focus.h"
#include "log.h"
#include "numeric.h"
#include "tuning_db.h"

namespace {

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

// The tuning words the later stages read from members.
void take_tuning_copies(QELVOCore& core) {
  const uint32_t* w = core.tuningDB;
  core.dof_norm = w[qelvo::TUN_DOF_NORM];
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
}

// All three passes take template kernelID of the kernel database; returns
// the clamped index.
int32_t select_kernel_template(QELVOCore& core, const QELVOProcInfo& proc) {
  const int32_t index = qelvo::clip_msg(static_cast<int32_t>(proc.kernelID), 0, 4, "kernelID");
  const uint8_t* tmpl = proc.kernelDB + static_cast<size_t>(index) * kKernelTemplateBytes;
  for (auto& t : core.kernel_template) t = tmpl;
  return index;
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

  take_tuning_copies(*this);

  // The previous frame's state, and its snapshot for the debug buffer.
  zoom_ratio_pre = zoom_ratio;
  focus_pre = focus;
  bm_params_cvt = bm_params;
  if (adbParam.debugLevel != 0 || result->swtagBuf != nullptr) save_lib_status();

  qelvo::select_zoom_ratios(*this, proc);
  const bool isz_mode_switch = qelvo::isz_switched(*this);
  isz_active = qelvo::in_isz(zoom_ratio.sensor) ? 1 : 0;

  qelvo::select_focus_depth(*this, *proc);
  qelvo::update_focus(*this, isz_mode_switch);

  const int32_t kernel_index = select_kernel_template(*this, *proc);
  qelvo::prepare_boost_tables(*this);

  calculate_hw_bm_params(qelvo::sat_i32(focus + 0.5), zoom_ratio, bok_params);
  qelvo::ramp_after_isz_switch(*this, isz_mode_switch);
  qelvo::apply_app_dof(*this, *proc, kernel_index);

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
