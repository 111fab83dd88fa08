// Dumps of what a frame produced: the boost tables of the three passes and
// their register records.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "QELVOCore.h"
#include "grid_printers.h"
#include "log.h"
#include "printers.h"

namespace qelvo {

namespace {

constexpr size_t kCsrBufBytes = 4096;

// A fixed text buffer in which every piece goes at the end of the text with
// the room left; once full, later pieces are cut or dropped.
class CsrBuffer {
 public:
  // The zero fill makes buf_ an empty string, which the first add relies on when it looks for the
  // end of the text.
  CsrBuffer() : buf_{} {}

  // The format string is argument 2 because the implicit this counts as argument 1.
  __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
    // The end is searched again on each call, so no length has to be kept in step. len is at most
    // 4095, so the room passed on is at least 1 and the subtraction cannot wrap.
    const size_t len = std::strlen(buf_);
    va_list args;
    va_start(args, fmt);
    // The terminating null takes one byte of the room: with 10 bytes left, 9 characters fit and
    // the rest of the piece is lost. The result is ignored, so a cut is not reported.
    std::vsnprintf(buf_ + len, kCsrBufBytes - len, fmt, args);
    va_end(args);
  }

  void scalar(const std::string& label, const char* name, uint32_t value) {
    // A word above the int32_t range prints as negative, 0xFFFFFFFF as -1. Names longer than 16
    // characters are written whole and push the colon to the right.
    add("[%s] %-16s : %d\n", label.c_str(), name, static_cast<int32_t>(value));
  }

  // N is deduced from the array itself, so the number of values printed follows the field's
  // declaration.
  template <typename T, size_t N>
  void array(const std::string& label, const char* name, const T (&values)[N]) {
    add("[%s] %-16s : [ ", label.c_str(), name);
    // Each value is a separate piece, so a full buffer can end the text in the middle of a list,
    // without the closing bracket.
    for (size_t i = 0; i < N; ++i) add("%3d ", static_cast<int32_t>(values[i]));
    add("]\n");
  }

  // A one-element field that still prints in the array form.
  void array1(const std::string& label, const char* name, uint32_t value) {
    const uint32_t one[1] = {value};
    array(label, name, one);
  }

  std::string text() const { return buf_; }

 private:
  char buf_[kCsrBufBytes];
};

}  // namespace

// The label is repeated on each line, so a longer one uses up the buffer faster, and the fields
// printed last are the first to be lost.
std::string print_bok_csr(const QELVOCore::bok_csr& c, const std::string& label) {
  CsrBuffer b;
  const std::string& l = label;

  b.scalar(l, "bm_en", c.bm_en);
  b.scalar(l, "bm_focus", c.bm_focus);
  b.scalar(l, "bm_single_side", c.bm_single_side);
  b.scalar(l, "bm_gain_bg", c.bm_gain_bg);
  b.scalar(l, "bm_gain_fg", c.bm_gain_fg);
  b.scalar(l, "bm_clear_range", c.bm_clear_range);
  b.scalar(l, "bm_max_blur_bg", c.bm_max_blur_bg);
  b.scalar(l, "bm_max_blur_fg", c.bm_max_blur_fg);
  b.scalar(l, "render_en", c.render_en);
  b.scalar(l, "clear_in_lpf_en", c.clear_in_lpf_en);
  b.scalar(l, "clear_in_lpf_sel", c.clear_in_lpf_sel);
  b.scalar(l, "clear_in_lpf_str0_en", c.clear_in_lpf_str0_en);
  b.scalar(l, "blur_erode_tap", c.blur_erode_tap);
  b.scalar(l, "blur_dilate_tap", c.blur_dilate_tap);
  b.scalar(l, "blur_dilate_shift", c.blur_dilate_shift);
  b.scalar(l, "color_portrait_en", c.color_portrait_en);
  b.scalar(l, "jbf_en", c.jbf_en);
  b.scalar(l, "jbf_tap", c.jbf_tap);
  b.scalar(l, "jbf_c_gain", c.jbf_c_gain);
  b.scalar(l, "jbf_guide", c.jbf_guide);

  b.array(l, "jbf_lut_r", c.jbf_lut_r);
  b.array(l, "jbf_lut_s", c.jbf_lut_s);
  b.array(l, "jbf_lut_b", c.jbf_lut_b);

  b.scalar(l, "boost_y_c_gain", c.boost_y_c_gain);
  b.scalar(l, "boost_y_r_gain", c.boost_y_r_gain);
  b.scalar(l, "boost_y_g_gain", c.boost_y_g_gain);
  b.scalar(l, "boost_y_b_gain", c.boost_y_b_gain);
  b.scalar(l, "boost_c_y_gain", c.boost_c_y_gain);
  b.scalar(l, "boost_c_c_gain", c.boost_c_c_gain);
  b.scalar(l, "boost_c_r_gain", c.boost_c_r_gain);
  b.scalar(l, "boost_c_g_gain", c.boost_c_g_gain);
  b.scalar(l, "boost_c_b_gain", c.boost_c_b_gain);
  b.scalar(l, "plt_d_min", c.plt_d_min);
  b.scalar(l, "plt_d_bit", c.plt_d_bit);
  b.scalar(l, "plt_s_min", c.plt_s_min);
  b.scalar(l, "plt_s_bit", c.plt_s_bit);
  b.scalar(l, "plt_r_lv", c.plt_r_lv);
  // The cast only fits the parameter type: scalar converts back to int32_t, so an offset of -3
  // still prints as -3.
  b.scalar(l, "plt_r_ofst", static_cast<uint32_t>(c.plt_r_ofst));

  b.array(l, "str_lut_x", c.str_lut_x);
  b.array(l, "str_lut_y", c.str_lut_y);
  b.array1(l, "str_lut_slope", c.str_lut_slope);
  b.array(l, "ker_norm_lut_x", c.ker_norm_lut_x);
  b.array(l, "ker_norm_lut_y", c.ker_norm_lut_y);
  b.array1(l, "ker_norm_lut_slope", static_cast<uint32_t>(c.ker_norm_lut_slope));

  b.scalar(l, "blend_up_en", c.blend_up_en);
  b.scalar(l, "blend_up_lpf_en", c.blend_up_lpf_en);
  b.scalar(l, "blend_up_lpf_sel", c.blend_up_lpf_sel);
  b.scalar(l, "blend_up_lpf_str0_en", c.blend_up_lpf_str0_en);

  b.array(l, "blend_up_lut_x", c.blend_up_lut_x);
  b.array(l, "blend_up_lut_y", c.blend_up_lut_y);
  b.array1(l, "blend_up_lut_slope", c.blend_up_lut_slope);
  b.array(l, "blend_chroma_lut_x", c.blend_chroma_lut_x);
  b.array(l, "blend_chroma_lut_y", c.blend_chroma_lut_y);
  b.array1(l, "blend_chroma_lut_slope", c.blend_chroma_lut_slope);
  b.array(l, "blend_hfg_lut_x", c.blend_hfg_lut_x);
  b.array(l, "blend_hfg_lut_y", c.blend_hfg_lut_y);
  b.array1(l, "blend_hfg_lut_slope", c.blend_hfg_lut_slope);
  b.array(l, "erode_lut_x", c.erode_lut_x);
  b.array(l, "erode_lut_y", c.erode_lut_y);
  // The erode and dilate slopes are arrays themselves, so they go to array directly, unlike the
  // single slopes above.
  b.array(l, "erode_lut_slope", c.erode_lut_slope);
  b.array(l, "dilate_lut_x", c.dilate_lut_x);
  b.array(l, "dilate_lut_y", c.dilate_lut_y);
  b.array(l, "dilate_lut_slope", c.dilate_lut_slope);

  b.scalar(l, "ndg_en", c.ndg_en);
  b.scalar(l, "dither_en", c.dither_en);
  b.scalar(l, "dither_y", c.dither_y);
  b.scalar(l, "dither_c", c.dither_c);
  b.scalar(l, "itune_rand_lut", c.itune_rand_lut);
  b.scalar(l, "itune_rand_seed", c.itune_rand_seed);
  b.scalar(l, "itune_dither_en", c.itune_dither_en);
  b.scalar(l, "itune_hfg_method_sel", c.itune_hfg_method_sel);

  return b.text();
}

}  // namespace qelvo

// Logs nine boost grids, pass by pass, and then the three register records, each in its own
// showLog call. It prints whatever boost_lut and bok_f hold at the time of the call.
void QELVOCore::print_results() {
  QELVO_LOG("[%s]\n", "print_results");
  // boost_lut holds each pass's tables as BOOST, BOOST_RB, BOOST_G; the dump
  // lists them as BOOST, BOOST_G, BOOST_RB.
  static const struct {
    const char* suffix;
    int table;
  } kTables[] = {{"BOOST", 0}, {"BOOST_G", 2}, {"BOOST_RB", 1}};
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& t : kTables) {
      const std::string name =
          "[info][results] F" + std::to_string(pass) + " " + t.suffix;
      // Reads 256 bytes from the table. For pass 1 and BOOST_G that is boost_lut[1][2], under the
      // title "[info][results] F1 BOOST_G".
      qelvo::print_lut_grid(boost_lut[pass][t.table], name, 256);
    }
  }
  for (int i = 0; i < 3; ++i) {
    // The outer brackets are left out because the record printer adds them: i = 0 gives lines that
    // start with "[info][results][bok_f0] ".
    const std::string label = "info][results][bok_f" + std::to_string(i);
    showLog(qelvo::print_bok_csr(bok_f[i], label));
  }
}
