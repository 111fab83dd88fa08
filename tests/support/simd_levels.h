// Runs a kernel test once per SIMD level: a level this machine lacks reports
// itself skipped, and the level's cap is lifted again whatever the test does.
#ifndef QELVO_TESTS_SIMD_LEVELS_H
#define QELVO_TESTS_SIMD_LEVELS_H

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "simd.h"

namespace qelvo_test {

inline const char* simd_level_name(qelvo::kernels::SimdLevel level) {
  switch (level) {
    case qelvo::kernels::SimdLevel::kBaseline:
      return "Baseline";
    case qelvo::kernels::SimdLevel::kNeon:
      return "Neon";
    case qelvo::kernels::SimdLevel::kAvx2:
      return "Avx2";
    case qelvo::kernels::SimdLevel::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

// A fixture for TEST_P whose parameter is the level the kernels run at.
class SimdLevelTest : public ::testing::TestWithParam<qelvo::kernels::SimdLevel> {
 protected:
  void SetUp() override {
    if (!qelvo::kernels::simd_level_supported(GetParam())) {
      GTEST_SKIP() << simd_level_name(GetParam()) << " forms do not run on this machine";
    }
    limit_.emplace(GetParam());
  }
  void TearDown() override { limit_.reset(); }

 private:
  std::optional<qelvo::kernels::ScopedSimdLimit> limit_;
};

}  // namespace qelvo_test

// Instantiates the TEST_Ps of a SimdLevelTest suite for every level.
#define QELVO_INSTANTIATE_SIMD_LEVELS(suite)                                                             \
  INSTANTIATE_TEST_SUITE_P(                                                                              \
      AllLevels, suite,                                                                                  \
      ::testing::Values(qelvo::kernels::SimdLevel::kBaseline, qelvo::kernels::SimdLevel::kNeon,          \
                        qelvo::kernels::SimdLevel::kAvx2, qelvo::kernels::SimdLevel::kAvx512),           \
      [](const ::testing::TestParamInfo<qelvo::kernels::SimdLevel>& info) {                              \
        return std::string(qelvo_test::simd_level_name(info.param));                                     \
      })

#endif
