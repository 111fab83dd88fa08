// The engine object of the bokeh control library: all per-instance state
// and the operations of every stage of a frame. Its members are public data
// in their documented order so that tests and tools can drive it directly;
// callers go through ZYNQELVO.
#ifndef QELVO_CORE_H
#define QELVO_CORE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "QELVOTypes.h"
#include "adb_param.h"
#include "refinement_path.h"

class QELVOCoreVPU;

class QELVO_EXPORT QELVOCore {
 public:
  // Float blur-map control values of one frame (unrounded BOKParams fields).
  struct BMParams {
    float bm_focus;
    float bm_gain_bg;
    float bm_gain_fg;
    float bm_clear_range;
    float bm_max_blur_bg;
    float bm_max_blur_fg;
  };

  // Register record of one pass of the bokeh block, at full 32-bit width;
  // the register image packing cuts each field to its width.
  struct bok_csr {
    uint32_t boost_y_c_gain;
    uint32_t boost_y_r_gain;
    uint32_t boost_y_g_gain;
    uint32_t boost_y_b_gain;
    uint32_t boost_c_y_gain;
    uint32_t boost_c_c_gain;
    uint32_t boost_c_r_gain;
    uint32_t boost_c_g_gain;
    uint32_t boost_c_b_gain;
    uint32_t bm_en;
    uint32_t bm_focus;
    uint32_t bm_single_side;
    uint32_t bm_gain_bg;
    uint32_t bm_gain_fg;
    uint32_t bm_clear_range;
    uint32_t bm_max_blur_bg;
    uint32_t bm_max_blur_fg;
    uint32_t render_en;
    uint32_t clear_in_lpf_en;
    uint32_t clear_in_lpf_sel;
    uint32_t clear_in_lpf_str0_en;
    uint32_t blur_erode_tap;
    uint32_t blur_dilate_tap;
    uint32_t blur_dilate_shift;
    uint32_t color_portrait_en;
    uint32_t plt_d_min;
    uint32_t plt_d_bit;
    uint32_t plt_s_min;
    uint32_t plt_s_bit;
    uint32_t plt_r_lv;
    int32_t plt_r_ofst;
    uint32_t ndg_en;
    uint32_t dither_en;
    uint32_t dither_y;
    uint32_t dither_c;
    uint32_t str_lut_x[2];
    uint32_t str_lut_y[2];
    uint32_t str_lut_slope;
    uint32_t ker_norm_lut_x[2];
    uint32_t ker_norm_lut_y[2];
    int32_t ker_norm_lut_slope;
    uint32_t blend_up_en;
    uint32_t blend_up_lpf_en;
    uint32_t blend_up_lpf_sel;
    uint32_t blend_up_lpf_str0_en;
    uint32_t blend_up_lut_x[2];
    uint32_t blend_up_lut_y[2];
    uint32_t blend_up_lut_slope;
    uint32_t blend_chroma_lut_x[2];
    uint32_t blend_chroma_lut_y[2];
    uint32_t blend_chroma_lut_slope;
    uint32_t blend_hfg_lut_x[2];
    uint32_t blend_hfg_lut_y[2];
    uint32_t blend_hfg_lut_slope;
    uint32_t erode_lut_x[5];
    uint32_t erode_lut_y[5];
    int32_t erode_lut_slope[4];
    uint32_t dilate_lut_x[5];
    uint32_t dilate_lut_y[5];
    int32_t dilate_lut_slope[4];
    uint32_t jbf_en;
    uint32_t jbf_tap;
    uint32_t jbf_c_gain;
    uint32_t jbf_guide;
    uint32_t jbf_lut_r[15];
    uint32_t jbf_lut_s[3];
    uint32_t jbf_lut_b[9];
    uint32_t hfg_en;
    uint32_t hfg_alpha_en;
    uint32_t hfc_noise_std;
    uint32_t hfg_roughness_ratio;
    uint32_t hfg_noise_seed0;
    uint32_t hfg_noise_gseed;
    uint32_t hfg_noise_seed2;
    uint32_t hfg_noise_seed1;
    uint32_t dis_lsb;
    uint32_t itune_rand_lut;
    uint32_t itune_rand_seed;
    uint32_t itune_dither_en;
    uint32_t itune_hfg_method_sel;
  };

  // ---- lifecycle (core/lifecycle.cpp) ----
  QELVOCore();
  ~QELVOCore();
  QELVOCore(const QELVOCore&) = delete;
  QELVOCore& operator=(const QELVOCore&) = delete;
  static QELVOCore* GetInstance();
  static void DestroyInstance(QELVOCore* core);
  int32_t Init(QELVOInitInfo* initInfo);
  int32_t SetAdbParam();
  uint32_t GetWorkingBufSize();
  int32_t SetWorkingBufAddr(QELVOBufferInfo* workingBuf);
  static void showLog(std::string text);

  // ---- frame driver (core/frame_driver.cpp) ----
  int32_t Main(QELVOProcInfo* proc, QELVOResultInfo* result);
  // Previous-frame values (focus, zoom, parameters, counters, bank) into
  // lib_status, as the frame driver snapshots them.
  void save_lib_status();

  // ---- focus selection and smoothing (core/focus.cpp) ----
  // Focus depth of the inclusive box (centre sample, optionally refined from
  // its histogram); writes the rounded focus into every bm_focus field.
  void get_focus_depth(double& focus_io, const uint8_t* depth, uint32_t map_stride, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1, int32_t hist_en, int32_t ratio);
  // Holds focus_prev while the focus stays within diff_threshold of it, else
  // steps from focus_prev toward the focus by 1/frames of the gap; writes
  // every bm_focus field.
  void focus_iir(double& focus_io, double& focus_prev, double frames, double diff_threshold);
  void ifocus_update_bank(uint8_t* bank, int32_t value, int32_t& index, int32_t size);
  uint8_t ifocus_getMedian(const uint8_t* bank, int32_t n);
  void ifocus_restore_bank(uint8_t* bank);
  void get_histogram(uint32_t* hist, const uint8_t* data, int32_t len);
  void get_histogram(uint32_t* hist, uint32_t& total, const uint8_t* data, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1, const uint8_t* mask, bool weighted);

  // ---- zoom ratios and depth of field (core/depth_of_field.cpp) ----
  void calc_zoom_ratio(QELVOProcInfo* proc, BOKZoomRatio& out);
  // Blur-map parameters of the frame's focus and zoom into bm_params and out.
  void calculate_hw_bm_params(int32_t focus_depth, BOKZoomRatio zoom, BOKParams& out);
  void update_bokparam(BOKParams& out, BMParams in);
  // Re-expresses a parameter set in the focus mapping the frame switched to.
  void isz_bm_param_convert(BMParams& p);
  void isz_bm_param_iir(BMParams& cur, BMParams prev, int32_t n);

  // ---- boost tables (core/boost_tables.cpp) ----
  void calculate_sigmoid_boost_tables();
  void calculate_one_sigmoid_boost_tables(uint8_t* table, double slope_l, double slope_u, int32_t center,
                                          uint32_t max);
  void calculate_one_gamma_boost_table(uint8_t* table, double gamma10, uint32_t knee, uint32_t shift, uint32_t lift,
                                       uint32_t base, uint32_t tail, double tail_gamma1000, double tail_gain1000,
                                       uint32_t max);

  // ---- register derivation (core/register_derivation.cpp) ----
  void qel_vo();

  // ---- register images (core/register_image.cpp) ----
  void set_result_info(QELVOResultInfo* result);
  void set_boost_meta(uint32_t* words, uint8_t* table);

  // ---- refinement stage (core/refinement.cpp) ----
  // Writes the frame's two blur maps (outputF1, outputF2).
  void refine_blur_maps(QELVOProcInfo* proc, QELVOResultInfo* result);
  // At debug level 2 and up, the last step of a frame: outputF1 becomes the
  // plain mapping of the F1 depth bytes under bok_params, as one run of
  // bytes (inputF1.size, cut to outputF1.size when that is set).
  void debug_overwrite_outputF1(QELVOProcInfo* proc, QELVOResultInfo* result);

  // ---- kernels (core/kernel_methods.cpp, forwarding to kernels/) ----
  // Depth-to-blur mapping under a pass register record: width bytes of each
  // of height rows, each plane at its own row step.
  void blur_mapping(uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t src_step,
                    uint32_t dst_step, bok_csr* csr);
  // The same under a parameter record over the input's size bytes as one run,
  // the side chosen against the frame's focus.
  void blur_mapping(QELVOBufferInfo& input, QELVOBufferInfo& output, BOKParams params);
  // Both depth maps through the table built from the tuning database.
  void blur_mapping(QELVOBufferInfo& inputF1, QELVOBufferInfo& inputF2, QELVOBufferInfo& outputF1,
                    QELVOBufferInfo& outputF2);
  void fg_mark_edges(const uint8_t* depth, int step, bool* mask, int& count, int width, int height, int focus,
                     int size, int range, float ratio);
  void fg_inpaint_joint_bilateral(uint8_t* src, uint8_t* dst, const bool* mask, const uint8_t* guide, int width,
                                  int height, int guide_step, int size, float unused_a, float unused_b);
  void fg_inpaint_edges(uint8_t* blur, const float* alpha, int width, int height, int size);
  void fg_bilinear_urz(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h, uint8_t* dest,
                       int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_8b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                              uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_4b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                              uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_2b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                              uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_y8b_x2b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                                   uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_y10b_x2b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                                    uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_y11b_x2b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                                    uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_y12b_x2b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                                    uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_y16b_x2b(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                                    uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void fg_bilinear_urz_fix_dec10(const uint8_t* source, const bool* mask, int32_t source_w, int32_t source_h,
                                 uint8_t* dest, int32_t dest_w, int32_t dest_h, int32_t dest_step);
  void LowpassFilter2d(uint8_t* spare, uint8_t* img, int32_t tap, int32_t width, int32_t height,
                       int32_t tmp_read_pitch, int32_t tmp_write_pitch);
  void alpha_blending(const uint8_t* source, int32_t source_step, uint8_t* dest, int32_t dest_step, int32_t width,
                      int32_t height, int32_t alpha);

  // ---- debug tags (debugtags/) ----
  void dump_swtag(QELVOProcInfo* proc, QELVOResultInfo* result);
  void write_lib_status(QELVOResultInfo* result);

  // ---- printers (diag/) ----
  // Debug parameters, tuning database and the frame's input record, to the log.
  void print_settings(const QELVOProcInfo& proc);
  // The nine boost tables, then the three register records, to the log.
  void print_results();

  // ---- state, in documented order ----
  uint16_t jbf_range_lut[256];
  bok_csr bok_f[3];
  int32_t focus_change_threshold;
  int32_t vpu_reserved_arg;
  int32_t lpf_sel;
  int32_t alpha;
  uint32_t inpaint_count;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  int32_t action;
  uint32_t frameId;
  uint32_t dof;
  uint32_t boost;
  int32_t* lpf_temp_buf;
  int32_t lpf_kernels[3][5];
  AdbParam adbParam;
  AdbParam lib_status;
  const uint32_t* tuningDB;
  BOKZoomRatio zoom_ratio;
  BOKZoomRatio zoom_ratio_pre;
  uint32_t* swtag_block;
  const uint8_t* kernel_template[3];
  uint8_t boost_lut[3][3][256];
  uint8_t sigmoid_lut[3][3][256];
  BOKParams bok_params;
  BMParams bm_params;
  BMParams bm_params_cvt;
  uint32_t dof_norm;
  uint32_t dof_max_blur_value_bg;
  uint32_t dof_max_blur_value_fg;
  double dof_blur_gain_fg_pts[4];
  double dof_blur_gain_bg_pts[4];
  double dof_clear_range_pts[4];
  uint32_t focus_min_val;
  uint32_t focus_max_val;
  float optim_bg_depth_weight;
  float optim_fg_depth_weight;
  float isz_mag;
  float x_bg;
  float x_fg;
  uint8_t bm_lut[256];
  int32_t dof_gain_bg;
  int32_t dof_gain_fg;
  int32_t dof_clear_range;
  int32_t optim_gain_bg;
  int32_t optim_gain_fg;
  double focus;
  double focus_pre;
  uint8_t focus_reset;
  int32_t focus_bank_index;
  uint8_t focus_bank[60];
  int32_t focus_iir_count;
  int32_t first_frame_done;
  uint8_t boost_tables_ready;
  uint8_t isz_active;
  int32_t isz_iir_count;
  int32_t pass_clear_in_lpf_en[3];
  int32_t pass_clear_in_lpf_sel[3];
  int32_t inpaint_trigger_count;
  uint8_t jbf_lut_pending;
  bool* fg_mask_buf;
  uint8_t* blur_buf_a;
  uint8_t* blur_buf_b;
  int32_t xpu;
  QELVOCoreVPU* vpuInstance;
  // The path the last refinement stage took (an offload that fell back to
  // the CPU chain reads kCpu), for tools that report it.
  qelvo::RefinementPath refinement_path;
};

static_assert(sizeof(QELVOCore::bok_csr) == 136 * 4, "bok_csr is 136 words");
static_assert(sizeof(QELVOCore::BMParams) == 24, "BMParams is six floats");

#endif
