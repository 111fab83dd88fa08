// The debug-parameter record: 116 unsigned 32-bit words (log and debug
// levels, previous-frame values, mode words and per-pass register settings).
// One table holds each word's name and default.
#ifndef QELVO_ADB_PARAM_H
#define QELVO_ADB_PARAM_H

#include <cstdint>

constexpr uint32_t kAdbParamWords = 116;

struct AdbParam {
  union {
    uint32_t word[kAdbParamWords];
    struct {
      uint32_t logLevel;    // word 0
      uint32_t debugLevel;  // word 1
    };
  };
};
static_assert(sizeof(AdbParam) == kAdbParamWords * 4, "AdbParam is 116 words");

namespace qelvo {

struct AdbParamInfo {
  const char* name;
  uint32_t default_value;
};

extern const AdbParamInfo kAdbParamTable[kAdbParamWords];

// Fills every word with its default.
void adb_param_set_defaults(AdbParam& p);

enum AdbWord : uint32_t {
  ADB_LOG_LEVEL = 0,
  ADB_DEBUG_LEVEL = 1,
  ADB_FOCUS_PRE = 2,
  ADB_FOCUS_RESET = 3,
  ADB_ZOOM_RATIO_PRE = 4,
  ADB_BM_GAIN_BG_PRE = 5,
  ADB_BM_GAIN_FG_PRE = 6,
  ADB_BM_CLEAR_RANGE_PRE = 7,
  ADB_BM_MAX_BLUR_BG_PRE = 8,
  ADB_BM_MAX_BLUR_FG_PRE = 9,
  ADB_ISZ_IIR_COUNT_PRE = 10,
  ADB_FOCUS_IIR_COUNT_PRE = 11,
  ADB_FOCUS_BANK_PRE00 = 12,
  ADB_ALG_TUNING = 72,
  ADB_DOF_MAPPING_MODE = 75,
  ADB_DIS_LSB = 76,
  ADB_F0_CLEAR_IN_LPF_STR0_EN = 77,
  ADB_F0_JBF_GUIDE_EN = 78,
  ADB_F0_BLUR_DILATE_SHIFT = 79,
  ADB_F0_STR_LUT_X0 = 80,
  ADB_F0_STR_LUT_X1 = 81,
  ADB_F0_STR_LUT_Y0 = 82,
  ADB_F0_STR_LUT_Y1 = 83,
  ADB_F0_KER_NORM_LUT_X0 = 84,
  ADB_F0_KER_NORM_LUT_X1 = 85,
  ADB_F0_KER_NORM_LUT_Y0 = 86,
  ADB_F0_KER_NORM_LUT_Y1 = 87,
  ADB_F0_BLEND_UP_EN = 88,
  ADB_F0_BLEND_UP_LPF_STR0_EN = 89,
};

// Field of a per-pass block: word 77 + 13 * pass + field.
enum AdbPassField : uint32_t {
  APF_CLEAR_IN_LPF_STR0_EN = 0,
  APF_JBF_GUIDE_EN = 1,
  APF_BLUR_DILATE_SHIFT = 2,
  APF_STR_LUT_X0 = 3,
  APF_STR_LUT_X1 = 4,
  APF_STR_LUT_Y0 = 5,
  APF_STR_LUT_Y1 = 6,
  APF_KER_NORM_LUT_X0 = 7,
  APF_KER_NORM_LUT_X1 = 8,
  APF_KER_NORM_LUT_Y0 = 9,
  APF_KER_NORM_LUT_Y1 = 10,
  APF_BLEND_UP_EN = 11,
  APF_BLEND_UP_LPF_STR0_EN = 12,
};

constexpr uint32_t adb_pass_word(uint32_t pass, AdbPassField field) { return 77 + 13 * pass + field; }

}  // namespace qelvo

#endif
