/*
 * Pins the numeric helpers at their edges: range ends, zero divisors, integer overflow, NaN and
 * saturation. Where a helper can warn, a LogCapture around the call checks the text as well as the
 * result, and an empty name is what keeps the helper silent. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_capture.h"
#include "numeric.h"

using namespace qelvo;
using qelvo_test::LogCapture;

namespace {

TEST(ClipMsg, ClampsAndWarnsOnlyWithAName) {
  struct Case {
    int32_t v, lo, hi;
    const char* name;
    int32_t expected;
    const char* warning;  // null: no line
  };
  // Both ends are inclusive, so 4 in [0, 4] passes without a warning. In the inverted range [5, 2]
  // the lower bound wins: 3 gives 5, where applying the upper bound last would give 2.
  const Case cases[] = {
      {300, 0, 255, "", 255, nullptr},
      {-5, 0, 255, "x", 0, "[warning][clip_msg][PUX][GLMoR][QELVO] warning x = -5 is out of range [0, 255]\n"},
      {3, 5, 2, "", 5, nullptr},
      {3, 5, 2, "n", 5, "[warning][clip_msg][PUX][GLMoR][QELVO] warning n = 3 is out of range [5, 2]\n"},
      {0, 0, 4, "kernelID", 0, nullptr},
      {4, 0, 4, "kernelID", 4, nullptr},
      {7, 0, 4, "kernelID", 4, "[warning][clip_msg][PUX][GLMoR][QELVO] warning kernelID = 7 is out of range [0, 4]\n"},
      {std::numeric_limits<int32_t>::min(), 0, 4, "", 0, nullptr},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(clip_msg(c.v, c.lo, c.hi, c.name), c.expected) << c.v;
    if (c.warning == nullptr) {
      EXPECT_TRUE(log.lines().empty()) << c.v;
    } else {
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0].text, c.warning);
      EXPECT_EQ(log.lines()[0].tag, "AppQELVO");
    }
  }
}

TEST(SafeDivision, ZeroDivisorGivesZeroInEveryForm) {
  LogCapture log;
  // The literal types select the overload: float, then int32_t, then double.
  EXPECT_EQ(safe_division(5.0f, 0.0f, ""), 0.0f);
  EXPECT_EQ(safe_division(5, 0, ""), 0);
  EXPECT_EQ(safe_division(5.0, 0.0, ""), 0.0);
  // Negative zero compares equal to zero, so it takes the same path.
  EXPECT_EQ(safe_division(5.0, -0.0, ""), 0.0);
  EXPECT_TRUE(log.lines().empty());
  // Integer division truncates toward zero: -3.5 becomes -3, not -4.
  EXPECT_EQ(safe_division(-7, 2, ""), -3);
  EXPECT_EQ(safe_division(7.0f, 2.0f, ""), 3.5f);
  EXPECT_EQ(safe_division(1.0, 3.0, ""), 1.0 / 3.0);
  // The one integer quotient that overflows wraps instead of trapping.
  EXPECT_EQ(safe_division(std::numeric_limits<int32_t>::min(), -1, ""), std::numeric_limits<int32_t>::min());
  // A NaN divisor is not zero.
  EXPECT_TRUE(std::isnan(safe_division(1.0f, std::nanf(""), "")));
}

TEST(SafeDivision, WarningTextShowsTheDivisor) {
  struct Case {
    std::function<void()> call;
    const char* line;
  };
  // The divisor is printed as given, so the sign of a floating-point zero stays visible although
  // both zeros yield the same result.
  const Case cases[] = {
      {[] { safe_division(1.0f, -0.0f, "d"); },
       "[warning][safe_division][PUX][GLMoR][QELVO] warning d = -0 division-by-zero.\n"},
      {[] { safe_division(1.0f, 0.0f, "d"); },
       "[warning][safe_division][PUX][GLMoR][QELVO] warning d = 0 division-by-zero.\n"},
      {[] { safe_division(1.0, -0.0, "dd"); },
       "[warning][safe_division][PUX][GLMoR][QELVO] warning dd = -0 division-by-zero.\n"},
      {[] { safe_division(1, 0, "i"); },
       "[warning][safe_division][PUX][GLMoR][QELVO] warning i = 0 division-by-zero.\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    c.call();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, c.line);
  }
}

TEST(LinearInterp, HoldsEndsAndInterpolatesInItsOwnType) {
  EXPECT_EQ(linear_interp(0.0, 0.0, 2.0, 10.0, 4.0), 2.0);
  EXPECT_EQ(linear_interp(10.0, 0.0, 2.0, 10.0, 4.0), 4.0);
  EXPECT_EQ(linear_interp(5.0, 0.0, 2.0, 10.0, 4.0), 3.0);
  // The integer form multiplies before it divides: 5 x 3 / 10 = 1 after truncation. Dividing first
  // would give 0.
  EXPECT_EQ(linear_interp(5, 0, 0, 10, 3), 1);
  EXPECT_EQ(linear_interp(-5, 0, 7, 10, 3), 7);
  EXPECT_EQ(linear_interp(15, 0, 7, 10, 3), 3);
  EXPECT_EQ(linear_interp(5, 0, 10, 10, 0), 5);
  // A step when x0 >= x1.
  EXPECT_EQ(linear_interp(3.0, 3.0, 1.0, 3.0, 9.0), 1.0);
  // Strictly above x0 the second value applies, even when x1 lies below x0, as with 6 against 5
  // and 2.
  EXPECT_EQ(linear_interp(3.5, 3.0, 1.0, 3.0, 9.0), 9.0);
  EXPECT_EQ(linear_interp(4, 5, 1, 2, 9), 1);
  EXPECT_EQ(linear_interp(6, 5, 1, 2, 9), 9);
  // The float form rounds each step to single precision.
  const float x = 0.3f, x0 = 0.1f, y0 = 0.7f, x1 = 0.9f, y1 = 1.3f;
  // Storing each step in its own float forces the same roundings as the helper. A single
  // expression could be fused or kept in wider precision and differ in the last bit.
  const float dx = x - x0, dy = y1 - y0, prod = dx * dy, span = x1 - x0, q = prod / span;
  EXPECT_EQ(linear_interp(x, x0, y0, x1, y1), y0 + q);
  // Extreme integers wrap rather than trap.
  (void)linear_interp(0, std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(),
                      std::numeric_limits<int32_t>::max());
}

TEST(AbsDiffClip, DistanceBeyondTheBand) {
  // The band is subtracted from the distance: 190 - 20 = 170. Below, 10 - 20 is held at 0, and a
  // band of -100 makes 355, held at 255.
  EXPECT_EQ(abs_diff_clip(10, 200, 20), 170);
  EXPECT_EQ(abs_diff_clip(100, 90, 20), 0);
  EXPECT_EQ(abs_diff_clip(0, 255, -100), 255);
  LogCapture log;
  // The true distance is 2147483649, more than int32_t can hold, yet it has to end at 255 and not
  // wrap to a small or negative value. The clamp inside must not warn.
  EXPECT_EQ(abs_diff_clip(std::numeric_limits<int32_t>::min(), 1, 0), 255);
  EXPECT_TRUE(log.lines().empty());
}

// Values beyond the target type stop at its nearest limit, NaN becomes 0, and fractions are cut
// toward zero, so 1499.9999 gives 1499. A plain cast would be undefined for the out-of-range and
// NaN inputs.
TEST(Saturation, OutOfRangeAndNaN) {
  EXPECT_EQ(sat_i32(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sat_i32(-1e20), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sat_i32(std::nan("")), 0);
  EXPECT_EQ(sat_i32(-2.9), -2);
  EXPECT_EQ(sat_u32(-1.0), 0u);
  EXPECT_EQ(sat_u32(-1000.0f), 0u);
  EXPECT_EQ(sat_u32(5e9), 4294967295u);
  EXPECT_EQ(sat_u32(std::nanf("")), 0u);
  EXPECT_EQ(sat_u32(1499.9999), 1499u);
  EXPECT_EQ(milli(1500), 1.5f);
  // The comparison is exact, so milli has to return the very float that the literal denotes.
  EXPECT_EQ(milli(1), 0.001f);
}

}  // namespace
