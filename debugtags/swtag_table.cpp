/*
 * Builds the table that gives each debug tag a name, a way to reach its value, an encoding, a
 * preset and a range, and turns a value reached that way into one 32-bit word. Macros lay out the
 * fixed rows, with one list repeated for the three passes, and build_table appends a row for each
 * tuning word. The path for one tag is to take its row from swtag_table, call the row's reader
 * with the sources and the row's argument, and pass the pointer and encoding to swtag_encode. A
 * reader may be null or return null, so both need a test first.
 */
#include "swtag_table.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "numeric.h"
#include "tuning_db.h"

namespace qelvo {

namespace {

// Compile-time guard that a source is read with the width and kind its
// encoding names.
template <SwTagEncoding E, typename T>
constexpr bool source_fits() {
  // The four-byte case accepts signed and unsigned integers alike, since swtag_encode copies their
  // bits unchanged. The narrower cases demand the exact unsigned type: an int16_t has the right
  // size, but would be read as unsigned, turning -1 into 65535. Enumerations and bool are refused,
  // the first for not being integral types and the second for not being uint8_t. The default
  // covers kZero and kPreset, which read no source, so a row with a field cannot name them by
  // mistake.
  switch (E) {
    case SwTagEncoding::kWord: return std::is_integral<T>::value && sizeof(T) == 4;
    case SwTagEncoding::kU16: return std::is_same<T, uint16_t>::value;
    case SwTagEncoding::kU8: return std::is_same<T, uint8_t>::value;
    case SwTagEncoding::kMilliF: return std::is_same<T, float>::value;
    case SwTagEncoding::kMilliD: return std::is_same<T, double>::value;
    default: return false;
  }
}

// Passes the pointer through unchanged and only drops its type. The encoding is given explicitly
// and T is deduced from the argument. As the parameter is const T*, T comes out without const even
// for a field reached through a const record, which the is_same tests in source_fits rely on.
template <SwTagEncoding E, typename T>
constexpr const void* checked(const T* p) {
  // The check has to happen here, the last place where the field's type is known. Once the pointer
  // is a const void*, swtag_encode has just the encoding to tell it how many bytes to read, and a
  // field widened from uint16_t to uint32_t would be half read.
  static_assert(source_fits<E, T>(), "tag source does not match its encoding");
  return p;
}

// The source and encoding columns of a row that reads `expr` (an lvalue
// reached from SwTagSources s).
#define QELVO_SRC(expr, enc)                                                              \
  [](const SwTagSources& s, uint32_t) -> const void* {                                    \
    return checked<SwTagEncoding::enc>(&s.expr);                                          \
  }, SwTagEncoding::enc
// Stands in for the reader and the encoding of a tag without a source. The reader is a null
// function pointer, so code that walks the table must test it before the call. The encoding marks
// the row's preset as the value to keep; swtag_encode does not know the preset and would return 0.
#define QELVO_NEVER_FILLED nullptr, SwTagEncoding::kPreset
// Also has no reader, but here the value is a real 0 and not the preset. The two kinds of row
// differ in nothing but the encoding, so a null reader alone does not say which of them a row is.
#define QELVO_ZERO nullptr, SwTagEncoding::kZero

// Writes one whole row, including its trailing comma, which is why the rows below have no
// separators. src is one macro argument that expands to two initialisers, the reader and the
// encoding, so it must be used directly here; handing it on to a further macro would split it at
// its comma. The last two values are fixed: these tags are unsigned, and their readers ignore the
// argument, so it is 0. A signed tag needs the pass macro, which takes the flag as a parameter.
#define QELVO_TAG(name, src, preset, lo, hi) {name, src, static_cast<uint32_t>(preset), lo, hi, false, 0},

// The largest signed 32-bit value, used as the upper bound of tags with no tighter limit. It
// bounds the encoded value, so for a kMilliF tag it is in thousandths: 2147483647 stands for a
// ratio of about 2147483.6.
constexpr int64_t kMax = 2147483647;

// The register tags of one pass: suffix, field of the pass record, preset,
// range, signedness. RENDER_GAUSS has no field and is always 0.
#define QELVO_PASS_TAGS(P, F, Z)                                      \
  F(P, "BM_FOCUS", bm_focus, 0, 0, 255, false)                        \
  F(P, "BM_GAIN_BG", bm_gain_bg, 32, 0, 255, false)                   \
  F(P, "BM_GAIN_FG", bm_gain_fg, 32, 0, 255, false)                   \
  F(P, "BM_CLEAR_RANGE", bm_clear_range, 0, 0, 255, false)            \
  F(P, "BM_EN", bm_en, 0, 0, 1, false)                                \
  F(P, "BM_SINGLE_SIDE", bm_single_side, 0, 0, 1, false)              \
  F(P, "BM_MAX_BLUR_BG", bm_max_blur_bg, 255, 0, 255, false)          \
  F(P, "BM_MAX_BLUR_FG", bm_max_blur_fg, 255, 0, 255, false)          \
  F(P, "CLEAR_IN_LPF_EN", clear_in_lpf_en, 1, 0, 1, false)            \
  F(P, "CLEAR_IN_LPF_SEL", clear_in_lpf_sel, 0, 0, 4, false)          \
  F(P, "CLEAR_IN_LPF_STR0_EN", clear_in_lpf_str0_en, 1, 0, 1, false)  \
  F(P, "RENDER_EN", render_en, 1, 0, 1, false)                        \
  F(P, "PLT_D_MIN", plt_d_min, 8, 0, 255, false)                      \
  F(P, "PLT_D_BIT", plt_d_bit, 3, 0, 7, false)                        \
  F(P, "PLT_S_MIN", plt_s_min, 255, 0, 255, false)                    \
  F(P, "PLT_S_BIT", plt_s_bit, 7, 0, 7, false)                        \
  F(P, "PLT_R_LV", plt_r_lv, 16, 0, 32, false)                        \
  F(P, "PLT_R_OFST", plt_r_ofst, 0, -18, 18, true)                    \
  F(P, "DITHER_EN", dither_en, 1, 0, 1, false)                        \
  F(P, "DITHER_Y", dither_y, 2, 0, 6, false)                          \
  F(P, "DITHER_C", dither_c, 0, 0, 6, false)                          \
  Z(P, "RENDER_GAUSS", 0, 0, 1)                                       \
  F(P, "BLEND_UP_LPF_EN", blend_up_lpf_en, 0, 0, 1, false)            \
  F(P, "BLEND_UP_LPF_SEL", blend_up_lpf_sel, 2, 0, 4, false)          \
  F(P, "BLEND_UP_LPF_STR0_EN", blend_up_lpf_str0_en, 0, 0, 1, false)  \
  F(P, "BOOST_Y_C_GAIN", boost_y_c_gain, 0, 0, 15, false)             \
  F(P, "STR_LUT_SLOPE0", str_lut_slope, 16, 0, 4080, false)           \
  F(P, "STR_LUT_X0", str_lut_x[0], 4, 0, 255, false)                  \
  F(P, "STR_LUT_X1", str_lut_x[1], 144, 0, 255, false)                \
  F(P, "STR_LUT_Y0", str_lut_y[0], 0, 0, 144, false)                  \
  F(P, "STR_LUT_Y1", str_lut_y[1], 144, 0, 144, false)                \
  F(P, "KER_NORM_LUT_X0", ker_norm_lut_x[0], 0, 0, 18, false)         \
  F(P, "KER_NORM_LUT_X1", ker_norm_lut_x[1], 9, 0, 18, false)         \
  F(P, "KER_NORM_LUT_Y0", ker_norm_lut_y[0], 15, 0, 15, false)        \
  F(P, "KER_NORM_LUT_Y1", ker_norm_lut_y[1], 1, 0, 15, false)         \
  F(P, "KER_NORM_LUT_SLOPE0", ker_norm_lut_slope, -24, -240, 0, true) \
  F(P, "BLEND_UP_LUT_X0", blend_up_lut_x[0], 48, 0, 255, false)       \
  F(P, "BLEND_UP_LUT_X1", blend_up_lut_x[1], 80, 0, 255, false)       \
  F(P, "BLEND_UP_LUT_Y0", blend_up_lut_y[0], 0, 0, 64, false)         \
  F(P, "BLEND_UP_LUT_Y1", blend_up_lut_y[1], 64, 0, 64, false)        \
  F(P, "BLEND_UP_EN", blend_up_en, 1, 0, 1, false)                    \
  F(P, "BLEND_CHROMA_LUT_X0", blend_chroma_lut_x[0], 40, 0, 255, false) \
  F(P, "BLEND_CHROMA_LUT_X1", blend_chroma_lut_x[1], 60, 0, 255, false) \
  F(P, "BLEND_CHROMA_LUT_Y0", blend_chroma_lut_y[0], 0, 0, 64, false)   \
  F(P, "BLEND_CHROMA_LUT_Y1", blend_chroma_lut_y[1], 64, 0, 64, false)  \
  F(P, "COLOR_PORTRAIT_EN", color_portrait_en, 0, 0, 1, false)          \
  F(P, "BLEND_UP_LUT_SLOPE0", blend_up_lut_slope, 32, 0, 1024, false)   \
  F(P, "BLEND_CHROMA_LUT_SLOPE0", blend_chroma_lut_slope, 51, 0, 1024, false) \
  F(P, "BLEND_HFG_LUT_X0", blend_hfg_lut_x[0], 0, 0, 255, false)        \
  F(P, "BLEND_HFG_LUT_X1", blend_hfg_lut_x[1], 5, 0, 255, false)        \
  F(P, "BLEND_HFG_LUT_Y0", blend_hfg_lut_y[0], 10, 0, 64, false)        \
  F(P, "BLEND_HFG_LUT_Y1", blend_hfg_lut_y[1], 24, 0, 64, false)        \
  F(P, "BLEND_HFG_LUT_SLOPE0", blend_hfg_lut_slope, 44, 0, 1024, false) \
  F(P, "ERODE_LUT_X0", erode_lut_x[0], 5, 0, 255, false)                \
  F(P, "ERODE_LUT_Y0", erode_lut_y[0], 1381, 0, 4095, false)            \
  F(P, "ERODE_LUT_X1", erode_lut_x[1], 15, 0, 255, false)               \
  F(P, "ERODE_LUT_X2", erode_lut_x[2], 30, 0, 255, false)               \
  F(P, "ERODE_LUT_X3", erode_lut_x[3], 45, 0, 255, false)               \
  F(P, "ERODE_LUT_X4", erode_lut_x[4], 64, 0, 255, false)               \
  F(P, "ERODE_LUT_Y1", erode_lut_y[1], 1521, 0, 4095, false)            \
  F(P, "ERODE_LUT_SLOPE0", erode_lut_slope[0], 224, -65520, 65520, true)  \
  F(P, "ERODE_LUT_Y2", erode_lut_y[2], 1795, 0, 4095, false)              \
  F(P, "ERODE_LUT_SLOPE1", erode_lut_slope[1], 292, -65520, 65520, true)  \
  F(P, "ERODE_LUT_Y3", erode_lut_y[3], 2210, 0, 4095, false)              \
  F(P, "ERODE_LUT_SLOPE2", erode_lut_slope[2], 442, -65520, 65520, true)  \
  F(P, "ERODE_LUT_Y4", erode_lut_y[4], 4095, 0, 4095, false)              \
  F(P, "ERODE_LUT_SLOPE3", erode_lut_slope[3], 1587, -65520, 65520, true) \
  F(P, "BLUR_ERODE_TAP", blur_erode_tap, 1, 0, 2, false)                  \
  F(P, "BLUR_DILATE_TAP", blur_dilate_tap, 0, 0, 2, false)                \
  F(P, "BLUR_DILATE_SHIFT", blur_dilate_shift, 0, 0, 4, false)            \
  F(P, "DILATE_LUT_X0", dilate_lut_x[0], 2, 0, 255, false)                \
  F(P, "DILATE_LUT_Y0", dilate_lut_y[0], 2555, 0, 4095, false)            \
  F(P, "DILATE_LUT_X1", dilate_lut_x[1], 8, 0, 255, false)                \
  F(P, "DILATE_LUT_X2", dilate_lut_x[2], 20, 0, 255, false)               \
  F(P, "DILATE_LUT_X3", dilate_lut_x[3], 44, 0, 255, false)               \
  F(P, "DILATE_LUT_X4", dilate_lut_x[4], 92, 0, 255, false)               \
  F(P, "DILATE_LUT_Y1", dilate_lut_y[1], 1595, 0, 4095, false)            \
  F(P, "DILATE_LUT_SLOPE0", dilate_lut_slope[0], -2560, -65520, 0, true)  \
  F(P, "DILATE_LUT_Y2", dilate_lut_y[2], 922, 0, 4095, false)             \
  F(P, "DILATE_LUT_SLOPE1", dilate_lut_slope[1], -897, -65520, 0, true)   \
  F(P, "DILATE_LUT_Y3", dilate_lut_y[3], 448, 0, 4095, false)             \
  F(P, "DILATE_LUT_SLOPE2", dilate_lut_slope[2], -316, -65520, 0, true)   \
  F(P, "DILATE_LUT_Y4", dilate_lut_y[4], 167, 0, 4095, false)             \
  F(P, "DILATE_LUT_SLOPE3", dilate_lut_slope[3], -93, -65520, 0, true)    \
  F(P, "BOOST_Y_R_GAIN", boost_y_r_gain, 0, 0, 15, false)                 \
  F(P, "BOOST_Y_G_GAIN", boost_y_g_gain, 0, 0, 15, false)                 \
  F(P, "BOOST_Y_B_GAIN", boost_y_b_gain, 0, 0, 15, false)                 \
  F(P, "BOOST_C_Y_GAIN", boost_c_y_gain, 0, 0, 15, false)                 \
  F(P, "BOOST_C_C_GAIN", boost_c_c_gain, 0, 0, 15, false)                 \
  F(P, "BOOST_C_R_GAIN", boost_c_r_gain, 4, 0, 15, false)                 \
  F(P, "BOOST_C_G_GAIN", boost_c_g_gain, 4, 0, 15, false)                 \
  F(P, "BOOST_C_B_GAIN", boost_c_b_gain, 4, 0, 15, false)                 \
  F(P, "DIS_LSB", dis_lsb, 0, 0, 1, false)                                \
  F(P, "JBF_LUT_S0", jbf_lut_s[0], 255, 1, 255, false)                    \
  F(P, "JBF_LUT_S1", jbf_lut_s[1], 225, 0, 255, false)                    \
  F(P, "JBF_LUT_S2", jbf_lut_s[2], 155, 0, 255, false)                    \
  F(P, "JBF_EN", jbf_en, 1, 0, 1, false)                                  \
  F(P, "JBF_TAP", jbf_tap, 1, 0, 2, false)                                \
  F(P, "JBF_C_GAIN", jbf_c_gain, 1, 0, 3, false)                          \
  F(P, "JBF_GUIDE_EN", jbf_guide, 1, 0, 1, false)                         \
  F(P, "JBF_LUT_R00", jbf_lut_r[0], 1023, 256, 1023, false)               \
  F(P, "JBF_LUT_R01", jbf_lut_r[1], 1023, 0, 1023, false)                 \
  F(P, "JBF_LUT_R02", jbf_lut_r[2], 1023, 0, 1023, false)                 \
  F(P, "JBF_LUT_R03", jbf_lut_r[3], 1023, 0, 1023, false)                 \
  F(P, "JBF_LUT_R04", jbf_lut_r[4], 1023, 0, 1023, false)                 \
  F(P, "JBF_LUT_R05", jbf_lut_r[5], 1023, 0, 1023, false)                 \
  F(P, "JBF_LUT_R06", jbf_lut_r[6], 1021, 0, 1023, false)                 \
  F(P, "JBF_LUT_R07", jbf_lut_r[7], 1015, 0, 1023, false)                 \
  F(P, "JBF_LUT_R08", jbf_lut_r[8], 990, 0, 1023, false)                  \
  F(P, "JBF_LUT_R09", jbf_lut_r[9], 898, 0, 1023, false)                  \
  F(P, "JBF_LUT_R10", jbf_lut_r[10], 606, 0, 1023, false)                 \
  F(P, "JBF_LUT_R11", jbf_lut_r[11], 126, 0, 1023, false)                 \
  F(P, "JBF_LUT_R12", jbf_lut_r[12], 0, 0, 1023, false)                   \
  F(P, "JBF_LUT_R13", jbf_lut_r[13], 0, 0, 1023, false)                   \
  F(P, "JBF_LUT_R14", jbf_lut_r[14], 0, 0, 1023, false)                   \
  F(P, "JBF_LUT_B0", jbf_lut_b[0], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B1", jbf_lut_b[1], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B2", jbf_lut_b[2], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B3", jbf_lut_b[3], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B4", jbf_lut_b[4], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B5", jbf_lut_b[5], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B6", jbf_lut_b[6], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B7", jbf_lut_b[7], 255, 0, 255, false)                    \
  F(P, "JBF_LUT_B8", jbf_lut_b[8], 255, 0, 255, false)                    \
  F(P, "HFG_EN", hfg_en, 0, 0, 1, false)                                  \
  F(P, "HFG_ALPHA_EN", hfg_alpha_en, 1, 0, 1, false)                      \
  F(P, "HFC_NOISE_STD", hfc_noise_std, 16, 0, 255, false)                 \
  F(P, "HFG_ROUGHNESS_RATIO", hfg_roughness_ratio, 96, 0, 128, false)     \
  F(P, "HFG_NOISE_SEED0", hfg_noise_seed0, 55552, 0, 65535, false)        \
  F(P, "HFG_NOISE_GSEED", hfg_noise_gseed, 0, 0, 65535, false)            \
  F(P, "HFG_NOISE_SEED2", hfg_noise_seed2, 46189, 0, 65535, false)        \
  F(P, "HFG_NOISE_SEED1", hfg_noise_seed1, 56905, 0, 65535, false)

// Joins adjacent string literals at compile time, with #P turning the pass number into text. Pass
// 1 with the suffix "BM_EN" gives "QEL_VO_result_F1_BOK_D1A_BM_EN". P must arrive as a plain
// digit, because # uses the argument as it is spelled.
#define QELVO_PASS_NAME(P, suffix) "QEL_VO_result_F" #P "_BOK_D1A_" suffix
// The F callback of QELVO_PASS_TAGS. P does double duty, as a digit in the name and as the index
// into core->bok_f, so a name and its record cannot drift apart. The cast is needed for the signed
// rows: KER_NORM_LUT_SLOPE0 has the preset -24, which is stored as 4294967272, and without the
// cast the braces would reject a negative constant for an unsigned member. The range stays in
// signed terms, -240 to 0, so the stored word must be read as signed before it is compared with
// it.
#define QELVO_PASS_FIELD(P, suffix, field, preset, lo, hi, sgn) \
  {QELVO_PASS_NAME(P, suffix), QELVO_SRC(core->bok_f[P].field, kWord), static_cast<uint32_t>(preset), lo, hi, sgn, 0},
// The Z callback, for a tag that has a place in the list but no field in the pass record. It still
// yields one row, which keeps the tags after it at their numbers. It takes no field and no sign,
// so the list entry is shorter than one for F.
#define QELVO_PASS_ZERO(P, suffix, preset, lo, hi) \
  {QELVO_PASS_NAME(P, suffix), QELVO_ZERO, static_cast<uint32_t>(preset), lo, hi, false, 0},

// Tags 0 to 469: everything but the tuning database.
const SwTagRow kOwnRows[] = {
    // Header: debug levels, frame-to-frame state, mode words.
    QELVO_TAG("QEL_VO_LOG_LEVEL", QELVO_SRC(core->adbParam.word[0], kWord), 0, 0, 255)
    QELVO_TAG("QEL_VO_DEBUG_LEVEL", QELVO_SRC(core->adbParam.word[1], kWord), 0, 0, 255)
    QELVO_TAG("QEL_VO_FOCUS_PRE", QELVO_SRC(core->focus_pre, kMilliD), 0, 0, 255000)
    QELVO_TAG("QEL_VO_FOCUS_RESET", QELVO_SRC(core->focus_reset, kU8), 1, 0, 1)
    QELVO_TAG("QEL_VO_ZOOM_RATIO_PRE", QELVO_SRC(core->zoom_ratio_pre.app, kMilliF), 1000, 0, kMax)
    QELVO_TAG("QEL_VO_ALG_TUNING", QELVO_SRC(core->adbParam.word[72], kWord), 0, 0, 1)
    QELVO_TAG("QEL_VO_F1_BM_EN", QELVO_SRC(core->adbParam.word[73], kWord), 0, 0, 1)
    QELVO_TAG("QEL_VO_F2_BM_EN", QELVO_SRC(core->adbParam.word[74], kWord), 0, 0, 1)
    QELVO_TAG("QEL_VO_DOF_MAPPING_MODE", QELVO_SRC(core->adbParam.word[75], kWord), 1, 0, 1)
    QELVO_TAG("QEL_VO_DIS_LSB", QELVO_SRC(core->adbParam.word[76], kWord), 0, 0, 1)
    // Working size.
    QELVO_TAG("QEL_VO_init_width", QELVO_SRC(core->width, kWord), 0, 0, kMax)
    QELVO_TAG("QEL_VO_init_height", QELVO_SRC(core->height, kWord), 0, 0, kMax)
    // Frame input.
    QELVO_TAG("QEL_VO_proc_action", QELVO_SRC(proc->action, kWord), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_frameId", QELVO_SRC(proc->frameId, kWord), 1, 0, kMax)
    QELVO_TAG("QEL_VO_proc_dof", QELVO_SRC(proc->dof, kWord), 50, 0, kMax)
    QELVO_TAG("QEL_VO_proc_boost", QELVO_SRC(proc->boost, kWord), 50, 0, kMax)
    QELVO_TAG("QEL_VO_proc_kernelID", QELVO_SRC(proc->kernelID, kWord), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_zoomRatio", QELVO_SRC(proc->zoomRatio, kMilliF), 1000, 0, kMax)
    QELVO_TAG("QEL_VO_proc_pixel_array_width", QELVO_SRC(proc->sensorCrop.pixel_array_width, kU16), 4032, 0, kMax)
    QELVO_TAG("QEL_VO_proc_pixel_array_height", QELVO_SRC(proc->sensorCrop.pixel_array_height, kU16), 3024, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_offset_x0", QELVO_SRC(proc->sensorCrop.sensor_offset_x0, kU16), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_offset_y0", QELVO_SRC(proc->sensorCrop.sensor_offset_y0, kU16), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_size_w0", QELVO_SRC(proc->sensorCrop.sensor_size_w0, kU16), 4032, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_size_h0", QELVO_SRC(proc->sensorCrop.sensor_size_h0, kU16), 3024, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_scale_w", QELVO_SRC(proc->sensorCrop.sensor_scale_w, kU16), 4032, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_scale_h", QELVO_SRC(proc->sensorCrop.sensor_scale_h, kU16), 3024, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_offset_x1", QELVO_SRC(proc->sensorCrop.sensor_offset_x1, kU16), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_offset_y1", QELVO_SRC(proc->sensorCrop.sensor_offset_y1, kU16), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_size_w1", QELVO_SRC(proc->sensorCrop.sensor_size_w1, kU16), 4032, 0, kMax)
    QELVO_TAG("QEL_VO_proc_sensor_size_h1", QELVO_SRC(proc->sensorCrop.sensor_size_h1, kU16), 3024, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_in_width", QELVO_SRC(proc->yuvoR1Crop.in_width, kU16), 4032, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_in_height", QELVO_SRC(proc->yuvoR1Crop.in_height, kU16), 3024, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_offset_x", QELVO_SRC(proc->yuvoR1Crop.offset_x, kU16), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_offset_y", QELVO_SRC(proc->yuvoR1Crop.offset_y, kU16), 0, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_usage_width", QELVO_SRC(proc->yuvoR1Crop.usage_width, kU16), 4032, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_usage_height", QELVO_SRC(proc->yuvoR1Crop.usage_height, kU16), 3024, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_out_width", QELVO_SRC(proc->yuvoR1Crop.out_width, kU16), 1920, 0, kMax)
    QELVO_TAG("QEL_VO_proc_yuvor1_out_height", QELVO_SRC(proc->yuvoR1Crop.out_height, kU16), 1080, 0, kMax)
    QELVO_TAG("QEL_VO_proc_focus_frameId", QELVO_SRC(proc->bokFocusIn.frameId, kWord), 1, 0, kMax)
    QELVO_TAG("QEL_VO_proc_focus_box0_x", QELVO_SRC(proc->bokFocusIn.box0[0], kWord), 0, 0, 65536)
    QELVO_TAG("QEL_VO_proc_focus_box0_y", QELVO_SRC(proc->bokFocusIn.box0[1], kWord), 0, 0, 65536)
    QELVO_TAG("QEL_VO_proc_focus_box1_x", QELVO_SRC(proc->bokFocusIn.box1[0], kWord), 0, 0, 65536)
    QELVO_TAG("QEL_VO_proc_focus_box1_y", QELVO_SRC(proc->bokFocusIn.box1[1], kWord), 0, 0, 65536)
    QELVO_TAG("QEL_VO_proc_focus_conf", QELVO_SRC(proc->bokFocusIn.conf, kWord), 100, 0, kMax)
    // Refocus request: never read, the presets stand.
    QELVO_TAG("QEL_VO_refocus_isKeyFrame", QELVO_NEVER_FILLED, 1, 0, kMax)
    QELVO_TAG("QEL_VO_refocus_frameId", QELVO_NEVER_FILLED, 1, 0, kMax)
    QELVO_TAG("QEL_VO_refocus_dof", QELVO_NEVER_FILLED, 50, 0, kMax)
    QELVO_TAG("QEL_VO_refocus_focus_frameId", QELVO_NEVER_FILLED, 1, 0, kMax)
    QELVO_TAG("QEL_VO_refocus_focus_box0_x", QELVO_NEVER_FILLED, 0, 0, 65536)
    QELVO_TAG("QEL_VO_refocus_focus_box0_y", QELVO_NEVER_FILLED, 0, 0, 65536)
    QELVO_TAG("QEL_VO_refocus_focus_box1_x", QELVO_NEVER_FILLED, 0, 0, 65536)
    QELVO_TAG("QEL_VO_refocus_focus_box1_y", QELVO_NEVER_FILLED, 0, 0, 65536)
    QELVO_TAG("QEL_VO_refocus_focus_conf", QELVO_NEVER_FILLED, 100, 0, kMax)
    QELVO_TAG("QEL_VO_refocus_bm_clear_range", QELVO_NEVER_FILLED, 20, 0, 255)
    QELVO_TAG("QEL_VO_refocus_bm_en", QELVO_NEVER_FILLED, 0, 0, 1)
    QELVO_TAG("QEL_VO_refocus_bm_focus", QELVO_NEVER_FILLED, 0, 0, 255)
    QELVO_TAG("QEL_VO_refocus_bm_gain_bg", QELVO_NEVER_FILLED, 0, 0, 255)
    QELVO_TAG("QEL_VO_refocus_bm_gain_fg", QELVO_NEVER_FILLED, 0, 0, 255)
    QELVO_TAG("QEL_VO_refocus_bm_max_blur_bg", QELVO_NEVER_FILLED, 0, 0, 255)
    QELVO_TAG("QEL_VO_refocus_bm_max_blur_fg", QELVO_NEVER_FILLED, 0, 0, 255)
    QELVO_TAG("QEL_VO_refocus_bm_single_side", QELVO_NEVER_FILLED, 0, 0, 1)
    // Result blur-map parameters, in alphabetical order of the field names.
    QELVO_TAG("QEL_VO_result_bm_clear_range", QELVO_SRC(result->bokparams.bm_clear_range, kWord), 0, 0, 255)
    QELVO_TAG("QEL_VO_result_bm_en", QELVO_SRC(result->bokparams.bm_en, kWord), 0, 0, 1)
    QELVO_TAG("QEL_VO_result_bm_focus", QELVO_SRC(result->bokparams.bm_focus, kWord), 0, 0, 255)
    QELVO_TAG("QEL_VO_result_bm_gain_bg", QELVO_SRC(result->bokparams.bm_gain_bg, kWord), 0, 0, 255)
    QELVO_TAG("QEL_VO_result_bm_gain_fg", QELVO_SRC(result->bokparams.bm_gain_fg, kWord), 0, 0, 255)
    QELVO_TAG("QEL_VO_result_bm_max_blur_bg", QELVO_SRC(result->bokparams.bm_max_blur_bg, kWord), 255, 0, 255)
    QELVO_TAG("QEL_VO_result_bm_max_blur_fg", QELVO_SRC(result->bokparams.bm_max_blur_fg, kWord), 255, 0, 255)
    QELVO_TAG("QEL_VO_result_bm_single_side", QELVO_SRC(result->bokparams.bm_single_side, kWord), 0, 0, 1)
    // The frame's zoom ratios (the instance's, not the result record's).
    QELVO_TAG("QEL_VO_result_zoom_ratio_app", QELVO_SRC(core->zoom_ratio.app, kMilliF), 1000, 1, kMax)
    QELVO_TAG("QEL_VO_result_zoom_ratio_sensor", QELVO_SRC(core->zoom_ratio.sensor, kMilliF), 1000, 1, kMax)
    QELVO_TAG("QEL_VO_result_zoom_ratio_p1", QELVO_SRC(core->zoom_ratio.p1, kMilliF), 1000, 1, kMax)
    QELVO_TAG("QEL_VO_result_zoom_ratio_p2", QELVO_SRC(core->zoom_ratio.p2, kMilliF), 1000, 1, kMax)
    QELVO_TAG("QEL_VO_result_isKeyFrame", QELVO_SRC(result->isKeyFrame, kWord), 1, 0, kMax)
    // Register fields of F0, F1 and F2.
    QELVO_PASS_TAGS(0, QELVO_PASS_FIELD, QELVO_PASS_ZERO)
    QELVO_PASS_TAGS(1, QELVO_PASS_FIELD, QELVO_PASS_ZERO)
    QELVO_PASS_TAGS(2, QELVO_PASS_FIELD, QELVO_PASS_ZERO)
};
// The array takes its length from the rows written, so this catches a row added or lost anywhere
// above. The copy loop in build_table relies on it: with fewer rows it would read past the end of
// the array. It checks the count alone, and two swapped rows would go unnoticed.
static_assert(std::size(kOwnRows) == kSwTagTuningBase, "tags 0 to 469");
// Pins the start of the pass block. With 470 own rows and 396 pass rows, the passes begin at tag
// 74, so F0 takes 74 to 205, F1 206 to 337 and F2 338 to 469. A tag put in the shared list adds
// three rows, not one.
static_assert(kSwTagPassBase + 3 * kSwTagPassTags == kSwTagTuningBase, "three passes of 132 tags");
// Makes the two loops of build_table fill the table exactly, with no slot left blank and no write
// past the end. With the 310 tuning words the last tag is 779.
static_assert(kSwTagTuningBase + kTuningWordCount == kSwTagCount, "the tuning database closes the block");

#undef QELVO_PASS_ZERO
#undef QELVO_PASS_FIELD
#undef QELVO_PASS_NAME
#undef QELVO_PASS_TAGS
#undef QELVO_TAG
#undef QELVO_ZERO
#undef QELVO_NEVER_FILLED
#undef QELVO_SRC

// Tuning word `arg` of the instance's database; none before a database is
// latched.
const void* tuning_word_source(const SwTagSources& s, uint32_t arg) {
  // A null result means there is no value yet, and it must not reach swtag_encode, which would
  // copy from it. The database pointer is read on each call, so one set table works before and
  // after a database is in place. This reader does not pass through checked, so nothing here
  // verifies that an element of tuningDB has the four bytes that kWord reads; a change of its type
  // has to be matched by hand. Of the sources, only core is used.
  return s.core->tuningDB != nullptr ? s.core->tuningDB + arg : nullptr;
}

// Joins the two groups of rows into one array in which the index is the tag number. The static
// assertions above guarantee that the two loops together write each slot once, so no blank row
// from the initial zeroing survives. The rows keep pointers to the names and do not copy the text,
// which is fine because the names are string literals and live as long as the program.
SwTagTable build_table() {
  SwTagTable t{};
  // The own rows already stand in tag order, so the index carries over unchanged.
  for (uint32_t i = 0; i < kSwTagTuningBase; ++i) t[i] = kOwnRows[i];
  // The tuning rows are derived from kTuningTable and not written out again, so a new range or
  // preset there shows up here without an edit in this table.
  for (uint32_t w = 0; w < kTuningWordCount; ++w) {
    const TuningWordInfo& info = kTuningTable[w];
    // All tuning tags share one reader and differ in the argument, which is the word number and
    // not the tag number. Word 14, "QEL_VO_FOCUS_MIN_VAL", becomes tag 484 with preset 80, range 0
    // to 255 and argument 14, and its reader returns tuningDB + 14. Passing the tag number instead
    // would read 470 words too far.
    t[kSwTagTuningBase + w] =
        SwTagRow{info.name, &tuning_word_source, SwTagEncoding::kWord, info.preset, info.lo, info.hi, info.is_signed, w};
  }
  return t;
}

}  // namespace

// Gives out the one shared table by reference, so callers can keep pointers to its rows. It holds
// no values, just the means to reach them, and therefore serves any number of instances.
const SwTagTable& swtag_table() {
  // Built on the first call and reused afterwards. The language makes this initialisation run once
  // even when several threads arrive together, so no start-up call or lock is needed.
  static const SwTagTable table = build_table();
  return table;
}

// Reads as many bytes as the encoding names: four for kWord and kMilliF, two for kU16, one for kU8
// and eight for kMilliD. For these five the source must not be null and must point to a live value
// of that type; kZero and kPreset leave it untouched. The row's range is not a parameter, so the
// result is not clamped to it. The copies go through memcpy, which puts no alignment demand on an
// untyped pointer and breaks no aliasing rule.
uint32_t swtag_encode(SwTagEncoding encoding, const void* source) {
  switch (encoding) {
    // The bits are kept as they are, so a signed field comes out as its two's complement pattern:
    // -18 becomes 4294967278. The result alone does not show this; the signed flag in the row
    // does.
    case SwTagEncoding::kWord: {
      uint32_t v;
      std::memcpy(&v, source, sizeof v);
      return v;
    }
    // Widened with zeros, so the result lies between 0 and 65535. Copying straight into a uint32_t
    // would take in two bytes of whatever follows the field.
    case SwTagEncoding::kU16: {
      uint16_t v;
      std::memcpy(&v, source, sizeof v);
      return v;
    }
    // Widened in the same way, to 0 to 255. For a flag such as focus_reset the byte is passed on
    // as it is, not reduced to 0 or 1.
    case SwTagEncoding::kU8: {
      uint8_t v;
      std::memcpy(&v, source, sizeof v);
      return v;
    }
    case SwTagEncoding::kMilliF: {
      float v;
      std::memcpy(&v, source, sizeof v);
      // Keeping the product in a float matters, because sat_u32 takes a double and cuts off the
      // fraction. The float nearest to 0.7 is slightly below it, and its exact product is about
      // 699.99999. Rounded to single precision this is 700, which gives 700; multiplied in double
      // it would stay below 700 and give 699.
      const float product = v * 1000.0f;  // single-precision product
      return sat_u32(product);
    }
    case SwTagEncoding::kMilliD: {
      double v;
      std::memcpy(&v, source, sizeof v);
      // Here the product is formed in double, as the field is, and the fraction is dropped, not
      // rounded: 12.5 gives 12500 and 0.0015 gives 1. sat_u32 handles the ends, so NaN and
      // negative values give 0 and anything from 4294967.295 upwards gives 4294967295, where a
      // plain cast would be undefined.
      return sat_u32(v * 1000.0);
    }
    case SwTagEncoding::kZero:
    // Both source-less encodings are listed by name and there is no default, so a compiler that
    // warns about unhandled enumerators can point here when an encoding is added.
    case SwTagEncoding::kPreset:
      break;
  }
  // For kZero this is the tag's value. For kPreset it is merely a filler, so code that wants the
  // preset has to take it from the row and not from this call.
  return 0;
}

}  // namespace qelvo
