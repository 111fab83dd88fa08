#include "tuning_db.h"

#include <cstring>

namespace qelvo {

constexpr TuningWordInfo kTuningTable[kTuningWordCount] = {
    {"QEL_VO_FOCUS_ROI_PERCENT", 0, 2147483647, 0u, false},  // 0
    {"QEL_VO_FOCUS_ROI_ABS_SIZE", 0, 2147483647, 0u, false},  // 1
    {"QEL_VO_FOCUS_ROI_HIST_EN", 0, 3, 1u, false},  // 2
    {"QEL_VO_FOCUS_ROI_HIST_RATIO", 0, 100, 40u, false},  // 3
    {"QEL_VO_FOCUS_MIN_CONF", 0, 2147483647, 0u, false},  // 4
    {"QEL_VO_FOCUS_MEDIAN_FILTER_SIZE", 0, 60, 9u, false},  // 5
    {"QEL_VO_FOCUS_IIR_EN", 0, 1, 1u, false},  // 6
    {"QEL_VO_FOCUS_IIR_MODE", 0, 255, 0u, false},  // 7
    {"QEL_VO_FOCUS_IIR_FRAME_MIN", 0, 255, 2u, false},  // 8
    {"QEL_VO_FOCUS_IIR_FRAME", 0, 255, 4u, false},  // 9
    {"QEL_VO_FOCUS_IIR_DIFF_TH_PERCENT", 0, 2147483647, 0u, false},  // 10
    {"QEL_VO_FOCUS_IIR_BASE", 0, 2147483647, 0u, false},  // 11
    {"QEL_VO_FOCUS_TRANS_TIME", 0, 2147483647, 0u, false},  // 12
    {"QEL_VO_FOCUS_DELAY_TIME", 0, 2147483647, 0u, false},  // 13
    {"QEL_VO_FOCUS_MIN_VAL", 0, 255, 80u, false},  // 14
    {"QEL_VO_FOCUS_MAX_VAL", 0, 255, 164u, false},  // 15
    {"QEL_VO_ZOOM_INTERP_F0_EN", 0, 1, 1u, false},  // 16
    {"QEL_VO_ZOOM_INTERP_F1_EN", 0, 1, 1u, false},  // 17
    {"QEL_VO_ZOOM_RATIO_L", 0, 2147483647, 1000u, false},  // 18
    {"QEL_VO_ZOOM_RATIO_U", 0, 2147483647, 2000u, false},  // 19
    {"QEL_VO_ZOOM_BOOST_ALPHA_F0", 0, 1000, 1000u, false},  // 20
    {"QEL_VO_ZOOM_BOOST_ALPHA_F1", 0, 1000, 1000u, false},  // 21
    {"QEL_VO_DOF_MAX_BLUR_VALUE_BG_L", 0, 255, 255u, false},  // 22
    {"QEL_VO_DOF_MAX_BLUR_GAIN_BG_L", 0, 2147483647, 0u, false},  // 23
    {"QEL_VO_DOF_MAX_BLUR_VALUE_FG_L", 0, 255, 255u, false},  // 24
    {"QEL_VO_DOF_MAX_BLUR_GAIN_FG_L", 0, 2147483647, 0u, false},  // 25
    {"QEL_VO_DOF_BLUR_GAIN_FG_X0_L", 0, 255, 145u, false},  // 26
    {"QEL_VO_DOF_BLUR_GAIN_FG_Y0_L", 0, 65535, 90u, false},  // 27
    {"QEL_VO_DOF_BLUR_GAIN_FG_X1_L", 0, 255, 160u, false},  // 28
    {"QEL_VO_DOF_BLUR_GAIN_FG_Y1_L", 0, 65535, 100u, false},  // 29
    {"QEL_VO_DOF_BLUR_GAIN_BG_X0_L", 0, 255, 145u, false},  // 30
    {"QEL_VO_DOF_BLUR_GAIN_BG_Y0_L", 0, 65535, 200u, false},  // 31
    {"QEL_VO_DOF_BLUR_GAIN_BG_X1_L", 0, 255, 160u, false},  // 32
    {"QEL_VO_DOF_BLUR_GAIN_BG_Y1_L", 0, 65535, 270u, false},  // 33
    {"QEL_VO_DOF_CLEAR_RANGE_X0_L", 0, 255, 145u, false},  // 34
    {"QEL_VO_DOF_CLEAR_RANGE_Y0_L", 0, 255, 5u, false},  // 35
    {"QEL_VO_DOF_CLEAR_RANGE_X1_L", 0, 255, 160u, false},  // 36
    {"QEL_VO_DOF_CLEAR_RANGE_Y1_L", 0, 255, 0u, false},  // 37
    {"QEL_VO_DOF_MAX_BLUR_VALUE_BG_U", 0, 255, 255u, false},  // 38
    {"QEL_VO_DOF_MAX_BLUR_GAIN_BG_U", 0, 2147483647, 0u, false},  // 39
    {"QEL_VO_DOF_MAX_BLUR_VALUE_FG_U", 0, 255, 255u, false},  // 40
    {"QEL_VO_DOF_MAX_BLUR_GAIN_FG_U", 0, 2147483647, 0u, false},  // 41
    {"QEL_VO_DOF_BLUR_GAIN_FG_X0_U", 0, 255, 0u, false},  // 42
    {"QEL_VO_DOF_BLUR_GAIN_FG_Y0_U", 0, 65535, 128u, false},  // 43
    {"QEL_VO_DOF_BLUR_GAIN_FG_X1_U", 0, 255, 255u, false},  // 44
    {"QEL_VO_DOF_BLUR_GAIN_FG_Y1_U", 0, 65535, 128u, false},  // 45
    {"QEL_VO_DOF_BLUR_GAIN_BG_X0_U", 0, 255, 80u, false},  // 46
    {"QEL_VO_DOF_BLUR_GAIN_BG_Y0_U", 0, 65535, 140u, false},  // 47
    {"QEL_VO_DOF_BLUR_GAIN_BG_X1_U", 0, 255, 92u, false},  // 48
    {"QEL_VO_DOF_BLUR_GAIN_BG_Y1_U", 0, 65535, 128u, false},  // 49
    {"QEL_VO_DOF_CLEAR_RANGE_X0_U", 0, 255, 73u, false},  // 50
    {"QEL_VO_DOF_CLEAR_RANGE_Y0_U", 0, 255, 12u, false},  // 51
    {"QEL_VO_DOF_CLEAR_RANGE_X1_U", 0, 255, 93u, false},  // 52
    {"QEL_VO_DOF_CLEAR_RANGE_Y1_U", 0, 255, 5u, false},  // 53
    {"QEL_VO_F0_JBF_EN", 0, 1, 1u, false},  // 54
    {"QEL_VO_F0_JBF_TAP", 0, 2, 1u, false},  // 55
    {"QEL_VO_F0_JBF_C_GAIN", 0, 3, 1u, false},  // 56
    {"QEL_VO_F0_JBF_SIGMA_S", 1, 2147483647, 2000u, false},  // 57
    {"QEL_VO_F0_JBF_SIGMA_R", 1, 2147483647, 1000000u, false},  // 58
    {"QEL_VO_F0_JBF_SIGMA_B", 1, 2147483647, 25000u, false},  // 59
    {"QEL_VO_F0_JBF_WEI_B_EN", 0, 1, 0u, false},  // 60
    {"QEL_VO_F0_JBF_WEI_B_BASE", 0, 2147483647, 30u, false},  // 61
    {"QEL_VO_F0_BLUR_DILATE_TAP", 0, 2, 0u, false},  // 62
    {"QEL_VO_F0_BLUR_DILATE_SIGMA", 1, 2147483647, 9000u, false},  // 63
    {"QEL_VO_F0_BLUR_ERODE_TAP", 0, 2, 1u, false},  // 64
    {"QEL_VO_F0_BLUR_ERODE_SIGMA", 1, 2147483647, 50000u, false},  // 65
    {"QEL_VO_F0_BLUR_ERODE_MAX", 0, 255, 64u, false},  // 66
    {"QEL_VO_F0_CLEAR_IN_LPF_EN", 0, 1, 1u, false},  // 67
    {"QEL_VO_F0_CLEAR_IN_LPF_SEL", 0, 4, 0u, false},  // 68
    {"QEL_VO_F0_RENDER_EN", 0, 1, 1u, false},  // 69
    {"QEL_VO_F0_BOOST_SIGMOID_SLOPE_L", 0, 10000, 1u, false},  // 70
    {"QEL_VO_F0_BOOST_SIGMOID_SLOPE_U", 0, 10000, 1u, false},  // 71
    {"QEL_VO_F0_BOOST_SIGMOID_CENTER", 0, 255, 128u, false},  // 72
    {"QEL_VO_F0_BOOST_LUT_MAX", 0, 63, 63u, false},  // 73
    {"QEL_VO_F0_BOOST_RB_SIGMOID_SLOPE_L", 0, 10000, 1u, false},  // 74
    {"QEL_VO_F0_BOOST_RB_SIGMOID_SLOPE_U", 0, 10000, 1u, false},  // 75
    {"QEL_VO_F0_BOOST_RB_SIGMOID_CENTER", 0, 255, 128u, false},  // 76
    {"QEL_VO_F0_BOOST_RB_LUT_MAX", 0, 63, 63u, false},  // 77
    {"QEL_VO_F0_BOOST_G_SIGMOID_SLOPE_L", 0, 10000, 1u, false},  // 78
    {"QEL_VO_F0_BOOST_G_SIGMOID_SLOPE_U", 0, 10000, 1u, false},  // 79
    {"QEL_VO_F0_BOOST_G_SIGMOID_CENTER", 0, 255, 128u, false},  // 80
    {"QEL_VO_F0_BOOST_G_LUT_MAX", 0, 63, 63u, false},  // 81
    {"QEL_VO_F0_BOOST_Y_C_GAIN", 0, 255, 0u, false},  // 82
    {"QEL_VO_F0_BOOST_Y_R_GAIN", 0, 255, 0u, false},  // 83
    {"QEL_VO_F0_BOOST_Y_G_GAIN", 0, 255, 0u, false},  // 84
    {"QEL_VO_F0_BOOST_Y_B_GAIN", 0, 255, 0u, false},  // 85
    {"QEL_VO_F0_BOOST_C_Y_GAIN", 0, 255, 0u, false},  // 86
    {"QEL_VO_F0_BOOST_C_C_GAIN", 0, 255, 0u, false},  // 87
    {"QEL_VO_F0_BOOST_C_R_GAIN", 0, 255, 4u, false},  // 88
    {"QEL_VO_F0_BOOST_C_G_GAIN", 0, 255, 4u, false},  // 89
    {"QEL_VO_F0_BOOST_C_B_GAIN", 0, 255, 4u, false},  // 90
    {"QEL_VO_F0_PLT_D_MIN", 0, 255, 8u, false},  // 91
    {"QEL_VO_F0_PLT_D_BIT", 0, 7, 3u, false},  // 92
    {"QEL_VO_F0_PLT_S_MIN", 0, 255, 255u, false},  // 93
    {"QEL_VO_F0_PLT_S_BIT", 0, 7, 7u, false},  // 94
    {"QEL_VO_F0_PLT_R_LV", 0, 32, 16u, false},  // 95
    {"QEL_VO_F0_PLT_R_OFST", -18, 18, 0u, true},  // 96
    {"QEL_VO_F0_BLEND_UP_LPF_EN", 0, 1, 0u, false},  // 97
    {"QEL_VO_F0_BLEND_UP_LPF_SEL", 0, 4, 2u, false},  // 98
    {"QEL_VO_F0_BLEND_UP_LUT_X0", 0, 255, 48u, false},  // 99
    {"QEL_VO_F0_BLEND_UP_LUT_X1", 0, 255, 80u, false},  // 100
    {"QEL_VO_F0_BLEND_UP_LUT_Y0", 0, 64, 0u, false},  // 101
    {"QEL_VO_F0_BLEND_UP_LUT_Y1", 0, 64, 64u, false},  // 102
    {"QEL_VO_F0_HFG_EN", 0, 1, 0u, false},  // 103
    {"QEL_VO_F0_BLEND_HFG_LUT_X0", 0, 255, 0u, false},  // 104
    {"QEL_VO_F0_BLEND_HFG_LUT_X1", 0, 255, 5u, false},  // 105
    {"QEL_VO_F0_BLEND_HFG_LUT_Y0", 0, 64, 10u, false},  // 106
    {"QEL_VO_F0_BLEND_HFG_LUT_Y1", 0, 64, 24u, false},  // 107
    {"QEL_VO_F0_HFG_ALPHA_EN", 0, 1, 1u, false},  // 108
    {"QEL_VO_F0_HFC_NOISE_STD", 0, 255, 16u, false},  // 109
    {"QEL_VO_F0_HFG_ROUGHNESS_RATIO", 0, 128, 96u, false},  // 110
    {"QEL_VO_F0_HFG_NOISE_SEED0", 0, 65535, 55552u, false},  // 111
    {"QEL_VO_F0_HFG_NOISE_GSEED", 0, 65535, 0u, false},  // 112
    {"QEL_VO_F0_HFG_NOISE_SEED2", 0, 65535, 46189u, false},  // 113
    {"QEL_VO_F0_HFG_NOISE_SEED1", 0, 65535, 56905u, false},  // 114
    {"QEL_VO_F0_DITHER_EN", 0, 1, 1u, false},  // 115
    {"QEL_VO_F0_DITHER_Y", 0, 6, 2u, false},  // 116
    {"QEL_VO_F0_DITHER_C", 0, 6, 0u, false},  // 117
    {"QEL_VO_F1_JBF_EN", 0, 1, 1u, false},  // 118
    {"QEL_VO_F1_JBF_TAP", 0, 2, 1u, false},  // 119
    {"QEL_VO_F1_JBF_C_GAIN", 0, 3, 1u, false},  // 120
    {"QEL_VO_F1_JBF_SIGMA_S", 1, 2147483647, 2000u, false},  // 121
    {"QEL_VO_F1_JBF_SIGMA_R", 1, 2147483647, 1000000u, false},  // 122
    {"QEL_VO_F1_JBF_SIGMA_B", 1, 2147483647, 10000u, false},  // 123
    {"QEL_VO_F1_JBF_WEI_B_EN", 0, 1, 0u, false},  // 124
    {"QEL_VO_F1_JBF_WEI_B_BASE", 0, 2147483647, 30u, false},  // 125
    {"QEL_VO_F1_BLUR_DILATE_TAP", 0, 2, 0u, false},  // 126
    {"QEL_VO_F1_BLUR_DILATE_SIGMA", 1, 2147483647, 9000u, false},  // 127
    {"QEL_VO_F1_BLUR_ERODE_TAP", 0, 2, 1u, false},  // 128
    {"QEL_VO_F1_BLUR_ERODE_SIGMA", 1, 2147483647, 30000u, false},  // 129
    {"QEL_VO_F1_BLUR_ERODE_MAX", 0, 255, 128u, false},  // 130
    {"QEL_VO_F1_CLEAR_IN_LPF_EN", 0, 1, 1u, false},  // 131
    {"QEL_VO_F1_CLEAR_IN_LPF_SEL", 0, 4, 2u, false},  // 132
    {"QEL_VO_F1_RENDER_EN", 0, 1, 1u, false},  // 133
    {"QEL_VO_F1_BOOST_SIGMOID_SLOPE_L", 0, 10000, 75u, false},  // 134
    {"QEL_VO_F1_BOOST_SIGMOID_SLOPE_U", 0, 10000, 70u, false},  // 135
    {"QEL_VO_F1_BOOST_SIGMOID_CENTER", 0, 255, 237u, false},  // 136
    {"QEL_VO_F1_BOOST_LUT_MAX", 0, 63, 30u, false},  // 137
    {"QEL_VO_F1_BOOST_RB_SIGMOID_SLOPE_L", 0, 10000, 57u, false},  // 138
    {"QEL_VO_F1_BOOST_RB_SIGMOID_SLOPE_U", 0, 10000, 42u, false},  // 139
    {"QEL_VO_F1_BOOST_RB_SIGMOID_CENTER", 0, 255, 195u, false},  // 140
    {"QEL_VO_F1_BOOST_RB_LUT_MAX", 0, 63, 52u, false},  // 141
    {"QEL_VO_F1_BOOST_G_SIGMOID_SLOPE_L", 0, 10000, 60u, false},  // 142
    {"QEL_VO_F1_BOOST_G_SIGMOID_SLOPE_U", 0, 10000, 45u, false},  // 143
    {"QEL_VO_F1_BOOST_G_SIGMOID_CENTER", 0, 255, 215u, false},  // 144
    {"QEL_VO_F1_BOOST_G_LUT_MAX", 0, 63, 48u, false},  // 145
    {"QEL_VO_F1_BOOST_Y_C_GAIN", 0, 255, 0u, false},  // 146
    {"QEL_VO_F1_BOOST_Y_R_GAIN", 0, 255, 0u, false},  // 147
    {"QEL_VO_F1_BOOST_Y_G_GAIN", 0, 255, 0u, false},  // 148
    {"QEL_VO_F1_BOOST_Y_B_GAIN", 0, 255, 0u, false},  // 149
    {"QEL_VO_F1_BOOST_C_Y_GAIN", 0, 255, 0u, false},  // 150
    {"QEL_VO_F1_BOOST_C_C_GAIN", 0, 255, 0u, false},  // 151
    {"QEL_VO_F1_BOOST_C_R_GAIN", 0, 255, 4u, false},  // 152
    {"QEL_VO_F1_BOOST_C_G_GAIN", 0, 255, 4u, false},  // 153
    {"QEL_VO_F1_BOOST_C_B_GAIN", 0, 255, 4u, false},  // 154
    {"QEL_VO_F1_PLT_D_MIN", 0, 255, 8u, false},  // 155
    {"QEL_VO_F1_PLT_D_BIT", 0, 7, 3u, false},  // 156
    {"QEL_VO_F1_PLT_S_MIN", 0, 255, 32u, false},  // 157
    {"QEL_VO_F1_PLT_S_BIT", 0, 7, 5u, false},  // 158
    {"QEL_VO_F1_PLT_R_LV", 0, 32, 14u, false},  // 159
    {"QEL_VO_F1_PLT_R_OFST", -18, 18, 1u, true},  // 160
    {"QEL_VO_F1_BLEND_UP_LPF_EN", 0, 1, 0u, false},  // 161
    {"QEL_VO_F1_BLEND_UP_LPF_SEL", 0, 4, 2u, false},  // 162
    {"QEL_VO_F1_BLEND_UP_LUT_X0", 0, 255, 96u, false},  // 163
    {"QEL_VO_F1_BLEND_UP_LUT_X1", 0, 255, 128u, false},  // 164
    {"QEL_VO_F1_BLEND_UP_LUT_Y0", 0, 64, 0u, false},  // 165
    {"QEL_VO_F1_BLEND_UP_LUT_Y1", 0, 64, 64u, false},  // 166
    {"QEL_VO_F1_HFG_EN", 0, 1, 0u, false},  // 167
    {"QEL_VO_F1_BLEND_HFG_LUT_X0", 0, 255, 0u, false},  // 168
    {"QEL_VO_F1_BLEND_HFG_LUT_X1", 0, 255, 5u, false},  // 169
    {"QEL_VO_F1_BLEND_HFG_LUT_Y0", 0, 64, 10u, false},  // 170
    {"QEL_VO_F1_BLEND_HFG_LUT_Y1", 0, 64, 24u, false},  // 171
    {"QEL_VO_F1_HFG_ALPHA_EN", 0, 1, 1u, false},  // 172
    {"QEL_VO_F1_HFC_NOISE_STD", 0, 255, 16u, false},  // 173
    {"QEL_VO_F1_HFG_ROUGHNESS_RATIO", 0, 128, 96u, false},  // 174
    {"QEL_VO_F1_HFG_NOISE_SEED0", 0, 65535, 55552u, false},  // 175
    {"QEL_VO_F1_HFG_NOISE_GSEED", 0, 65535, 0u, false},  // 176
    {"QEL_VO_F1_HFG_NOISE_SEED2", 0, 65535, 46189u, false},  // 177
    {"QEL_VO_F1_HFG_NOISE_SEED1", 0, 65535, 56905u, false},  // 178
    {"QEL_VO_F1_DITHER_EN", 0, 1, 1u, false},  // 179
    {"QEL_VO_F1_DITHER_Y", 0, 6, 2u, false},  // 180
    {"QEL_VO_F1_DITHER_C", 0, 6, 0u, false},  // 181
    {"QEL_VO_F2_JBF_EN", 0, 1, 1u, false},  // 182
    {"QEL_VO_F2_JBF_TAP", 0, 2, 1u, false},  // 183
    {"QEL_VO_F2_JBF_C_GAIN", 0, 3, 1u, false},  // 184
    {"QEL_VO_F2_JBF_SIGMA_S", 1, 2147483647, 2000u, false},  // 185
    {"QEL_VO_F2_JBF_SIGMA_R", 1, 2147483647, 1000000u, false},  // 186
    {"QEL_VO_F2_JBF_SIGMA_B", 1, 2147483647, 10000u, false},  // 187
    {"QEL_VO_F2_JBF_WEI_B_EN", 0, 1, 0u, false},  // 188
    {"QEL_VO_F2_JBF_WEI_B_BASE", 0, 2147483647, 30u, false},  // 189
    {"QEL_VO_F2_BLUR_DILATE_TAP", 0, 2, 0u, false},  // 190
    {"QEL_VO_F2_BLUR_DILATE_SIGMA", 1, 2147483647, 9000u, false},  // 191
    {"QEL_VO_F2_BLUR_ERODE_TAP", 0, 2, 1u, false},  // 192
    {"QEL_VO_F2_BLUR_ERODE_SIGMA", 1, 2147483647, 30000u, false},  // 193
    {"QEL_VO_F2_BLUR_ERODE_MAX", 0, 255, 128u, false},  // 194
    {"QEL_VO_F2_CLEAR_IN_LPF_EN", 0, 1, 1u, false},  // 195
    {"QEL_VO_F2_CLEAR_IN_LPF_SEL", 0, 4, 2u, false},  // 196
    {"QEL_VO_F2_RENDER_EN", 0, 1, 1u, false},  // 197
    {"QEL_VO_F2_BOOST_SIGMOID_SLOPE_L", 0, 10000, 75u, false},  // 198
    {"QEL_VO_F2_BOOST_SIGMOID_SLOPE_U", 0, 10000, 70u, false},  // 199
    {"QEL_VO_F2_BOOST_SIGMOID_CENTER", 0, 255, 237u, false},  // 200
    {"QEL_VO_F2_BOOST_LUT_MAX", 0, 63, 30u, false},  // 201
    {"QEL_VO_F2_BOOST_RB_SIGMOID_SLOPE_L", 0, 10000, 57u, false},  // 202
    {"QEL_VO_F2_BOOST_RB_SIGMOID_SLOPE_U", 0, 10000, 42u, false},  // 203
    {"QEL_VO_F2_BOOST_RB_SIGMOID_CENTER", 0, 255, 195u, false},  // 204
    {"QEL_VO_F2_BOOST_RB_LUT_MAX", 0, 63, 52u, false},  // 205
    {"QEL_VO_F2_BOOST_G_SIGMOID_SLOPE_L", 0, 10000, 60u, false},  // 206
    {"QEL_VO_F2_BOOST_G_SIGMOID_SLOPE_U", 0, 10000, 45u, false},  // 207
    {"QEL_VO_F2_BOOST_G_SIGMOID_CENTER", 0, 255, 215u, false},  // 208
    {"QEL_VO_F2_BOOST_G_LUT_MAX", 0, 63, 48u, false},  // 209
    {"QEL_VO_F2_BOOST_Y_C_GAIN", 0, 255, 0u, false},  // 210
    {"QEL_VO_F2_BOOST_Y_R_GAIN", 0, 255, 0u, false},  // 211
    {"QEL_VO_F2_BOOST_Y_G_GAIN", 0, 255, 0u, false},  // 212
    {"QEL_VO_F2_BOOST_Y_B_GAIN", 0, 255, 0u, false},  // 213
    {"QEL_VO_F2_BOOST_C_Y_GAIN", 0, 255, 0u, false},  // 214
    {"QEL_VO_F2_BOOST_C_C_GAIN", 0, 255, 0u, false},  // 215
    {"QEL_VO_F2_BOOST_C_R_GAIN", 0, 255, 4u, false},  // 216
    {"QEL_VO_F2_BOOST_C_G_GAIN", 0, 255, 4u, false},  // 217
    {"QEL_VO_F2_BOOST_C_B_GAIN", 0, 255, 4u, false},  // 218
    {"QEL_VO_F2_PLT_D_MIN", 0, 255, 8u, false},  // 219
    {"QEL_VO_F2_PLT_D_BIT", 0, 7, 3u, false},  // 220
    {"QEL_VO_F2_PLT_S_MIN", 0, 255, 32u, false},  // 221
    {"QEL_VO_F2_PLT_S_BIT", 0, 7, 5u, false},  // 222
    {"QEL_VO_F2_PLT_R_LV", 0, 32, 14u, false},  // 223
    {"QEL_VO_F2_PLT_R_OFST", -18, 18, 1u, true},  // 224
    {"QEL_VO_F2_BLEND_UP_LPF_EN", 0, 1, 0u, false},  // 225
    {"QEL_VO_F2_BLEND_UP_LPF_SEL", 0, 4, 0u, false},  // 226
    {"QEL_VO_F2_BLEND_UP_LUT_X0", 0, 255, 0u, false},  // 227
    {"QEL_VO_F2_BLEND_UP_LUT_X1", 0, 255, 255u, false},  // 228
    {"QEL_VO_F2_BLEND_UP_LUT_Y0", 0, 64, 0u, false},  // 229
    {"QEL_VO_F2_BLEND_UP_LUT_Y1", 0, 64, 0u, false},  // 230
    {"QEL_VO_F2_HFG_EN", 0, 1, 0u, false},  // 231
    {"QEL_VO_F2_BLEND_HFG_LUT_X0", 0, 255, 0u, false},  // 232
    {"QEL_VO_F2_BLEND_HFG_LUT_X1", 0, 255, 5u, false},  // 233
    {"QEL_VO_F2_BLEND_HFG_LUT_Y0", 0, 64, 10u, false},  // 234
    {"QEL_VO_F2_BLEND_HFG_LUT_Y1", 0, 64, 24u, false},  // 235
    {"QEL_VO_F2_HFG_ALPHA_EN", 0, 1, 1u, false},  // 236
    {"QEL_VO_F2_HFC_NOISE_STD", 0, 255, 16u, false},  // 237
    {"QEL_VO_F2_HFG_ROUGHNESS_RATIO", 0, 128, 96u, false},  // 238
    {"QEL_VO_F2_HFG_NOISE_SEED0", 0, 65535, 55552u, false},  // 239
    {"QEL_VO_F2_HFG_NOISE_GSEED", 0, 65535, 0u, false},  // 240
    {"QEL_VO_F2_HFG_NOISE_SEED2", 0, 65535, 46189u, false},  // 241
    {"QEL_VO_F2_HFG_NOISE_SEED1", 0, 65535, 56905u, false},  // 242
    {"QEL_VO_F2_DITHER_EN", 0, 1, 0u, false},  // 243
    {"QEL_VO_F2_DITHER_Y", 0, 6, 0u, false},  // 244
    {"QEL_VO_F2_DITHER_C", 0, 6, 0u, false},  // 245
    {"QEL_VO_RSV00", 0, 255, 37u, false},  // 246
    {"QEL_VO_RSV01", 0, 255, 155u, false},  // 247
    {"QEL_VO_RSV02", 0, 65535, 2000u, false},  // 248
    {"QEL_VO_RSV03", 0, 65535, 2000u, false},  // 249
    {"QEL_VO_RSV04", 0, 65535, 30u, false},  // 250
    {"QEL_VO_RSV05", 0, 100, 70u, false},  // 251
    {"QEL_VO_RSV06", 0, 100, 40u, false},  // 252
    {"QEL_VO_RSV07", 0, 4, 4u, false},  // 253
    {"QEL_VO_RSV08", 0, 1, 1u, false},  // 254
    {"QEL_VO_RSV09", 0, 255, 0u, false},  // 255
    {"QEL_VO_RSV10", 0, 255, 1u, false},  // 256
    {"QEL_VO_RSV11", 0, 255, 115u, false},  // 257
    {"QEL_VO_RSV12", 0, 255, 130u, false},  // 258
    {"QEL_VO_RSV13", 1, 65535, 1000u, false},  // 259
    {"QEL_VO_RSV14", 1, 65535, 1000u, false},  // 260
    {"QEL_VO_RSV15", 0, 1, 1u, false},  // 261
    {"QEL_VO_RSV16", 0, 7, 5u, false},  // 262
    {"QEL_VO_RSV17", 0, 7, 7u, false},  // 263
    {"QEL_VO_RSV18", 1, 2147483647, 25000u, false},  // 264
    {"QEL_VO_RSV19", 1, 2147483647, 10000u, false},  // 265
    {"QEL_VO_RSV20", 0, 1, 1u, false},  // 266
    {"QEL_VO_RSV21", 0, 4, 3u, false},  // 267
    {"QEL_VO_RSV22", 0, 30, 10u, false},  // 268
    {"QEL_VO_RSV23", 0, 255, 1u, false},  // 269
    {"QEL_VO_RSV24", 0, 1000, 0u, false},  // 270
    {"QEL_VO_RSV25", 0, 2147483647, 0u, false},  // 271
    {"QEL_VO_RSV26", 0, 2147483647, 0u, false},  // 272
    {"QEL_VO_RSV27", 0, 2147483647, 0u, false},  // 273
    {"QEL_VO_RSV28", 0, 2147483647, 0u, false},  // 274
    {"QEL_VO_RSV29", 0, 2147483647, 0u, false},  // 275
    {"QEL_VO_RSV30", 0, 2147483647, 0u, false},  // 276
    {"QEL_VO_RSV31", 0, 2147483647, 0u, false},  // 277
    {"QEL_VO_RSV32", 0, 2147483647, 0u, false},  // 278
    {"QEL_VO_RSV33", 0, 2147483647, 0u, false},  // 279
    {"QEL_VO_RSV34", 0, 2147483647, 0u, false},  // 280
    {"QEL_VO_RSV35", 0, 2147483647, 0u, false},  // 281
    {"QEL_VO_RSV36", 0, 2147483647, 0u, false},  // 282
    {"QEL_VO_RSV37", 0, 2147483647, 0u, false},  // 283
    {"QEL_VO_RSV38", 0, 2147483647, 0u, false},  // 284
    {"QEL_VO_RSV39", 0, 2147483647, 0u, false},  // 285
    {"QEL_VO_RSV40", 0, 2147483647, 0u, false},  // 286
    {"QEL_VO_RSV41", 0, 2147483647, 0u, false},  // 287
    {"QEL_VO_RSV42", 0, 2147483647, 0u, false},  // 288
    {"QEL_VO_RSV43", 0, 2147483647, 0u, false},  // 289
    {"QEL_VO_RSV44", 0, 2147483647, 0u, false},  // 290
    {"QEL_VO_RSV45", 0, 2147483647, 0u, false},  // 291
    {"QEL_VO_RSV46", 0, 2147483647, 0u, false},  // 292
    {"QEL_VO_RSV47", 0, 2147483647, 0u, false},  // 293
    {"QEL_VO_RSV48", 0, 2147483647, 0u, false},  // 294
    {"QEL_VO_RSV49", 0, 2147483647, 0u, false},  // 295
    {"QEL_VO_RSV50", 0, 2147483647, 0u, false},  // 296
    {"QEL_VO_RSV51", 0, 2147483647, 0u, false},  // 297
    {"QEL_VO_RSV52", 0, 2147483647, 0u, false},  // 298
    {"QEL_VO_RSV53", 0, 2147483647, 0u, false},  // 299
    {"QEL_VO_RSV54", 0, 2147483647, 0u, false},  // 300
    {"QEL_VO_RSV55", 0, 2147483647, 0u, false},  // 301
    {"QEL_VO_RSV56", 0, 2147483647, 0u, false},  // 302
    {"QEL_VO_RSV57", 0, 2147483647, 0u, false},  // 303
    {"QEL_VO_RSV58", 0, 2147483647, 0u, false},  // 304
    {"QEL_VO_RSV59", 0, 2147483647, 0u, false},  // 305
    {"QEL_VO_RSV60", 0, 2147483647, 0u, false},  // 306
    {"QEL_VO_RSV61", 0, 2147483647, 0u, false},  // 307
    {"QEL_VO_RSV62", 0, 2147483647, 0u, false},  // 308
    {"QEL_VO_RSV63", 0, 2147483647, 0u, false},  // 309
};

namespace {

// The preset column of the table, gathered at compile time.
struct PresetWords {
  uint32_t word[kTuningWordCount];
};

constexpr PresetWords preset_column() {
  PresetWords p{};
  for (uint32_t i = 0; i < kTuningWordCount; ++i) p.word[i] = kTuningTable[i].preset;
  return p;
}

constexpr PresetWords kPresetWords = preset_column();

}  // namespace

const uint32_t (&kTuningPresets)[kTuningWordCount] = kPresetWords.word;

// Finds a word by comparing the name with the rows in order, so the result is the row position and
// can be used directly as an index into kTuningPresets. The match is exact, including case and the
// full prefix: "QEL_VO_F0_PLT_R_OFST" gives 96 and "QEL_VO_RSV05" gives 251, but "QEL_VO_RSV5"
// gives -1. The return type is signed to leave room for that -1. A caller that converts the result
// to unsigned before testing it would get 4294967295, far past the end of both arrays.
int32_t tuning_word_index(const char* name) {
  // This test has to come before the loop, because strcmp has undefined behaviour on a null
  // pointer. A null name is reported just like an unknown one, so a caller cannot tell the two
  // apart from the result.
  if (name == nullptr) return -1;
  // The scan is linear and needs no sorting, which leaves the rows free to follow the word layout
  // instead of the alphabet: the noise seeds, for instance, stand in the order SEED0, GSEED,
  // SEED2, SEED1. A miss costs one comparison per row, 310 in all, so a caller that needs a word
  // often does better to keep the index. The loop trusts the declared count, so every row must
  // have a name; a row left zeroed at the end would hand strcmp a null pointer.
  for (uint32_t i = 0; i < kTuningWordCount; ++i) {
    // The first match ends the search, so if two rows had the same name, the later one could not
    // be reached by name. The names must therefore stay unique. The cast loses nothing, since the
    // highest index, 309, is far below the int32_t limit.
    if (std::strcmp(kTuningTable[i].name, name) == 0) return static_cast<int32_t>(i);
  }
  // Reached when no row matched. The value cannot be mistaken for a word, because word numbers
  // start at 0, and 0 itself is a valid result, the one for "QEL_VO_FOCUS_ROI_PERCENT". A caller
  // must therefore test for a negative result, not for zero.
  return -1;
}

}  // namespace qelvo
