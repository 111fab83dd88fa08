// Boost tables: the logistic generator, the nine tables from the tuning
// database with the focus-driven F0 maxima, and the gamma generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "tuning_db.h"

namespace {

using qelvo::pass_word;

struct SigmoidCase {
  const char* name;
  int32_t center;
  double slope_l, slope_u;
  uint32_t max;
  std::vector<std::pair<int, uint8_t>> expected;  // (index, entry)
  int uniform;                                    // every entry equals this, or -1
};

class SigmoidTable : public ::testing::TestWithParam<SigmoidCase> {};

TEST_P(SigmoidTable, MatchesWorkedEntries) {
  const SigmoidCase& c = GetParam();
  QELVOCore core;
  uint8_t table[256];
  std::memset(table, 0xEE, sizeof table);
  core.calculate_one_sigmoid_boost_tables(table, c.slope_l, c.slope_u, c.center, c.max);
  for (const auto& e : c.expected) EXPECT_EQ(table[e.first], e.second) << "entry " << e.first;
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(table[i], 1) << i;
    EXPECT_LE(table[i], 63) << i;
    if (c.uniform >= 0) {
      EXPECT_EQ(table[i], c.uniform) << i;
    }
    if (i > 0 && c.slope_l >= 0 && c.slope_u >= 0) {
      EXPECT_GE(table[i], table[i - 1]) << "rising at " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SigmoidTable,
    ::testing::Values(
        SigmoidCase{"Centre128Max40", 128, 0.05, 0.05, 40, {{128, 21}, {0, 1}, {255, 40}, {127, 20}}, -1},
        // v + 1 reaching 64 and beyond is capped at 63.
        SigmoidCase{"Max64Capped", 128, 0.05, 0.05, 64, {{255, 63}, {128, 33}}, -1},
        SigmoidCase{"Max200Capped", 128, 0.05, 0.05, 200, {{255, 63}, {160, 63}, {0, 1}}, -1},
        SigmoidCase{"MaxZero", 128, 0.05, 0.05, 0, {}, 1},
        SigmoidCase{"ZeroSlopes", 128, 0.0, 0.0, 40, {}, 21},
        SigmoidCase{"ZeroSlopesCapped", 128, 0.0, 0.0, 200, {}, 63},
        // Below the centre the lower slope applies, from it on the upper one.
        SigmoidCase{"FlatBelowCentre", 100, 0.0, 1.0, 40, {{0, 21}, {99, 21}, {100, 21}, {101, 30}, {120, 40}}, -1},
        // exp() overflowing to infinity gives v = 0 and entry 1.
        SigmoidCase{"ExpOverflow", 255, 1000.0, 1000.0, 40, {{0, 1}, {254, 1}, {255, 21}}, -1},
        // The level difference is a wrapping 32-bit difference: no UB at the extremes.
        SigmoidCase{"CentreMin", std::numeric_limits<int32_t>::min(), 0.05, 0.05, 40, {}, 1},
        SigmoidCase{"CentreMax", std::numeric_limits<int32_t>::max(), 0.05, 0.05, 40, {}, 1},
        SigmoidCase{"MaxWord", 128, 0.05, 0.05, 0xFFFFFFFFu, {{0, 63}, {255, 63}}, 63}),
    [](const ::testing::TestParamInfo<SigmoidCase>& info) { return std::string(info.param.name); });

// A QELVOCore with the preset database and controlled boost words.
struct BoostFixture : ::testing::Test {
  QELVOCore core;
  std::vector<uint32_t> tun = qelvo_test::preset_tuning();

  void SetUp() override {
    // Distinct tables per pass and kind so that a mix-up shows.
    for (uint32_t p = 0; p < 3; ++p) {
      for (uint32_t t = 0; t < 3; ++t) {
        const uint32_t w = pass_word(p, qelvo::PF_BOOST_SIGMOID_SLOPE_L) + 4 * t;
        tun[w] = 20 + 10 * (3 * p + t);      // slope_l x 1000
        tun[w + 1] = 60 + 5 * (3 * p + t);   // slope_u x 1000
        tun[w + 2] = 90 + 7 * (3 * p + t);   // centre
        tun[w + 3] = 20 + 4 * (3 * p + t);   // maximum
      }
    }
    tun[qelvo::TUN_F0_BOOST_MAX_FOLLOW] = 0;
    core.tuningDB = tun.data();
    core.adbParam.logLevel = 0;
  }

  // The table the generator gives for a pass and kind with maximum m.
  std::vector<uint8_t> expected(uint32_t p, uint32_t t, uint32_t m) {
    const uint32_t w = pass_word(p, qelvo::PF_BOOST_SIGMOID_SLOPE_L) + 4 * t;
    std::vector<uint8_t> out(256);
    const double sl = static_cast<double>(static_cast<float>(tun[w]) / 1000.0f);
    const double su = static_cast<double>(static_cast<float>(tun[w + 1]) / 1000.0f);
    core.calculate_one_sigmoid_boost_tables(out.data(), sl, su, static_cast<int32_t>(tun[w + 2]), m);
    return out;
  }
  std::vector<uint8_t> lut(uint32_t p, uint32_t t) const {
    return std::vector<uint8_t>(core.sigmoid_lut[p][t], core.sigmoid_lut[p][t] + 256);
  }
  uint32_t tuned_max(uint32_t p, uint32_t t) const { return tun[pass_word(p, qelvo::PF_BOOST_LUT_MAX) + 4 * t]; }
};

TEST_F(BoostFixture, NineTablesFromTheirOwnWordsAndCopiedToWorkingTables) {
  core.calculate_sigmoid_boost_tables();
  for (uint32_t p = 0; p < 3; ++p) {
    for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(lut(p, t), expected(p, t, tuned_max(p, t))) << p << "," << t;
  }
  EXPECT_EQ(0, std::memcmp(core.boost_lut, core.sigmoid_lut, sizeof core.boost_lut));
}

TEST_F(BoostFixture, WorkedTableThroughTheDatabaseWords) {
  // Slopes are stored as thousandths: 50 is 0.05.
  tun[pass_word(1, qelvo::PF_BOOST_SIGMOID_SLOPE_L)] = 50;
  tun[pass_word(1, qelvo::PF_BOOST_SIGMOID_SLOPE_U)] = 50;
  tun[pass_word(1, qelvo::PF_BOOST_SIGMOID_CENTER)] = 128;
  tun[pass_word(1, qelvo::PF_BOOST_LUT_MAX)] = 40;
  core.calculate_sigmoid_boost_tables();
  EXPECT_EQ(core.sigmoid_lut[1][0][128], 21);
  EXPECT_EQ(core.sigmoid_lut[1][0][0], 1);
  EXPECT_EQ(core.sigmoid_lut[1][0][255], 40);
}

struct MaximaCase {
  double focus;
  uint32_t f0_max[3];  // expected F0 maxima for tuned 20, 24, 28
};

class FocusMaxima : public BoostFixture, public ::testing::WithParamInterface<MaximaCase> {};

TEST_P(FocusMaxima, F0MaximaFollowTheFocusF1F2AsTuned) {
  const MaximaCase& c = GetParam();
  tun[qelvo::TUN_F0_BOOST_MAX_FOLLOW] = 1;
  tun[qelvo::TUN_F0_BOOST_MAX_NEAR] = 50;
  tun[qelvo::TUN_F0_BOOST_MAX_FAR] = 150;
  core.focus = c.focus;
  core.adbParam.logLevel = 1;
  qelvo_test::LogCapture log;
  core.calculate_sigmoid_boost_tables();
  for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(lut(0, t), expected(0, t, c.f0_max[t])) << "F0 table " << t;
  for (uint32_t p = 1; p < 3; ++p) {
    for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(lut(p, t), expected(p, t, tuned_max(p, t)));
  }
  EXPECT_EQ(log.count("[info][boost][blend_slope] final boost max = " + std::to_string(c.f0_max[0]) + "\n"), 1u)
      << log.joined();
}

INSTANTIATE_TEST_SUITE_P(Depths, FocusMaxima,
                         ::testing::Values(MaximaCase{10.0, {20, 24, 28}},   // below the near depth: as tuned
                                           MaximaCase{50.0, {20, 24, 28}},   // at the near depth
                                           MaximaCase{100.0, {10, 12, 14}},  // halfway: m + (1 - m) / 2, truncated
                                           MaximaCase{150.0, {1, 1, 1}},     // at the far depth
                                           MaximaCase{255.0, {1, 1, 1}}));

TEST_F(BoostFixture, MaximaLineOnlyWithInterpolationAndLogLevel) {
  core.focus = 100.0;
  tun[qelvo::TUN_F0_BOOST_MAX_NEAR] = 50;
  tun[qelvo::TUN_F0_BOOST_MAX_FAR] = 150;
  {
    core.adbParam.logLevel = 3;
    qelvo_test::LogCapture log;
    core.calculate_sigmoid_boost_tables();  // maxima not following the focus
    EXPECT_FALSE(log.contains("final boost max"));
    EXPECT_EQ(lut(0, 0), expected(0, 0, 20));
  }
  {
    tun[qelvo::TUN_F0_BOOST_MAX_FOLLOW] = 7;
    core.adbParam.logLevel = 0;
    qelvo_test::LogCapture log;
    core.calculate_sigmoid_boost_tables();
    EXPECT_FALSE(log.contains("final boost max"));
    EXPECT_EQ(lut(0, 0), expected(0, 0, 10));
  }
}

TEST_F(BoostFixture, WithoutDatabaseTablesStay) {
  core.tuningDB = nullptr;
  std::memset(core.boost_lut, 9, sizeof core.boost_lut);
  core.calculate_sigmoid_boost_tables();
  EXPECT_EQ(core.boost_lut[2][2][255], 9);
}

// ---- gamma generator ----

struct GammaArgs {
  double gamma10;
  uint32_t knee, shift, lift, base, tail;
  double tail_gamma1000, tail_gain1000;
  uint32_t max;
};

std::vector<uint8_t> gamma_table(const GammaArgs& a) {
  QELVOCore core;
  std::vector<uint8_t> t(256, 0xEE);
  core.calculate_one_gamma_boost_table(t.data(), a.gamma10, a.knee, a.shift, a.lift, a.base, a.tail, a.tail_gamma1000,
                                       a.tail_gain1000, a.max);
  return t;
}

TEST(GammaBoostTable, IdentityCurveIgnoresKnee) {
  for (uint32_t knee : {0u, 100u, 255u, 400u}) {
    const std::vector<uint8_t> t = gamma_table({10.0, knee, 0, 500, 40, 0, 1000.0, 1000.0, 63});
    EXPECT_EQ(t, std::vector<uint8_t>(256, 40)) << "knee " << knee;
    const std::vector<uint8_t> capped = gamma_table({10.0, knee, 0, 500, 40, 0, 1000.0, 1000.0, 30});
    EXPECT_EQ(capped[0], 40);  // entry 0 is the base itself
    for (int k = 1; k < 256; ++k) ASSERT_EQ(capped[k], 30) << k;
  }
}

TEST(GammaBoostTable, PowerCurveAboveKneeWithRoundedGains) {
  // gamma 2 above knee 128, lift 128: c(192) = 0.25 * 128 + 192 = 224, gain (64 * 224 + 96) / 192 = 75.
  const std::vector<uint8_t> t = gamma_table({20.0, 128, 0, 128, 64, 0, 1000.0, 1000.0, 255});
  EXPECT_EQ(t[0], 64);
  EXPECT_EQ(t[100], 64);
  EXPECT_EQ(t[192], 75);
  EXPECT_EQ(t[251], 94);
  EXPECT_EQ(t[255], 96);
}

TEST(GammaBoostTable, ShiftAndTail) {
  // Linear tail of 4 over a shift of 2: entries 250..255 run from the copy's
  // entry 251 (94) toward its entry 255 (96), truncated.
  const std::vector<uint8_t> t = gamma_table({20.0, 128, 2, 128, 64, 4, 1000.0, 1000.0, 255});
  EXPECT_EQ(t[0], 64);
  EXPECT_EQ(t[190], 75);  // copy[192]
  const uint8_t tail[6] = {94, 94, 94, 95, 95, 95};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[250 + i], tail[i]) << 250 + i;
  // The tail is clipped into 0..max.
  const std::vector<uint8_t> low = gamma_table({20.0, 128, 2, 128, 64, 4, 1000.0, 1000.0, 94});
  for (int i = 250; i < 256; ++i) EXPECT_EQ(low[i], 94) << i;
}

TEST(GammaBoostTable, TailClampBoundIsSigned) {
  // Identity curve, base 40: every gain is 40. The tail clamp reads the
  // maximum as a signed bound, so 2^31 and above clamp the tail to 0 while the
  // unsigned gain limit leaves the other entries alone.
  for (uint32_t max : {0xFFFFFFFFu, 0x80000000u}) {
    const std::vector<uint8_t> t = gamma_table({10.0, 0, 0, 0, 40, 4, 1000.0, 1000.0, max});
    for (int i = 0; i < 252; ++i) ASSERT_EQ(t[i], 40) << max << " " << i;
    for (int i = 252; i < 256; ++i) EXPECT_EQ(t[i], 0) << max << " " << i;
  }
  const std::vector<uint8_t> t = gamma_table({10.0, 0, 0, 0, 40, 4, 1000.0, 1000.0, 0x7FFFFFFFu});
  EXPECT_EQ(t, std::vector<uint8_t>(256, 40));
}

TEST(GammaBoostTable, OutOfLimitShiftOrTailKeepsTheGains) {
  const std::vector<uint8_t> gains = gamma_table({20.0, 128, 0, 128, 64, 0, 1000.0, 1000.0, 255});
  for (const GammaArgs& a : {GammaArgs{20.0, 128, 200, 128, 64, 100, 1000.0, 1000.0, 255},
                             GammaArgs{20.0, 128, 0, 128, 64, 256, 1000.0, 1000.0, 255},
                             GammaArgs{20.0, 128, 0xFFFFFFFFu, 128, 64, 2, 1000.0, 1000.0, 255}}) {
    EXPECT_EQ(gamma_table(a), gains) << a.shift << " " << a.tail;
  }
}

TEST(GammaBoostTable, ExtremeArgumentsStayDefined) {
  // Huge lift and base wrap in 32 bits, a negative gamma diverges at the knee:
  // every entry is still a defined byte and nothing is read outside the table.
  const std::vector<uint8_t> t = gamma_table({-30.0, 10, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 255, -5000.0, 1e12, 0xFFFFFFFFu});
  EXPECT_EQ(t.size(), 256u);
  const std::vector<uint8_t> nan = gamma_table({std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 1, 0, 0.0, 0.0, 9});
  EXPECT_EQ(nan[0], 1);
}

}  // namespace
