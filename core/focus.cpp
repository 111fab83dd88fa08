// Focus selection and smoothing: the focus depth of a frame from its focus
// box and F1 depth map (centre sample, optionally refined from the box's
// depth histogram), the frame's focus update (history reset, median of the
// focus bank, smoothing against the previous frame), and the focus bank and
// histogram utilities of the same family.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "focus.h"
#include "grid_printers.h"
#include "log.h"
#include "numeric.h"
#include "tuning_db.h"

namespace {

// The focus rounded half up, as the blur-mapping focus fields hold it.
uint32_t rounded_focus(double focus) { return qelvo::sat_u32(focus + 0.5); }

// Writes the rounded focus into the frame's parameters and all three passes.
uint32_t write_focus_fields(QELVOCore& core, double focus) {
  const uint32_t f = rounded_focus(focus);
  core.bok_params.bm_focus = static_cast<int32_t>(f);
  for (auto& pass : core.bok_f) pass.bm_focus = f;
  return f;
}

// ratio percent of a pixel count: the unsigned product in single precision,
// times 0.01, truncated.
uint32_t percent_threshold(uint32_t count, int32_t ratio) {
  const uint32_t product = count * static_cast<uint32_t>(ratio);
  const float scaled = static_cast<float>(product) * 0.01f;
  return static_cast<uint32_t>(qelvo::sat_i32(scaled));
}

// The last index of a map side as a signed coordinate (-1 for an empty side).
int32_t last_index(uint32_t extent) {
  return extent == 0 ? -1 : static_cast<int32_t>(std::min<uint32_t>(extent - 1u, 0x7FFFFFFFu));
}

// The tuning words of the focus box and depth, read once per frame.
struct FocusBoxWords {
  int32_t abs_half_size;  // 0: the box as given
  int32_t hist_en;
  int32_t hist_ratio;     // percent
  bool invert_depth;      // the share is taken from the other end
};

FocusBoxWords focus_box_words(const uint32_t* w) {
  FocusBoxWords fw;
  fw.abs_half_size = static_cast<int32_t>(w[qelvo::TUN_FOCUS_ROI_ABS_SIZE]);
  fw.hist_en = static_cast<int32_t>(w[qelvo::TUN_FOCUS_ROI_HIST_EN]);
  fw.hist_ratio = static_cast<int32_t>(w[qelvo::TUN_FOCUS_ROI_HIST_RATIO]);
  fw.invert_depth = w[qelvo::TUN_INVERT_DEPTH] != 0;
  return fw;
}

// The tuning words of the focus update, read once per frame.
struct FocusUpdateWords {
  uint32_t median_size;  // 0: no median
  bool smoothing;
  double smoothing_frames;
  double smoothing_hold;
};

FocusUpdateWords focus_update_words(const uint32_t* w) {
  FocusUpdateWords fw;
  fw.median_size = w[qelvo::TUN_FOCUS_MEDIAN_FILTER_SIZE];
  fw.smoothing = w[qelvo::TUN_FOCUS_IIR_EN] != 0;
  fw.smoothing_frames = static_cast<double>(w[qelvo::TUN_FOCUS_IIR_FRAME]);
  fw.smoothing_hold = static_cast<double>(w[qelvo::TUN_FOCUS_IIR_FRAME_MIN]);
  return fw;
}

// The focus history restarts on the first frame, on an in-sensor-zoom
// switch, on request (action 2) and on every frame while smoothing is off.
void reset_focus_history(QELVOCore& core, bool isz_mode_switch) {
  bool reset;
  if (core.focus_reset != 0 || core.focus_pre == -1.0 || isz_mode_switch) {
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
    QELVO_LOG("[info][core_main] reset focus iir. isz_mode_switch = %d\n", isz_mode_switch ? 1 : 0);
  }
}

// Median of the recent focus depths. The bank holds 60 entries: a larger
// tuned size acts as 60.
void run_median_bank(QELVOCore& core, uint32_t size_word) {
  constexpr uint32_t kBankEntries = sizeof core.focus_bank;
  if (size_word == 0) return;
  const int32_t size = static_cast<int32_t>(std::min(size_word, kBankEntries));

  const int32_t depth = qelvo::sat_i32(core.focus);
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

  uint8_t sorted[kBankEntries];  // on the stack: the frame path allocates nothing
  std::copy(core.focus_bank, core.focus_bank + n, sorted);
  std::sort(sorted, sorted + n);
  const uint8_t median = sorted[n / 2];
  core.focus = median;

  if (logging) {
    line += std::to_string(median) + ", bank_size " + std::to_string(size) + "\n";
    QELVO_LOG("%s", line.c_str());
  }
}

void smooth_focus(QELVOCore& core, const FocusUpdateWords& fw) {
  if (fw.smoothing && core.focus_reset == 0) {
    core.focus_iir(core.focus, core.focus_pre, fw.smoothing_frames, fw.smoothing_hold);
  }
  if (core.adbParam.logLevel != 0) QELVO_LOG("[info][focus] final focus %3d\n", core.bok_params.bm_focus);
}

}  // namespace

namespace qelvo {

void select_focus_depth(QELVOCore& core, const QELVOProcInfo& proc) {
  const FocusBoxWords fw = focus_box_words(core.tuningDB);
  int32_t x0 = proc.bokFocusIn.box0[0];
  int32_t y0 = proc.bokFocusIn.box0[1];
  int32_t x1 = proc.bokFocusIn.box1[0];
  int32_t y1 = proc.bokFocusIn.box1[1];
  const int32_t half = fw.abs_half_size;
  if (half != 0) {
    const int32_t cx = add_i32(x0, x1) >> 1;
    const int32_t cy = add_i32(y0, y1) >> 1;
    x0 = sub_i32(cx, half);
    y0 = sub_i32(cy, half);
    x1 = add_i32(cx, half);
    y1 = add_i32(cy, half);
  }
  const int32_t max_x = last_index(core.width);
  const int32_t max_y = last_index(core.height);
  x0 = clip_msg(x0, 0, max_x, "bokProcInfo.bokFocusIn.box0.x");
  y0 = clip_msg(y0, 0, max_y, "bokProcInfo.bokFocusIn.box0.y");
  x1 = clip_msg(x1, 0, max_x, "bokProcInfo.bokFocusIn.box1.x");
  y1 = clip_msg(y1, 0, max_y, "bokProcInfo.bokFocusIn.box1.y");

  // Without an F1 depth map there is no depth to read: the focus stays as
  // it was (0 before any frame had one).
  if (proc.inputF1.va == nullptr || core.width == 0 || core.height == 0) {
    if (core.focus < 0.0) core.focus = 0.0;
    return;
  }
  const int32_t ratio = fw.invert_depth ? sub_i32(100, fw.hist_ratio) : fw.hist_ratio;
  // The histogram visits every pixel of the box. A map whose rows overlap
  // (a stride below the width) can describe far more pixels than its buffer
  // holds, and so an unbounded walk: it keeps the centre sample.
  const bool rows_overlap = core.height > 1 && core.stride < core.width;
  const int32_t hist_en = rows_overlap ? 0 : fw.hist_en;
  core.get_focus_depth(core.focus, proc.inputF1.va, proc.inputF1.stride, x0, y0, x1, y1, hist_en, ratio);
}

void update_focus(QELVOCore& core, bool isz_mode_switch) {
  const FocusUpdateWords fw = focus_update_words(core.tuningDB);
  reset_focus_history(core, isz_mode_switch);
  run_median_bank(core, fw.median_size);
  smooth_focus(core, fw);
}

}  // namespace qelvo

void histogram_sum(const uint32_t* hist, uint32_t& total) {
  uint32_t sum = total;
  for (int i = 0; i < 256; ++i) sum += hist[i];
  total = sum;
}

void QELVOCore::get_focus_depth(double& focus_io, const uint8_t* depth, uint32_t map_stride, int32_t x0, int32_t y0,
                                int32_t x1, int32_t y1, int32_t hist_en, int32_t ratio) {
  const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(x0) + x1) / 2);
  const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(y0) + y1) / 2);
  const uint32_t centre_index = static_cast<uint32_t>(cy) * map_stride + static_cast<uint32_t>(cx);
  const int32_t centre = depth[centre_index];
  focus_io = centre;

  // A box of one pixel, or one without pixels (corners crossed after the
  // clamps), keeps the centre sample: there is no histogram to refine from.
  const bool single_pixel = x0 == x1 && y0 == y1;
  const bool empty_box = x1 < x0 || y1 < y0;
  const int32_t box_w = qelvo::wrap_i32(static_cast<int64_t>(x1) - x0 + 1);
  const int32_t box_h = qelvo::wrap_i32(static_cast<int64_t>(y1) - y0 + 1);
  const int32_t area = qelvo::mul_i32(box_w, box_h);

  if (hist_en != 0 && !single_pixel && !empty_box) {
    uint32_t hist[256] = {0};
    for (int64_t y = y0; y <= y1; ++y) {
      const uint8_t* row = depth + static_cast<size_t>(y) * stride;
      for (int64_t x = x0; x <= x1; ++x) ++hist[row[x]];
    }
    if (adbParam.logLevel >= 2) qelvo::print_lut_grid_u32(hist, "[info][focus_sel][hist] ");

    if (area != 0) {
      // Walk down from the far end of the range until just over ratio
      // percent of the box is covered.
      const uint32_t t1 = percent_threshold(static_cast<uint32_t>(area), ratio);
      uint32_t covered = 0;
      int32_t n = centre;
      for (int32_t k = 255; k >= 0; --k) {
        covered += hist[k];
        if (covered > t1) {
          n = k;
          focus_io = k;
          break;
        }
      }
      // From there upward, the first depth that alone holds more than ratio
      // percent of the covered pixels.
      const uint32_t t2 = percent_threshold(covered, ratio);
      for (int32_t j = n; j <= 255; ++j) {
        if (hist[j] > t2) {
          focus_io = j;
          break;
        }
      }
      if (adbParam.logLevel >= 1) {
        QELVO_LOG("[info][focus_sel][hist] focus %d -> %d, win (%d, %d), %d%%\n", centre,
                  qelvo::sat_i32(focus_io + 0.5), box_w, box_h, ratio);
      }
    }
  }

  const uint32_t written = write_focus_fields(*this, focus_io);
  if (adbParam.logLevel >= 1) {
    QELVO_LOG("[info][focus_sel] box0(%3d, %3d), box1(%3d, %3d)\n", x0, y0, x1, y1);
    QELVO_LOG("[info][focus_sel] center(%3d, %3d), focus %3d\n", cx, cy, static_cast<int32_t>(written));
  }
}

void QELVOCore::focus_iir(double& focus_io, double& focus_prev, double frames, double diff_threshold) {
  if (adbParam.logLevel >= 1) {
    QELVO_LOG("[info][focus_iir] focus_in %3.3f, focus_pre %3.3f, focus_iir_frame_min %3d, ", focus_io, focus_prev,
              qelvo::sat_i32(diff_threshold));
  }
  const double d = std::fabs(focus_io - focus_prev);
  if (!(d > diff_threshold)) {
    // Within the hold band (or not comparable): keep the previous focus.
    focus_io = focus_prev;
  } else {
    double step = qelvo::safe_division(d, frames, std::string());
    if (step < 0.0) step = 0.0;
    focus_io = focus_io < focus_prev ? focus_prev - step : focus_prev + step;
  }
  write_focus_fields(*this, focus_io);
}

void QELVOCore::ifocus_update_bank(uint8_t* bank, int32_t value, int32_t& index, int32_t size) {
  // A bank needs at least one entry; without one there is nothing to store.
  if (size < 1) return;
  bank[index] = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
  index = qelvo::add_i32(index, 1) % size;
}

uint8_t QELVOCore::ifocus_getMedian(const uint8_t* bank, int32_t n) {
  if (n < 1) return 0;
  std::vector<uint8_t> sorted(bank, bank + n);
  const int32_t m = std::min(n / 2, n - 1);
  // Each pass carries the largest remaining entry to the end; after n - m
  // passes position m holds its final value.
  for (int32_t pass = 0; pass < n - m; ++pass) {
    const int32_t end = n - 1 - pass;
    for (int32_t i = 0; i < end; ++i) {
      if (sorted[i] > sorted[i + 1]) std::swap(sorted[i], sorted[i + 1]);
    }
  }
  return sorted[m];
}

void QELVOCore::ifocus_restore_bank(uint8_t* /*bank*/) {}

void QELVOCore::get_histogram(uint32_t* hist, const uint8_t* data, int32_t len) {
  for (int32_t i = 0; i < len; ++i) ++hist[data[i]];
}

void QELVOCore::get_histogram(uint32_t* hist, uint32_t& total, const uint8_t* data, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1, const uint8_t* mask, bool weighted) {
  total = 0;
  for (int i = 0; i < 256; ++i) hist[i] = 0;
  uint32_t pixels = 0;
  for (int64_t y = y0; y <= y1; ++y) {
    const size_t row = static_cast<size_t>(y) * stride;
    for (int64_t x = x0; x <= x1; ++x) {
      const uint8_t v = data[row + static_cast<size_t>(x)];
      if (mask == nullptr) {
        ++hist[v];
        ++pixels;
      } else if (weighted) {
        const uint8_t w = mask[row + static_cast<size_t>(x)];
        hist[v] += w;
        total += w;
      } else if (mask[row + static_cast<size_t>(x)] != 0) {
        ++hist[v];
      }
    }
  }
  if (mask == nullptr) {
    // The box's pixel count, width * height for any box with pixels.
    total = pixels;
  } else if (!weighted) {
    histogram_sum(hist, total);
  }
}
