// Blur-map refinement: produces the frame's two blur maps. With refinement
// off the depth maps are copied through; with it on the frame either holds
// (plain mapping of both maps while a hold count runs and the focus stays
// put) or runs the CPU chain: map F2, mark its foreground edges, inpaint the
// marked pixels from their unmarked neighbours, low-pass, blend with a fresh
// mapping, and carry the result back into both outputs. The debug-level-2
// overwrite of outputF1 at the end of a frame lives here too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "QELVOCore.h"
#include "QELVOCoreVPU.h"
#include "csr_fields.h"
#include "depth_of_field.h"
#include "kernels.h"
#include "refinement_chain.h"
#include "log.h"
#include "numeric.h"
#include "tuning_db.h"

namespace {

namespace k = qelvo::kernels;

// The tuning words of the stage, read once per frame.
struct StageWords {
  uint32_t enable;     // refinement on
  uint32_t mark_size;  // edge-marking window
  uint32_t jbf_size;   // inpainting window
  uint32_t lpf_word;   // low-pass kernel row and hold-count reload
  float sigma_r;
  float sigma_s;
  float fg_mask_threshold;
};

// A map and the output plane it is written to, cut to the area that both
// descriptors cover. Empty when either address is null.
struct PlanePair {
  const uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t src_step = 0;
  uint32_t dst_step = 0;

  bool empty() const { return src == nullptr || dst == nullptr || width == 0 || height == 0; }
};

PlanePair pair_of(const QELVOBufferInfo& in, const QELVOBufferInfo& out) {
  PlanePair p;
  if (in.va == nullptr || out.va == nullptr) return p;
  p.src = in.va;
  p.dst = out.va;
  // The output's own width and height are only logged: every write uses the
  // input map's geometry at the output's stride.
  p.width = in.width;
  p.height = in.height;
  p.src_step = in.stride;
  p.dst_step = out.stride;
  return p;
}

void copy_rows(const PlanePair& p) {
  if (p.empty()) return;
  // Output rows that overlap (a stride below the width) are not written, as
  // in the mapping kernels: the copy's cost would have no bound in the
  // output's bytes.
  if (p.height > 1 && p.dst_step < p.width) return;
  for (uint32_t r = 0; r < p.height; ++r) {
    // The caller may hand the same plane as input and output.
    std::memmove(p.dst + static_cast<size_t>(r) * p.dst_step, p.src + static_cast<size_t>(r) * p.src_step,
                 p.width);
  }
}

void map_rows(const PlanePair& p, const QELVOCore::bok_csr& rec) {
  if (p.empty()) return;
  k::blur_map_plane(p.src, p.dst, p.width, p.height, p.src_step, p.dst_step, qelvo::blur_map_fields(rec));
}

// Both outputs as the plain mapping of their depth maps under their pass.
void map_both_plain(QELVOCore& c, const QELVOProcInfo& proc, const QELVOResultInfo& result) {
  map_rows(pair_of(proc.inputF2, result.outputF2), c.bok_f[2]);
  map_rows(pair_of(proc.inputF1, result.outputF1), c.bok_f[1]);
}

// Development hook: at a non-zero debug level each line of a dump point
// reports, on standard output, that no dump file was opened.
void dump_point(const QELVOCore& c, int lines) {
  if (c.adbParam.debugLevel == 0) return;
  for (int i = 0; i < lines; ++i) std::printf("Fail to open file:%s\n", "");
}

// Pixels that each region of the working buffer holds: the regions lie back
// to back as SetWorkingBufAddr carves them (int32 low-pass plane, mask, two
// byte maps, each W x H pixels), so the distance between the two byte maps
// is the carved area. 0 when no buffer was handed over or the regions are
// not laid out that way.
uint64_t carved_pixels(const QELVOCore& c) {
  if (c.lpf_temp_buf == nullptr || c.fg_mask_buf == nullptr || c.blur_buf_a == nullptr ||
      c.blur_buf_b == nullptr) {
    return 0;
  }
  const uintptr_t t = reinterpret_cast<uintptr_t>(c.lpf_temp_buf);
  const uintptr_t m = reinterpret_cast<uintptr_t>(c.fg_mask_buf);
  const uintptr_t a = reinterpret_cast<uintptr_t>(c.blur_buf_a);
  const uintptr_t b = reinterpret_cast<uintptr_t>(c.blur_buf_b);
  if (t > m || m > a || a > b) return 0;
  const uint64_t area = b - a;
  if (m - t != 4 * area || a - m != area) return 0;
  return area;
}

// jbf_range_lut[i] = 3 exp(-i^2 / (2 sigma_r^2)), rounded half away from
// zero; a sigma of 0 gives a zero exponent and every weight 3.
void build_range_lut(QELVOCore& c, float sigma_r) {
  const float denom = sigma_r * (sigma_r + sigma_r);
  for (int32_t i = 0; i < 256; ++i) {
    const float q = qelvo::safe_division(-static_cast<float>(i * i), denom, std::string());
    const float w = 3.0f * std::exp(q);
    c.jbf_range_lut[i] = static_cast<uint16_t>(std::round(w));
  }
}

void print_range_lut(const QELVOCore& c) {
  std::string text = "FG JBF LUT R 8bit:\n";
  char cell[16];
  for (int i = 0; i < 256; ++i) {
    std::snprintf(cell, sizeof cell, "%3d ", static_cast<int>(c.jbf_range_lut[i]));
    text += cell;
    if (i % 10 == 9 && i < 255) text += '\n';
  }
  text += "\n\n";
  std::fputs(text.c_str(), stdout);
}

// The inpainting window from its tuning word. The tuned range is 0..7; the
// per-pixel work grows with the square of the word (hours for a word near
// 2^31), so words above 9, the next odd window past the range, act as 9.
// Words of 2^31 and above stay negative, which refills nothing.
constexpr int32_t kMaxJbfWindow = 9;
int32_t bounded_jbf_window(uint32_t word) {
  const int32_t size = static_cast<int32_t>(word);
  return size > kMaxJbfWindow ? kMaxJbfWindow : size;
}

// The chain cannot run: both outputs get the plain mapping, the hold count
// stays as it is.
void refine_fallback(QELVOCore& c, const QELVOProcInfo& proc, const QELVOResultInfo& result, const char* why) {
  QELVO_LOG("[warning][FG inpaint] %s, blur maps not refined\n", why);
  map_both_plain(c, proc, result);
}

void run_cpu_chain(QELVOCore& c, const QELVOProcInfo& proc, const QELVOResultInfo& result, const StageWords& sw) {
  const QELVOBufferInfo& in2 = proc.inputF2;
  const uint32_t w2 = in2.width;
  const uint32_t h2 = in2.height;
  const uint64_t n2 = static_cast<uint64_t>(w2) * h2;
  if (c.lpf_temp_buf == nullptr || c.fg_mask_buf == nullptr || c.blur_buf_a == nullptr || c.blur_buf_b == nullptr) {
    refine_fallback(c, proc, result, "no working buffer");
    return;
  }
  const uint64_t area = carved_pixels(c);
  if (n2 > area) {
    QELVO_LOG("[warning][FG inpaint] F2 map %ux%u exceeds the working buffer's %llu pixels, blur maps not refined\n",
              w2, h2, static_cast<unsigned long long>(area));
    map_both_plain(c, proc, result);
    return;
  }
  // An empty F2 map reads nothing: it goes on to the stop at the mask ratio.
  if (in2.va == nullptr && n2 != 0) {
    refine_fallback(c, proc, result, "no F2 depth map");
    return;
  }
  const k::ChainPlanes planes{proc.inputF1.va,
                              proc.inputF1.stride,
                              result.outputF1.va,
                              result.outputF1.stride,
                              proc.inputF1.width,
                              proc.inputF1.height,
                              in2.va,
                              in2.stride,
                              result.outputF2.va,
                              result.outputF2.stride,
                              w2,
                              h2,
                              c.blur_buf_a,
                              c.blur_buf_b,
                              reinterpret_cast<uint8_t*>(c.fg_mask_buf),
                              c.lpf_temp_buf};
  const k::ChainSettings settings{qelvo::blur_map_fields(c.bok_f[1]),
                                  qelvo::blur_map_fields(c.bok_f[2]),
                                  static_cast<int32_t>(sw.mark_size),
                                  bounded_jbf_window(sw.jbf_size),
                                  c.lpf_sel,
                                  c.alpha,
                                  c.jbf_range_lut,
                                  nullptr};
  const int32_t marked = k::chain_map_and_mark(planes, settings);
  dump_point(c, 4);

  const float ratio = static_cast<float>(marked) / (static_cast<float>(w2) * static_cast<float>(h2));
  if (c.adbParam.logLevel != 0) QELVO_LOG("mask count ratio %2.3f\n", static_cast<double>(ratio));
  if (!(ratio >= sw.fg_mask_threshold)) {  // also an empty map, whose ratio is not a number
    c.inpaint_trigger_count = static_cast<int32_t>(sw.lpf_word);
    dump_point(c, 1);
    return;
  }
  k::chain_refine_marked(planes, settings, marked);
  dump_point(c, 5);
}

void run_hold(QELVOCore& c, const QELVOProcInfo& proc, const QELVOResultInfo& result) {
  map_both_plain(c, proc, result);
  dump_point(c, 2);
  c.inpaint_trigger_count = qelvo::sub_i32(c.inpaint_trigger_count, 1);
  dump_point(c, 1);
}

void log_parameters(const QELVOCore& c, const StageWords& sw, uint32_t lpf_tap) {
  QELVO_LOG(
      "[info][FG inpaint] in paint en %d, fg mark filter size %d, jbf filter size %d, sigma r %2.3f, sigma s %2.3f, "
      "lpfTap %d, lpf_sel %d\n",
      sw.enable != 0 ? 1 : 0, static_cast<int>(sw.mark_size), static_cast<int>(sw.jbf_size),
      static_cast<double>(sw.sigma_r), static_cast<double>(sw.sigma_s), static_cast<int>(lpf_tap), c.lpf_sel);
  QELVO_LOG("alpha %d, inpaint_trigger_count %d, focus_change_threshold %d, fg_mask_threshold %2.3f\n", c.alpha,
            c.inpaint_trigger_count, c.focus_change_threshold, static_cast<double>(sw.fg_mask_threshold));
  const QELVOCore::bok_csr& f2 = c.bok_f[2];
  QELVO_LOG("focus %d, single_side %d, clear_range %d\n", static_cast<int>(f2.bm_focus),
            static_cast<int>(f2.bm_single_side), static_cast<int>(f2.bm_clear_range));
  QELVO_LOG("gain_bg %d, gain_fg %d, max_blur_fg %d, max_blur_bg %d\n", static_cast<int>(f2.bm_gain_bg),
            static_cast<int>(f2.bm_gain_fg), static_cast<int>(f2.bm_max_blur_fg), static_cast<int>(f2.bm_max_blur_bg));
}

}  // namespace

namespace qelvo {

RefinementPath choose_refinement_path(const RefinementInputs& in) {
  if (in.enable == 0 || in.alpha == 0) return RefinementPath::kPassThrough;
  // Hold while the count runs and the F2 focus stays within the threshold of
  // the previous frame's focus.
  const int32_t hold_count = in.hold_reset ? 0 : in.hold_count;
  if (hold_count != 0) {
    const float cur = static_cast<float>(static_cast<int32_t>(in.focus));
    const float prev = static_cast<float>(sat_i32(in.focus_pre + 0.5));
    if (std::fabs(cur - prev) < static_cast<float>(in.focus_change_threshold)) return RefinementPath::kHold;
  }
  // The vision-processor job, when the offload object exists and the
  // windows are the ones its package implements.
  if (in.xpu == 1 && in.mark_size == vpu::kMarkWindow && in.jbf_size == vpu::kJbfWindow && in.offload_object) {
    return RefinementPath::kOffload;
  }
  return RefinementPath::kCpu;
}

}  // namespace qelvo

void QELVOCore::refine_blur_maps(QELVOProcInfo* proc, QELVOResultInfo* result) {
  const uint32_t* w = tuningDB;
  StageWords sw;
  sw.enable = w[qelvo::TUN_REFINE_EN];
  sw.mark_size = w[qelvo::TUN_FG_MARK_SIZE];
  sw.jbf_size = w[qelvo::TUN_JBF_SIZE];
  sw.lpf_word = w[qelvo::TUN_LPF_SEL_HOLD];
  sw.sigma_r = qelvo::milli(w[qelvo::TUN_JBF_SIGMA_R]);
  sw.sigma_s = qelvo::milli(w[qelvo::TUN_JBF_SIGMA_S]);
  sw.fg_mask_threshold = static_cast<float>(w[qelvo::TUN_FG_MASK_TH]);

  // The word as given (it is logged and handed to the offload job); the
  // low-pass clamps it to its five kernel rows when it picks one.
  lpf_sel = static_cast<int32_t>(sw.lpf_word);
  alpha = static_cast<int32_t>(w[qelvo::TUN_REFINE_ALPHA]);
  focus_change_threshold = static_cast<int32_t>(w[qelvo::TUN_FOCUS_CHANGE_TH]);

  const qelvo::RefinementInputs in{sw.enable,
                                   alpha,
                                   inpaint_trigger_count,
                                   first_frame_done == 0 || qelvo::isz_switched(*this),
                                   bok_f[2].bm_focus,
                                   focus_pre,
                                   focus_change_threshold,
                                   xpu,
                                   sw.mark_size,
                                   sw.jbf_size,
                                   vpuInstance != nullptr};
  if (in.hold_reset) inpaint_trigger_count = 0;
  if (adbParam.logLevel != 0) log_parameters(*this, sw, w[qelvo::TUN_LPF_TAP]);

  refinement_path = qelvo::choose_refinement_path(in);
  if (refinement_path == qelvo::RefinementPath::kPassThrough) {
    copy_rows(pair_of(proc->inputF2, result->outputF2));
    copy_rows(pair_of(proc->inputF1, result->outputF1));
    return;
  }

  if (jbf_lut_pending == 1) {
    build_range_lut(*this, sw.sigma_r);
    if (adbParam.logLevel != 0) print_range_lut(*this);
    jbf_lut_pending = 0;
  }

  if (refinement_path == qelvo::RefinementPath::kHold) {
    run_hold(*this, *proc, *result);
    return;
  }
  if (refinement_path == qelvo::RefinementPath::kOffload) {
    if (vpuInstance->Core(proc, result, this) == QELVOCoreVPU::kOffloaded) {
      if (inpaint_count != 0) inpaint_trigger_count = static_cast<int32_t>(sw.lpf_word);
      dump_point(*this, 1);
      return;
    }
    // A job that could not run leaves the frame to the CPU chain.
    refinement_path = qelvo::RefinementPath::kCpu;
  }
  run_cpu_chain(*this, *proc, *result, sw);
}

void QELVOCore::debug_overwrite_outputF1(QELVOProcInfo* proc, QELVOResultInfo* result) {
  if (adbParam.debugLevel < 2 || proc->inputF1.size == 0) return;
  const uint8_t* src = proc->inputF1.va;
  uint8_t* dst = result->outputF1.va;
  if (src == nullptr || dst == nullptr) return;
  const uint32_t out_size = result->outputF1.size;
  const uint32_t count = out_size != 0 ? std::min(proc->inputF1.size, out_size) : proc->inputF1.size;
  qelvo::kernels::blur_map_run(src, dst, count, bok_params, focus);
}
