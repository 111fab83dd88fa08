// The engine's kernel methods and the exported kernel functions: thin
// forwards to the pure kernels in kernels/, plus the table handling of the
// four-plane blur mapping, which keeps its table in the instance.

#include <cstring>

#include "QELVOCore.h"
#include "csr_fields.h"
#include "kernels.h"
#include "log.h"
#include "numeric.h"
#include "qelvo_kernels_api.h"
#include "tuning_db.h"

namespace qelvo {
bool bm_lut_built = false;
}  // namespace qelvo

namespace {

namespace k = qelvo::kernels;

// Debug-parameter words that switch the four-plane mapping per map.
constexpr uint32_t kAdbF1BmEn = 73;  // "QEL_VO_F1_BM_EN"
constexpr uint32_t kAdbF2BmEn = 74;  // "QEL_VO_F2_BM_EN"

inline uint8_t* bytes(bool* p) { return reinterpret_cast<uint8_t*>(p); }
inline const uint8_t* bytes(const bool* p) { return reinterpret_cast<const uint8_t*>(p); }

// One map of the four-plane form: rows and row length come from the input
// descriptor; the output contributes its address and row step.
void map_pair(const QELVOBufferInfo& in, const QELVOBufferInfo& out, bool map, const uint8_t lut[256]) {
  if (in.va == nullptr || out.va == nullptr) return;
  if (map) {
    k::apply_lut_plane(in.va, out.va, in.width, in.height, in.stride, out.stride, lut);
  } else {
    k::copy_plane(in.va, out.va, in.width, in.height, in.stride, out.stride);
  }
}

}  // namespace

void QELVOCore::blur_mapping(uint8_t* src, uint8_t* dst, uint32_t map_width, uint32_t map_height, uint32_t src_step,
                             uint32_t dst_step, bok_csr* csr) {
  if (csr == nullptr) return;
  k::blur_map_plane(src, dst, map_width, map_height, src_step, dst_step, qelvo::blur_map_fields(*csr));
}

void QELVOCore::blur_mapping(QELVOBufferInfo& input, QELVOBufferInfo& output, BOKParams params) {
  if (input.va == nullptr || output.va == nullptr) return;
  // A run of the input's size; an output that states a smaller size of its
  // own is never written past it.
  const uint32_t n = (output.size != 0 && output.size < input.size) ? output.size : input.size;
  k::blur_map_run(input.va, output.va, n, params, focus);
}

void QELVOCore::blur_mapping(QELVOBufferInfo& inputF1, QELVOBufferInfo& inputF2, QELVOBufferInfo& outputF1,
                             QELVOBufferInfo& outputF2) {
  // The table comes from the tuning database of the last frame; before the
  // first frame there is none and nothing is done.
  if (tuningDB == nullptr) return;
  const int32_t F = qelvo::sat_i32(focus + 0.5);
  auto anchors = [&](uint32_t word) {
    const double x = static_cast<double>(F);
    return qelvo::sat_i32(qelvo::linear_interp(x, static_cast<double>(tuningDB[word]),
                                               static_cast<double>(tuningDB[word + 1]),
                                               static_cast<double>(tuningDB[word + 2]),
                                               static_cast<double>(tuningDB[word + 3])));
  };
  const int32_t gain_bg = anchors(qelvo::TUN_DOF_BLUR_GAIN_BG_X0_L);
  const int32_t gain_fg = anchors(qelvo::TUN_DOF_BLUR_GAIN_FG_X0_L);
  const int32_t cr = anchors(qelvo::TUN_DOF_CLEAR_RANGE_X0_L);

  bok_params.bm_en = 0;
  bok_params.bm_single_side = 0;
  bok_params.bm_gain_bg = 32;
  bok_params.bm_gain_fg = 32;
  bok_params.bm_clear_range = 0;
  bok_params.bm_max_blur_bg = 255;
  bok_params.bm_max_blur_fg = 255;

  const float s = static_cast<float>(dof) / 40.0f;
  const int32_t g = qelvo::sat_i32(s * static_cast<float>(gain_bg));
  const int32_t h = qelvo::sat_i32(s * static_cast<float>(gain_fg));

  const bool keep = qelvo::bm_lut_built && focus_pre == focus &&
                    ((h != 0 && bm_lut[0] != 0) || (g != 0 && bm_lut[255] != 0));
  if (!keep) {
    k::build_bm_lut(bm_lut, F, cr, g, h, static_cast<int32_t>(tuningDB[qelvo::TUN_DOF_MAX_BLUR_VALUE_BG_L]),
                    static_cast<int32_t>(tuningDB[qelvo::TUN_DOF_MAX_BLUR_VALUE_FG_L]));
    qelvo::bm_lut_built = true;
  }

  map_pair(inputF2, outputF2, adbParam.word[kAdbF2BmEn] != 0, bm_lut);
  map_pair(inputF1, outputF1, adbParam.word[kAdbF1BmEn] != 0, bm_lut);
}

void QELVOCore::fg_mark_edges(const uint8_t* depth, int step, bool* mask, int& count, int map_width, int map_height,
                              int focus_depth, int size, int range, float ratio) {
  const int32_t marked = k::mark_edges(depth, step, bytes(mask), map_width, map_height, focus_depth, size, range, ratio);
  count = qelvo::add_i32(count, marked);
}

void QELVOCore::fg_inpaint_joint_bilateral(uint8_t* src, uint8_t* dst, const bool* mask, const uint8_t* guide,
                                           int map_width, int map_height, int guide_step, int size, float, float) {
  k::inpaint_joint_bilateral(src, dst, bytes(mask), guide, map_width, map_height, guide_step, size, jbf_range_lut);
}

void QELVOCore::fg_inpaint_edges(uint8_t* blur, const float* alpha_map, int map_width, int map_height, int size) {
  k::inpaint_median(blur, alpha_map, map_width, map_height, size);
}

#define QELVO_URZ_METHOD(name, kind)                                                                          \
  void QELVOCore::name(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,           \
                       uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step) {                    \
    k::bilinear_urz(k::UrzKind::kind, source, bytes(mask), source_w, source_h, dest, dest_w, dest_h, dest_step); \
  }

QELVO_URZ_METHOD(fg_bilinear_urz, kFloat)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_8b, kFix8b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_4b, kFix4b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_2b, kFix2b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_y8b_x2b, kFixY8bX2b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_y10b_x2b, kFixY10bX2b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_y11b_x2b, kFixY11bX2b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_y12b_x2b, kFixY12bX2b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_y16b_x2b, kFixY16bX2b)
QELVO_URZ_METHOD(fg_bilinear_urz_fix_dec10, kFixDec10)

#undef QELVO_URZ_METHOD

void QELVOCore::LowpassFilter2d(uint8_t*, uint8_t* img, int32_t tap, int32_t img_width, int32_t img_height,
                                int32_t tmp_read_pitch, int32_t tmp_write_pitch) {
  if (tap >= 3) {
    QELVO_LOG("[%s] LPF kernel tap violation: max = %d, used = %d\n", "LowpassFilter2d", 2, tap);
    return;
  }
  // The temporary is the working buffer's low-pass region, the 4 x W x H
  // bytes that SetWorkingBufAddr carved in front of the mask (whatever the
  // frames have done to width and height since); without a working buffer,
  // or for an image whose temporary would not fit there, nothing is done.
  if (img == nullptr || lpf_temp_buf == nullptr || fg_mask_buf == nullptr) return;
  const uintptr_t region_start = reinterpret_cast<uintptr_t>(lpf_temp_buf);
  const uintptr_t region_end = reinterpret_cast<uintptr_t>(fg_mask_buf);
  if (region_end < region_start) return;
  const int64_t need = k::lowpass_2d_temp_bytes(tap, img_width, img_height, tmp_read_pitch, tmp_write_pitch);
  const uint64_t region = static_cast<uint64_t>(region_end - region_start);
  if (need < 0 || static_cast<uint64_t>(need) > region) return;
  k::lowpass_2d(img, reinterpret_cast<uint8_t*>(lpf_temp_buf), lpf_kernels[tap < 0 ? 0 : tap], tap, img_width,
                img_height, tmp_read_pitch, tmp_write_pitch);
}

void QELVOCore::alpha_blending(const uint8_t* source, int32_t source_step, uint8_t* dest, int32_t dest_step,
                               int32_t img_width, int32_t img_height, int32_t weight) {
  k::alpha_blend(source, source_step, dest, dest_step, img_width, img_height, weight);
}

void fg_mark_edges_minmax(const uint8_t* depth, bool* mask, int width, int height, int focus, int size, int range,
                          int threshold) {
  k::mark_edges_minmax(depth, bytes(mask), width, height, focus, size, range, threshold);
}

void fg_inpaint_guided_filter(uint8_t* image, const float* alpha, const uint8_t* guide, int width, int height, int r,
                              float eps) {
  k::inpaint_guided_filter(image, alpha, guide, width, height, r, eps);
}

void box_filter(const float* src, float* dst, int width, int height, int r) {
  k::box_filter(src, dst, width, height, r);
}
