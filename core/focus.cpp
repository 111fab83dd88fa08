// Focus selection and smoothing: the focus depth of a frame from its focus
// box and F1 depth map (centre sample, optionally refined from the box's
// depth histogram), its smoothing against the previous frame, and the focus
// bank and histogram utilities of the same family.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "focus.h"
#include "grid_printers.h"
#include "log.h"
#include "numeric.h"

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

}  // namespace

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
