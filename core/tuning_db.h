// The tuning database: 310 consecutive 32-bit words that arrive with every
// frame. One table holds each word's name, range, preset and signedness; the
// settings dump, the debug-tag checks and the preset database all read it.
#ifndef QELVO_TUNING_DB_H
#define QELVO_TUNING_DB_H

#include <cstdint>

namespace qelvo {

constexpr uint32_t kTuningWordCount = 310;

struct TuningWordInfo {
  const char* name;
  int64_t lo;      // closed range checked by the debug-tag writer
  int64_t hi;
  uint32_t preset; // bit pattern of the preset value
  bool is_signed;  // printed and range-checked as a signed word
};

extern const TuningWordInfo kTuningTable[kTuningWordCount];

// A complete database holding every word's preset (1240 bytes), the preset
// column of kTuningTable.
extern const uint32_t (&kTuningPresets)[kTuningWordCount];

// Word index of a tuning word given its full name, or -1.
int32_t tuning_word_index(const char* name);

enum TuningWord : uint32_t {
  TUN_FOCUS_ROI_PERCENT = 0,
  TUN_FOCUS_ROI_ABS_SIZE = 1,
  TUN_FOCUS_ROI_HIST_EN = 2,
  TUN_FOCUS_ROI_HIST_RATIO = 3,
  TUN_FOCUS_MIN_CONF = 4,
  TUN_FOCUS_MEDIAN_FILTER_SIZE = 5,
  TUN_FOCUS_IIR_EN = 6,
  TUN_FOCUS_IIR_MODE = 7,
  TUN_FOCUS_IIR_FRAME_MIN = 8,
  TUN_FOCUS_IIR_FRAME = 9,
  TUN_FOCUS_IIR_DIFF_TH_PERCENT = 10,
  TUN_FOCUS_IIR_BASE = 11,
  TUN_FOCUS_TRANS_TIME = 12,
  TUN_FOCUS_DELAY_TIME = 13,
  TUN_FOCUS_MIN_VAL = 14,
  TUN_FOCUS_MAX_VAL = 15,
  TUN_ZOOM_INTERP_F0_EN = 16,
  TUN_ZOOM_INTERP_F1_EN = 17,
  TUN_ZOOM_RATIO_L = 18,
  TUN_ZOOM_RATIO_U = 19,
  TUN_ZOOM_BOOST_ALPHA_F0 = 20,
  TUN_ZOOM_BOOST_ALPHA_F1 = 21,
  TUN_DOF_MAX_BLUR_VALUE_BG_L = 22,
  TUN_DOF_MAX_BLUR_GAIN_BG_L = 23,
  TUN_DOF_MAX_BLUR_VALUE_FG_L = 24,
  TUN_DOF_MAX_BLUR_GAIN_FG_L = 25,
  TUN_DOF_BLUR_GAIN_FG_X0_L = 26,
  TUN_DOF_BLUR_GAIN_FG_Y0_L = 27,
  TUN_DOF_BLUR_GAIN_FG_X1_L = 28,
  TUN_DOF_BLUR_GAIN_FG_Y1_L = 29,
  TUN_DOF_BLUR_GAIN_BG_X0_L = 30,
  TUN_DOF_BLUR_GAIN_BG_Y0_L = 31,
  TUN_DOF_BLUR_GAIN_BG_X1_L = 32,
  TUN_DOF_BLUR_GAIN_BG_Y1_L = 33,
  TUN_DOF_CLEAR_RANGE_X0_L = 34,
  TUN_DOF_CLEAR_RANGE_Y0_L = 35,
  TUN_DOF_CLEAR_RANGE_X1_L = 36,
  TUN_DOF_CLEAR_RANGE_Y1_L = 37,
  TUN_DOF_MAX_BLUR_VALUE_BG_U = 38,
  TUN_DOF_MAX_BLUR_GAIN_BG_U = 39,
  TUN_DOF_MAX_BLUR_VALUE_FG_U = 40,
  TUN_DOF_MAX_BLUR_GAIN_FG_U = 41,
  TUN_DOF_BLUR_GAIN_FG_X0_U = 42,
  TUN_DOF_BLUR_GAIN_FG_Y0_U = 43,
  TUN_DOF_BLUR_GAIN_FG_X1_U = 44,
  TUN_DOF_BLUR_GAIN_FG_Y1_U = 45,
  TUN_DOF_BLUR_GAIN_BG_X0_U = 46,
  TUN_DOF_BLUR_GAIN_BG_Y0_U = 47,
  TUN_DOF_BLUR_GAIN_BG_X1_U = 48,
  TUN_DOF_BLUR_GAIN_BG_Y1_U = 49,
  TUN_DOF_CLEAR_RANGE_X0_U = 50,
  TUN_DOF_CLEAR_RANGE_Y0_U = 51,
  TUN_DOF_CLEAR_RANGE_X1_U = 52,
  TUN_DOF_CLEAR_RANGE_Y1_U = 53,
  TUN_F0_JBF_EN = 54,
  TUN_F0_JBF_TAP = 55,
  TUN_F0_JBF_C_GAIN = 56,
  TUN_F0_JBF_SIGMA_S = 57,
  TUN_F0_JBF_SIGMA_R = 58,
  TUN_F0_JBF_SIGMA_B = 59,
  TUN_F0_JBF_WEI_B_EN = 60,
  TUN_F0_JBF_WEI_B_BASE = 61,
  TUN_F0_BLUR_DILATE_TAP = 62,
  TUN_F0_BLUR_DILATE_SIGMA = 63,
  TUN_F0_BLUR_ERODE_TAP = 64,
  TUN_F0_BLUR_ERODE_SIGMA = 65,
  TUN_F0_BLUR_ERODE_MAX = 66,
  TUN_F0_CLEAR_IN_LPF_EN = 67,
  TUN_F0_CLEAR_IN_LPF_SEL = 68,
  TUN_F0_RENDER_EN = 69,
  TUN_F0_BOOST_SIGMOID_SLOPE_L = 70,
  TUN_F0_BOOST_SIGMOID_SLOPE_U = 71,
  TUN_F0_BOOST_SIGMOID_CENTER = 72,
  TUN_F0_BOOST_LUT_MAX = 73,
  TUN_F0_BOOST_RB_SIGMOID_SLOPE_L = 74,
  TUN_F0_BOOST_RB_SIGMOID_SLOPE_U = 75,
  TUN_F0_BOOST_RB_SIGMOID_CENTER = 76,
  TUN_F0_BOOST_RB_LUT_MAX = 77,
  TUN_F0_BOOST_G_SIGMOID_SLOPE_L = 78,
  TUN_F0_BOOST_G_SIGMOID_SLOPE_U = 79,
  TUN_F0_BOOST_G_SIGMOID_CENTER = 80,
  TUN_F0_BOOST_G_LUT_MAX = 81,
  TUN_F0_BOOST_Y_C_GAIN = 82,
  TUN_F0_BOOST_Y_R_GAIN = 83,
  TUN_F0_BOOST_Y_G_GAIN = 84,
  TUN_F0_BOOST_Y_B_GAIN = 85,
  TUN_F0_BOOST_C_Y_GAIN = 86,
  TUN_F0_BOOST_C_C_GAIN = 87,
  TUN_F0_BOOST_C_R_GAIN = 88,
  TUN_F0_BOOST_C_G_GAIN = 89,
  TUN_F0_BOOST_C_B_GAIN = 90,
  TUN_F0_PLT_D_MIN = 91,
  TUN_F0_PLT_D_BIT = 92,
  TUN_F0_PLT_S_MIN = 93,
  TUN_F0_PLT_S_BIT = 94,
  TUN_F0_PLT_R_LV = 95,
  TUN_F0_PLT_R_OFST = 96,
  TUN_F0_BLEND_UP_LPF_EN = 97,
  TUN_F0_BLEND_UP_LPF_SEL = 98,
  TUN_F0_BLEND_UP_LUT_X0 = 99,
  TUN_F0_BLEND_UP_LUT_X1 = 100,
  TUN_F0_BLEND_UP_LUT_Y0 = 101,
  TUN_F0_BLEND_UP_LUT_Y1 = 102,
  TUN_F0_HFG_EN = 103,
  TUN_F0_BLEND_HFG_LUT_X0 = 104,
  TUN_F0_BLEND_HFG_LUT_X1 = 105,
  TUN_F0_BLEND_HFG_LUT_Y0 = 106,
  TUN_F0_BLEND_HFG_LUT_Y1 = 107,
  TUN_F0_HFG_ALPHA_EN = 108,
  TUN_F0_HFC_NOISE_STD = 109,
  TUN_F0_HFG_ROUGHNESS_RATIO = 110,
  TUN_F0_HFG_NOISE_SEED0 = 111,
  TUN_F0_HFG_NOISE_GSEED = 112,
  TUN_F0_HFG_NOISE_SEED2 = 113,
  TUN_F0_HFG_NOISE_SEED1 = 114,
  TUN_F0_DITHER_EN = 115,
  TUN_F0_DITHER_Y = 116,
  TUN_F0_DITHER_C = 117,
  TUN_RSV00 = 246,
  TUN_RSV01 = 247,
  TUN_RSV02 = 248,
  TUN_RSV03 = 249,
  TUN_RSV04 = 250,
  TUN_RSV05 = 251,
  TUN_RSV06 = 252,
  TUN_RSV07 = 253,
  TUN_RSV08 = 254,
  TUN_RSV09 = 255,
  TUN_RSV10 = 256,
  TUN_RSV11 = 257,
  TUN_RSV12 = 258,
  TUN_RSV13 = 259,
  TUN_RSV14 = 260,
  TUN_RSV15 = 261,
  TUN_RSV16 = 262,
  TUN_RSV17 = 263,
  TUN_RSV18 = 264,
  TUN_RSV19 = 265,
  TUN_RSV20 = 266,
  TUN_RSV21 = 267,
  TUN_RSV22 = 268,
  TUN_RSV23 = 269,
  TUN_RSV24 = 270,
  TUN_RSV25 = 271,
  TUN_RSV26 = 272,
  TUN_RSV27 = 273,
  TUN_RSV28 = 274,
  TUN_RSV29 = 275,
  TUN_RSV30 = 276,
  TUN_RSV31 = 277,
  TUN_RSV32 = 278,
  TUN_RSV33 = 279,
  TUN_RSV34 = 280,
  TUN_RSV35 = 281,
  TUN_RSV36 = 282,
  TUN_RSV37 = 283,
  TUN_RSV38 = 284,
  TUN_RSV39 = 285,
  TUN_RSV40 = 286,
  TUN_RSV41 = 287,
  TUN_RSV42 = 288,
  TUN_RSV43 = 289,
  TUN_RSV44 = 290,
  TUN_RSV45 = 291,
  TUN_RSV46 = 292,
  TUN_RSV47 = 293,
  TUN_RSV48 = 294,
  TUN_RSV49 = 295,
  TUN_RSV50 = 296,
  TUN_RSV51 = 297,
  TUN_RSV52 = 298,
  TUN_RSV53 = 299,
  TUN_RSV54 = 300,
  TUN_RSV55 = 301,
  TUN_RSV56 = 302,
  TUN_RSV57 = 303,
  TUN_RSV58 = 304,
  TUN_RSV59 = 305,
  TUN_RSV60 = 306,
  TUN_RSV61 = 307,
  TUN_RSV62 = 308,
  TUN_RSV63 = 309,
};

// The reserve words that have a role, under the name of what they do. Each is
// the same word index as its TUN_RSVnn name.
constexpr TuningWord TUN_ISZ_FOCUS_AT_MIN = TUN_RSV00;     // depth FOCUS_MIN_VAL maps to under in-sensor zoom
constexpr TuningWord TUN_ISZ_FOCUS_AT_MAX = TUN_RSV01;     // depth FOCUS_MAX_VAL maps to under in-sensor zoom
constexpr TuningWord TUN_ISZ_MAG_AT_MIN = TUN_RSV02;       // x 1000: in-sensor-zoom blur magnification at FOCUS_MIN_VAL
constexpr TuningWord TUN_ISZ_MAG_AT_MAX = TUN_RSV03;       // x 1000: in-sensor-zoom blur magnification at FOCUS_MAX_VAL
constexpr TuningWord TUN_ISZ_RAMP_FRAMES = TUN_RSV04;      // frames of the parameter ramp after an in-sensor-zoom switch
constexpr TuningWord TUN_DOF_NORM = TUN_RSV06;             // divisor of the application dof: global gain = dof / this
constexpr TuningWord TUN_GAIN_MODE = TUN_RSV07;            // kGainModeHalved: F0 gain 64, halved F1/F2 gains, zoom-blend slope
constexpr TuningWord TUN_INVERT_DEPTH = TUN_RSV08;         // non-zero: background and foreground swapped, histogram share inverted
constexpr TuningWord TUN_ISZ_BLUR_OFFSET = TUN_RSV09;      // blur offset of the in-sensor-zoom parameter conversion (halved)
constexpr TuningWord TUN_F0_BOOST_MAX_FOLLOW = TUN_RSV10;  // non-zero: the F0 boost maxima follow the focus depth
constexpr TuningWord TUN_F0_BOOST_MAX_NEAR = TUN_RSV11;    // focus depth at and below which the F0 maxima are as tuned
constexpr TuningWord TUN_F0_BOOST_MAX_FAR = TUN_RSV12;     // focus depth at and above which the F0 maxima are 1
constexpr TuningWord TUN_KERNEL0_GAIN = TUN_RSV13;         // x 1000: depth-of-field gain of kernelID 0
constexpr TuningWord TUN_KERNEL1_GAIN = TUN_RSV14;         // x 1000: depth-of-field gain of kernelID 1
constexpr TuningWord TUN_REFINE_EN = TUN_RSV15;            // non-zero: blur-map refinement on, and bm_en cleared
constexpr TuningWord TUN_FG_MARK_SIZE = TUN_RSV16;         // window size of the foreground-edge marking
constexpr TuningWord TUN_JBF_SIZE = TUN_RSV17;             // window size of the joint-bilateral inpainting
constexpr TuningWord TUN_JBF_SIGMA_R = TUN_RSV18;          // x 1000: range sigma of the joint-bilateral range table
constexpr TuningWord TUN_JBF_SIGMA_S = TUN_RSV19;          // x 1000: spatial sigma, only logged
constexpr TuningWord TUN_LPF_TAP = TUN_RSV20;              // low-pass tap count, only logged
constexpr TuningWord TUN_LPF_SEL_HOLD = TUN_RSV21;         // low-pass row (0..4) and the reload of the refinement hold count
constexpr TuningWord TUN_FOCUS_CHANGE_TH = TUN_RSV23;      // focus change below which the refinement holds
constexpr TuningWord TUN_FG_MASK_TH = TUN_RSV24;           // marked-pixel share (unscaled float) below which inpainting stops
constexpr TuningWord TUN_REFINE_ALPHA = TUN_RSV25;         // blend weight of the inpainted map in 1/64; 0 = refinement off

// The value of TUN_GAIN_MODE that selects the halved gains.
constexpr uint32_t kGainModeHalved = 4;

// Field j of a pass block: word 54 + 64 * pass + j.
enum PassField : uint32_t {
  PF_JBF_EN = 0,
  PF_JBF_TAP = 1,
  PF_JBF_C_GAIN = 2,
  PF_JBF_SIGMA_S = 3,
  PF_JBF_SIGMA_R = 4,
  PF_JBF_SIGMA_B = 5,
  PF_JBF_WEI_B_EN = 6,
  PF_JBF_WEI_B_BASE = 7,
  PF_BLUR_DILATE_TAP = 8,
  PF_BLUR_DILATE_SIGMA = 9,
  PF_BLUR_ERODE_TAP = 10,
  PF_BLUR_ERODE_SIGMA = 11,
  PF_BLUR_ERODE_MAX = 12,
  PF_CLEAR_IN_LPF_EN = 13,
  PF_CLEAR_IN_LPF_SEL = 14,
  PF_RENDER_EN = 15,
  PF_BOOST_SIGMOID_SLOPE_L = 16,
  PF_BOOST_SIGMOID_SLOPE_U = 17,
  PF_BOOST_SIGMOID_CENTER = 18,
  PF_BOOST_LUT_MAX = 19,
  PF_BOOST_RB_SIGMOID_SLOPE_L = 20,
  PF_BOOST_RB_SIGMOID_SLOPE_U = 21,
  PF_BOOST_RB_SIGMOID_CENTER = 22,
  PF_BOOST_RB_LUT_MAX = 23,
  PF_BOOST_G_SIGMOID_SLOPE_L = 24,
  PF_BOOST_G_SIGMOID_SLOPE_U = 25,
  PF_BOOST_G_SIGMOID_CENTER = 26,
  PF_BOOST_G_LUT_MAX = 27,
  PF_BOOST_Y_C_GAIN = 28,
  PF_BOOST_Y_R_GAIN = 29,
  PF_BOOST_Y_G_GAIN = 30,
  PF_BOOST_Y_B_GAIN = 31,
  PF_BOOST_C_Y_GAIN = 32,
  PF_BOOST_C_C_GAIN = 33,
  PF_BOOST_C_R_GAIN = 34,
  PF_BOOST_C_G_GAIN = 35,
  PF_BOOST_C_B_GAIN = 36,
  PF_PLT_D_MIN = 37,
  PF_PLT_D_BIT = 38,
  PF_PLT_S_MIN = 39,
  PF_PLT_S_BIT = 40,
  PF_PLT_R_LV = 41,
  PF_PLT_R_OFST = 42,
  PF_BLEND_UP_LPF_EN = 43,
  PF_BLEND_UP_LPF_SEL = 44,
  PF_BLEND_UP_LUT_X0 = 45,
  PF_BLEND_UP_LUT_X1 = 46,
  PF_BLEND_UP_LUT_Y0 = 47,
  PF_BLEND_UP_LUT_Y1 = 48,
  PF_HFG_EN = 49,
  PF_BLEND_HFG_LUT_X0 = 50,
  PF_BLEND_HFG_LUT_X1 = 51,
  PF_BLEND_HFG_LUT_Y0 = 52,
  PF_BLEND_HFG_LUT_Y1 = 53,
  PF_HFG_ALPHA_EN = 54,
  PF_HFC_NOISE_STD = 55,
  PF_HFG_ROUGHNESS_RATIO = 56,
  PF_HFG_NOISE_SEED0 = 57,
  PF_HFG_NOISE_GSEED = 58,
  PF_HFG_NOISE_SEED2 = 59,
  PF_HFG_NOISE_SEED1 = 60,
  PF_DITHER_EN = 61,
  PF_DITHER_Y = 62,
  PF_DITHER_C = 63,
};

constexpr uint32_t kPassBlockBase = 54;
constexpr uint32_t kPassBlockWords = 64;
constexpr uint32_t pass_word(uint32_t pass, PassField field) { return kPassBlockBase + kPassBlockWords * pass + field; }

}  // namespace qelvo

#endif
