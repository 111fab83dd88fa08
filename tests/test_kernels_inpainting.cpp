// Foreground inpainting: the joint-bilateral refill, the masked median, the
// trailing box mean and the masked guided filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "QELVOCore.h"
#include "kernels.h"
#include "numeric.h"
#include "page_end_buffer.h"
#include "qelvo_kernels_api.h"
#include "simd.h"
#include "simd_levels.h"

namespace {

// ---- joint bilateral ----

// The refill exactly as defined: every offset of the window visited, the
// sums kept in 16 bits.
std::vector<uint8_t> jbf_reference(const std::vector<uint8_t>& src, const std::vector<uint8_t>& mask,
                                   const std::vector<uint8_t>& guide, int w, int h, int gstep, int size,
                                   const uint16_t* lut) {
  // Starting from a copy lets unmarked pixels, and marked ones that find no weight, keep their
  // source value.
  std::vector<uint8_t> dst(src);
  const int e = size / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int o = y * w + x;
      // Sizes below -1 refill nothing. Size -1 halves to 0, since integer division truncates
      // towards zero, and so acts like sizes 0 and 1.
      if (size < -1 || !(mask[o] & 1)) continue;
      const int c = guide[y * gstep + x];
      uint16_t sum = 0, total = 0;
      for (int i = -e; i <= e; ++i) {
        for (int k = -e; k <= e; ++k) {
          // Clamping repeats the border samples, so near an edge the same sample can be weighed
          // more than once.
          const int r = std::clamp(y + i, 0, h - 1), q = std::clamp(x + k, 0, w - 1);
          if (mask[r * w + q] & 1) continue;
          const uint16_t wgt = lut[std::abs(guide[r * gstep + q] - c)];
          // The product is formed in int, at most 65535 x 255, and fits there. The cast then keeps
          // the sum modulo 65536, and the kernel has to wrap in the same way to match.
          sum = static_cast<uint16_t>(sum + wgt * src[r * w + q]);
          total = static_cast<uint16_t>(total + wgt);
        }
      }
      // total can wrap as well. At 0 the pixel keeps its source value; after wrapping it can be so
      // small that the quotient passes 255, hence the minimum.
      if (total != 0) dst[o] = static_cast<uint8_t>(std::min(sum / total, 255));
    }
  }
  return dst;
}

class JointBilateralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Weights 3, 2 and 1 for guide differences 0, 1 and 2, and 0 from 3 on, small enough to work
    // the plain cases by hand.
    for (int i = 0; i < 256; ++i) core.jbf_range_lut[i] = static_cast<uint16_t>(i < 4 ? 3 - i : 0);
  }
  std::vector<uint8_t> run(const std::vector<uint8_t>& src, const std::vector<uint8_t>& mask,
                           const std::vector<uint8_t>& guide, int w, int h, int gstep, int size, float fa = 0.0f,
                           float fb = 0.0f) {
    // Four spare bytes behind the plane catch writes past its end. They are checked and then cut
    // off, so that tests compare the plane alone.
    std::vector<uint8_t> dst(src.size() + 4, 0xA5);
    core.fg_inpaint_joint_bilateral(const_cast<uint8_t*>(src.data()), dst.data(),
                                    reinterpret_cast<const bool*>(mask.data()), guide.data(), w, h, gstep, size, fa,
                                    fb);
    for (size_t i = src.size(); i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xA5);
    dst.resize(src.size());
    return dst;
  }
  QELVOCore core;
};

TEST_F(JointBilateralTest, RefillsAMarkedCentreFromItsNeighbours) {
  const std::vector<uint8_t> src = {10, 20, 30, 40, 99, 50, 60, 70, 80};
  const std::vector<uint8_t> mask = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  // A flat guide makes all differences 0, so the eight neighbours share the weight 3 and the
  // refill is their plain mean, 45.
  const std::vector<uint8_t> guide(9, 7);
  // sum 3 x 360 = 1080, total 24.
  EXPECT_EQ(run(src, mask, guide, 3, 3, 3, 3), (std::vector<uint8_t>{10, 20, 30, 40, 45, 50, 60, 70, 80}));
  // The float arguments play no part.
  EXPECT_EQ(run(src, mask, guide, 3, 3, 3, 3, 1e9f, std::nanf("")), run(src, mask, guide, 3, 3, 3, 3));
}

// The clamped 3 x 3 window at the corner meets the marked pixel four times and skips it each time.
// The samples 10 and 20 come up twice and 40 once; their common weight of 3 cancels out.
TEST_F(JointBilateralTest, ClampedCornerCountsBorderSamplesTwice) {
  const std::vector<uint8_t> src = {200, 10, 20, 40};
  const std::vector<uint8_t> mask = {1, 0, 0, 0};
  const std::vector<uint8_t> guide(4, 0);
  // (2 x 10 + 2 x 20 + 40) / 5
  EXPECT_EQ(run(src, mask, guide, 2, 2, 2, 3)[0], 20);
}

TEST_F(JointBilateralTest, KeepsTheSourceWhenNothingQualifies) {
  const std::vector<uint8_t> guide(9, 0);
  // Every sample marked.
  EXPECT_EQ(run({1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<uint8_t>(9, 1), guide, 3, 3, 3, 3)[4], 5);
  // Unmarked samples all of weight 0 (guide difference 4 and more).
  std::vector<uint8_t> far(9, 100);
  // Puts the centre 100 away from its neighbours in the guide, where the table holds 0. The total
  // weight stays 0 and the source value 5 remains.
  far[4] = 0;
  EXPECT_EQ(run({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, far, 3, 3, 3, 3)[4], 5);
  // Sizes 1, 0 and -1 see only the pixel itself; below -1 nothing refills.
  for (int size : {1, 0, -1, -3}) {
    EXPECT_EQ(run({1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, guide, 3, 3, 3, size)[4], 5) << size;
  }
}

TEST_F(JointBilateralTest, QuotientTruncatesAndOnlyBitZeroMarks) {
  // Samples 10, 20, 31 of equal weight: 183 / 9 = 20. The mask byte 2 has
  // bit 0 clear and counts as unmarked; 3 counts as marked.
  const std::vector<uint8_t> src = {10, 20, 31, 0, 99, 0, 0, 0, 0};
  const std::vector<uint8_t> mask = {2, 0, 0, 1, 3, 1, 1, 1, 1};
  EXPECT_EQ(run(src, mask, std::vector<uint8_t>(9, 0), 3, 3, 3, 3)[4], 20);
}

TEST_F(JointBilateralTest, SumsWrapAtSixteenBits) {
  // Eight unmarked 255s of weight 1000: the sum 2 040 000 wraps to 8384, the
  // total stays 8000, and the quotient is 1.
  core.jbf_range_lut[0] = 1000;
  std::vector<uint8_t> src(9, 255), mask(9, 0);
  mask[4] = 1;
  EXPECT_EQ(run(src, mask, std::vector<uint8_t>(9, 0), 3, 3, 3, 3)[4], 1);
}

TEST_F(JointBilateralTest, EqualsTheOffsetByOffsetDefinition) {
  std::mt19937 rng(3);
  // Random weights in no order, so a method that relied on a falling table would fail. The guide
  // values run from 100 to 105, so differences 0 to 5 are in use.
  for (int i = 0; i < 256; ++i) core.jbf_range_lut[i] = static_cast<uint16_t>(rng() % 4);
  for (int iter = 0; iter < 150; ++iter) {
    const int w = 1 + static_cast<int>(rng() % 17), h = 1 + static_cast<int>(rng() % 9);
    const int gstep = w + static_cast<int>(rng() % 4);
    const int sizes[] = {2, 3, 5, 7, 9, 15, 40, 101};
    // The planes are at most 17 x 9, so sizes 40 and 101 put much of the window outside, on
    // repeated border samples.
    const int size = sizes[iter % 8];
    std::vector<uint8_t> src(static_cast<size_t>(w) * h), mask(src.size()), guide(static_cast<size_t>(gstep) * h);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    for (auto& v : mask) v = static_cast<uint8_t>(rng() % 4 == 0 ? 1 : rng() % 3);  // bit 0 marks
    for (auto& v : guide) v = static_cast<uint8_t>(100 + rng() % 6);
    // Round 0 already sets this and nothing lowers it again, so equal guide values weigh 700
    // throughout. A single product can reach 700 x 255 = 178500, past 16 bits.
    if (iter % 10 == 0) core.jbf_range_lut[0] = 700;  // large weights that wrap
    ASSERT_EQ(run(src, mask, guide, w, h, gstep, size), jbf_reference(src, mask, guide, w, h, gstep, size,
                                                                     core.jbf_range_lut))
        << "iter " << iter;
  }
}

// The refill at each level: the per-level test fixture with the same core.
class JointBilateralLevelTest : public qelvo_test::SimdLevelTest {
 protected:
  std::vector<uint8_t> run(const std::vector<uint8_t>& src, const std::vector<uint8_t>& mask,
                           const std::vector<uint8_t>& guide, int w, int h, int gstep, int size) {
    std::vector<uint8_t> dst(src.size());
    core.fg_inpaint_joint_bilateral(const_cast<uint8_t*>(src.data()), dst.data(),
                                    reinterpret_cast<const bool*>(mask.data()), guide.data(), w, h, gstep, size, 0.0f,
                                    0.0f);
    return dst;
  }
  QELVOCore core;
};

TEST_P(JointBilateralLevelTest, StaircaseTablesEqualTheDefinition) {
  // Tables of the frame's form (3 exp(-d^2 / (2 sigma^2)), rounded), the
  // largest staircase the vector lanes take (eight steps, weights up to
  // 64), and ones just past it (a weight of 65, nine steps), which go
  // sample by sample; windows up to 7 x 7 and one wider; marks at the
  // borders and in the last row and column among them.
  std::vector<std::vector<uint16_t>> tables;
  for (double sigma : {5.0, 25.0, 60.0}) {
    std::vector<uint16_t> t(256);
    for (int i = 0; i < 256; ++i) {
      t[i] = static_cast<uint16_t>(std::lround(3.0 * std::exp(-i * i / (2 * sigma * sigma))));
    }
    tables.push_back(t);
  }
  auto steps = [](int count, uint16_t first, int rise) {
    std::vector<uint16_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(first + rise * std::min(count, i / 9));
    return t;
  };
  tables.push_back(steps(8, 0, 8));    // rising to 64 in eight steps
  tables.push_back(steps(8, 64, -8));  // falling from 64
  tables.push_back(steps(1, 65, -65));  // a weight of 65
  tables.push_back(steps(9, 0, 1));    // nine steps
  {
    // Steps out to a guide difference of 224, the last to a weight of 0.
    std::vector<uint16_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(i < 224 ? 9 * (i / 32) : 0);
    tables.push_back(t);
  }
  const struct {
    int w, h, gpad;
  } planes[] = {{40, 30, 0}, {9, 8, 3}, {8, 8, 0}, {13, 1, 2}, {23, 17, 5}, {70, 9, 1}, {64, 7, 0}, {129, 8, 2}};
  const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  {
    std::mt19937 rng(5);
    for (const auto& table : tables) {
      std::copy(table.begin(), table.end(), core.jbf_range_lut);
      for (const auto& p : planes) {
        for (int size : sizes) {
          const int gstep = p.w + p.gpad;
          std::vector<uint8_t> src(static_cast<size_t>(p.w) * p.h), mask(src.size());
          std::vector<uint8_t> guide(static_cast<size_t>(gstep) * p.h);
          for (auto& v : src) v = static_cast<uint8_t>(rng());
          for (size_t i = 0; i < mask.size(); ++i) {
            const int x = static_cast<int>(i % p.w), y = static_cast<int>(i / p.w);
            const bool border = x == 0 || y == 0 || x == p.w - 1 || y == p.h - 1;
            // Bit 0 marks: 1 and 3 do, 2 does not.
            mask[i] = static_cast<uint8_t>(rng() % (border ? 3 : 5) == 0 ? 1 + 2 * (rng() % 2) : 2 * (rng() % 2));
          }
          // Guide differences that reach every step of the tables: up to
          // 99 on half the planes, the whole byte range on the others.
          const bool full_range = (&p - planes) % 2 == 1;
          for (auto& v : guide) v = static_cast<uint8_t>(full_range ? rng() : 60 + rng() % 100);
          // The planes end at an inaccessible page: no read past them.
          const qelvo_test::PageEndBuffer psrc(src), pmask(mask);
          const qelvo_test::PageEndBuffer pguide(std::vector<uint8_t>(guide.begin(), guide.end() - p.gpad));
          std::vector<uint8_t> dst(src.size() + 4, 0xA5);
          core.fg_inpaint_joint_bilateral(const_cast<uint8_t*>(psrc.data()), dst.data(),
                                          reinterpret_cast<const bool*>(pmask.data()), pguide.data(), p.w, p.h,
                                          gstep, size, 0.0f, 0.0f);
          for (size_t i = src.size(); i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xA5);
          dst.resize(src.size());
          ASSERT_EQ(dst, jbf_reference(src, mask, guide, p.w, p.h, gstep, size, core.jbf_range_lut))
              << "table " << (&table - tables.data()) << " " << p.w << "x"
              << p.h << " size " << size;
        }
      }
    }
  }
}

TEST_P(JointBilateralLevelTest, EmptyAndFullMasksEqualTheDefinition) {
  // No mark (rows skipped whole: the copy alone) and every pixel marked
  // (every window marked throughout: the copy again), then a full mask but
  // for one unmarked column at the last one.
  for (int i = 0; i < 256; ++i) core.jbf_range_lut[i] = static_cast<uint16_t>(i < 4 ? 3 - i : 0);
  const int w = 67, h = 9;
  std::mt19937 rng(12);
  std::vector<uint8_t> src(w * h), guide(w * h);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  for (auto& v : guide) v = static_cast<uint8_t>(100 + rng() % 5);
  std::vector<uint8_t> open_last(w * h, 1);
  for (int y = 0; y < h; ++y) open_last[y * w + w - 1] = 0;
  for (const auto& mask : {std::vector<uint8_t>(w * h, 0), std::vector<uint8_t>(w * h, 1), open_last}) {
    for (int size : {3, 7}) {
      EXPECT_EQ(run(src, mask, guide, w, h, w, size), jbf_reference(src, mask, guide, w, h, w, size, core.jbf_range_lut))
          << "size " << size << " mask " << int(mask[0]) << int(mask[w - 1]);
    }
  }
}

TEST_P(JointBilateralLevelTest, RunsOfMarkedPixelsEqualTheDefinition) {
  // Horizontal runs of 1 to 12 marked pixels starting at every column (the
  // vector forms take neighbouring marked pixels from the same reads), some
  // reaching the right border, with the frame's table and one whose weights
  // do not fall to 0.
  const int w = 71, h = 15;
  std::mt19937 rng(21);
  std::vector<uint8_t> src(w * h), guide(w * h);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  for (auto& v : guide) v = static_cast<uint8_t>(90 + rng() % 60);
  std::vector<uint8_t> mask(w * h, 0);
  for (int y = 0; y < h; ++y) {
    const int run = 1 + y % 12;
    for (int x = y % 5; x < w; x += run + 1 + y % 3) {
      for (int i = 0; i < run && x + i < w; ++i) mask[y * w + x + i] = 1;
    }
  }
  for (int table = 0; table < 2; ++table) {
    for (int i = 0; i < 256; ++i) {
      core.jbf_range_lut[i] = static_cast<uint16_t>(
          table == 0 ? std::lround(3.0 * std::exp(-i * i / 1250.0)) : 10 - std::min(i / 4, 7));
    }
    for (int size : {3, 5, 7}) {
      EXPECT_EQ(run(src, mask, guide, w, h, w, size),
                jbf_reference(src, mask, guide, w, h, w, size, core.jbf_range_lut))
          << "table " << table << " size " << size;
    }
  }
}

TEST_P(JointBilateralLevelTest, LoneMarksAtEveryColumnOfWideRows) {
  // One marked pixel per row, row y at column y (the last two rows at
  // columns 0 and 1): a mark alone in any block of the row scan, at the
  // borders among them.
  for (int i = 0; i < 256; ++i) {
    core.jbf_range_lut[i] = static_cast<uint16_t>(std::lround(3.0 * std::exp(-i * i / 1250.0)));
  }
  const int w = 300, h = w + 2;
  std::mt19937 rng(33);
  std::vector<uint8_t> src(w * h), guide(w * h), mask(w * h, 0);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  for (auto& v : guide) v = static_cast<uint8_t>(100 + rng() % 40);
  for (int y = 0; y < h; ++y) mask[y * w + y % w] = 1;
  for (int size : {3, 7}) {
    EXPECT_EQ(run(src, mask, guide, w, h, w, size), jbf_reference(src, mask, guide, w, h, w, size, core.jbf_range_lut))
        << "size " << size;
  }
}

TEST_P(JointBilateralLevelTest, WeightsPastTheLaneLimitKeepTheirFullProducts) {
  // Weight 65 (one above what the byte lanes take) on sources of 255: a pair
  // of products is 33150, past a signed 16-bit lane. The refill still sums
  // 48 x 65 x 255, wrapping at 16 bits, over 48 x 65.
  for (int i = 0; i < 256; ++i) core.jbf_range_lut[i] = 65;
  const int w = 20, h = 12;
  std::vector<uint8_t> src(w * h, 255), mask(w * h, 0), guide(w * h, 9);
  src[5 * w + 9] = 0;
  mask[5 * w + 9] = 1;
  const auto got = run(src, mask, guide, w, h, w, 7);
  EXPECT_EQ(got, jbf_reference(src, mask, guide, w, h, w, 7, core.jbf_range_lut));
  EXPECT_EQ(got[5 * w + 9], (48 * 65 * 255 % 65536) / (48 * 65));
}

QELVO_INSTANTIATE_SIMD_LEVELS(JointBilateralLevelTest);

// ---- masked median ----

std::vector<uint8_t> median_reference(const std::vector<uint8_t>& blur, const std::vector<float>& alpha, int w,
                                      int h, int size) {
  // Samples are read from blur while results go to out, so a refilled pixel never serves as a
  // sample for a later one.
  std::vector<uint8_t> out(blur);
  if (size < -1) return out;
  const int t = size / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int o = y * w + x;
      // Written as a negation, so a NaN alpha leaves the pixel alone as well.
      if (!(alpha[o] > 0.0f)) continue;
      std::vector<uint8_t> s;
      for (int i = -t; i <= t; ++i) {
        for (int k = -t; k <= t; ++k) {
          const int r = std::clamp(y + i, 0, h - 1), q = std::clamp(x + k, 0, w - 1);
          // A sample needs an alpha of exactly 0, while a refill needs one above 0. A pixel with a
          // negative alpha is neither refilled nor used.
          if (alpha[r * w + q] == 0.0f) s.push_back(blur[r * w + q]);
        }
      }
      if (s.empty()) continue;
      std::sort(s.begin(), s.end());
      // For an even count this is the upper of the two middle values: index 2 of 10, 20, 30, 40
      // gives 30.
      const int m = s[s.size() / 2];
      const float a = alpha[o];
      // An alpha of 1 or more takes the median outright, which keeps the weight 1 - a from going
      // negative. Below 1 the two values are mixed, and the added 0.5 rounds to nearest before the
      // cast cuts the fraction.
      out[o] = a >= 1.0f ? static_cast<uint8_t>(m)
                         : static_cast<uint8_t>(static_cast<int>(a * m + (1.0f - a) * blur[o] + 0.5f));
    }
  }
  return out;
}

struct MedianCase {
  float alpha;
  int expect;
};

class MedianTest : public ::testing::TestWithParam<MedianCase> {};

TEST_P(MedianTest, RefillsWithTheUpperMedianBlendedByAlpha) {
  // The centre (100) sees four qualifying samples 10, 20, 30, 40 (median
  // 30); the corners have alpha > 0 and do not qualify.
  std::vector<uint8_t> blur = {5, 10, 5, 20, 100, 30, 5, 40, 5};
  const float c = GetParam().alpha;
  std::vector<float> alpha = {0.7f, 0, 0.7f, 0, c, 0, 0.7f, 0, 0.7f};
  QELVOCore core;
  core.fg_inpaint_edges(blur.data(), alpha.data(), 3, 3, 3);
  EXPECT_EQ(blur[4], GetParam().expect);
  // Alpha is 0 here, so the pixel serves as a sample and keeps its own value.
  EXPECT_EQ(blur[1], 10);
}

// Alpha 0.25 gives 0.25 x 30 + 0.75 x 100 = 82.5, and the added 0.5 makes it 83. At 0 and -1 the
// centre is not refilled and stays 100.
INSTANTIATE_TEST_SUITE_P(Worked, MedianTest,
                         ::testing::Values(MedianCase{1.0f, 30}, MedianCase{2.0f, 30}, MedianCase{0.5f, 65},
                                           MedianCase{0.25f, 83}, MedianCase{0.0f, 100},
                                           MedianCase{-1.0f, 100}));

TEST(MedianInpaint, EqualsTheSortedWindowDefinition) {
  std::mt19937 rng(9);
  QELVOCore core;
  for (int iter = 0; iter < 150; ++iter) {
    const int w = 1 + static_cast<int>(rng() % 13), h = 1 + static_cast<int>(rng() % 9);
    const int sizes[] = {-2, -1, 1, 2, 3, 5, 8, 31};
    const int size = sizes[iter % 8];
    std::vector<uint8_t> blur(static_cast<size_t>(w) * h);
    std::vector<float> alpha(blur.size());
    for (auto& v : blur) v = static_cast<uint8_t>(rng());
    // Two of the six levels are 0, so about a third of the pixels serve as samples and the rest
    // ask for a refill.
    const float levels[] = {0.0f, 0.0f, 0.3f, 0.5f, 1.0f, 0.9f};
    for (auto& a : alpha) a = levels[rng() % 6];
    // Has to come before the kernel call, which overwrites blur.
    const auto want = median_reference(blur, alpha, w, h, size);
    core.fg_inpaint_edges(blur.data(), alpha.data(), w, h, size);
    ASSERT_EQ(blur, want) << "iter " << iter;
  }
}

// ---- box mean ----

// The column pass one column at a time, as defined.
std::vector<float> box_reference(const std::vector<float>& src, int w, int h, int r) {
  std::vector<float> t(src.size()), d(src.size());
  for (int y = 0; y < h; ++y) {
    float s = 0;
    for (int x = 0; x < w; ++x) {
      s += src[y * w + x];
      // Drops the sample that leaves the window, so s covers the r columns ending at x, or fewer
      // at the left edge. Adding first and subtracting second fixes the rounding that the bitwise
      // comparison depends on.
      if (x >= r) s -= src[y * w + x - r];
      t[y * w + x] = s;
    }
  }
  for (int x = 0; x < w; ++x) {
    const int cx = std::min(x + 1, r);
    float s = 0;
    for (int y = 0; y < h; ++y) {
      s += t[y * w + x];
      if (y >= r) s -= t[(y - r) * w + x];
      // Divides by the rows and columns really present, not by r x r. For the plane 1 to 6, three
      // wide, with r = 2, the last pixel gets (2 + 3 + 5 + 6) / 4 = 4.
      d[y * w + x] = s / static_cast<float>(std::min(y + 1, r) * cx);
    }
  }
  return d;
}

TEST(BoxFilter, TrailingWindowMeans) {
  std::vector<float> row = {1, 2, 3, 4}, out(4, -1);
  box_filter(row.data(), out.data(), 4, 1, 2);
  EXPECT_EQ(out, (std::vector<float>{1, 1.5f, 2.5f, 3.5f}));
  std::vector<float> plane = {1, 2, 3, 4, 5, 6}, out2(6, -1);
  box_filter(plane.data(), out2.data(), 3, 2, 2);
  EXPECT_EQ(out2, (std::vector<float>{1, 1.5f, 2.5f, 2.5f, 3, 4}));
}

TEST(BoxFilter, LengthBelowOneActsAsOneAndEmptyPlanesAreLeftAlone) {
  std::vector<float> plane = {1, 2, 3, 4, 5, 6}, out(6, -1);
  for (int r : {0, -5}) {
    box_filter(plane.data(), out.data(), 3, 2, r);
    EXPECT_EQ(out, plane) << r;
  }
  std::vector<float> untouched(6, -1);
  box_filter(plane.data(), untouched.data(), 0, 2, 2);
  box_filter(plane.data(), untouched.data(), 3, -2, 2);
  // Two negative sides have a positive product, 6, so a check on the area alone would let this
  // call through.
  box_filter(plane.data(), untouched.data(), -3, -2, 2);
  EXPECT_EQ(untouched, std::vector<float>(6, -1));
}

TEST(BoxFilter, EqualsTheColumnByColumnDefinitionBitForBit) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> dist(-3.0f, 7.0f);
  for (int iter = 0; iter < 60; ++iter) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
    // Lengths up to 12 can exceed the width or the height, in which case the window never fills in
    // that direction.
    const int r = 1 + static_cast<int>(rng() % 12);
    std::vector<float> src(static_cast<size_t>(w) * h), out(src.size());
    for (auto& v : src) v = dist(rng);
    box_filter(src.data(), out.data(), w, h, r);
    const auto want = box_reference(src, w, h, r);
    // Compares bytes, so a different order of additions can fail even where the means are almost
    // equal.
    ASSERT_EQ(0, std::memcmp(out.data(), want.data(), out.size() * sizeof(float))) << "iter " << iter;
  }
}

// ---- guided filter ----

std::vector<uint8_t> guided_reference(std::vector<uint8_t> image, const std::vector<float>& alpha,
                                      const std::vector<uint8_t>& guide, int w, int h, int r, float eps) {
  const size_t n = image.size();
  std::vector<float> I(n), p(n), M(n), II(n), Ip(n), a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    I[i] = guide[i] / 255.0f;
    // Alpha splits the pixels at 0.5: those below are known and feed the fit, those at 0.5 or
    // above are rebuilt at the end.
    const bool known = alpha[i] < 0.5f;
    p[i] = known ? image[i] / 255.0f : 0.0f;
    M[i] = known ? 1.0f : 0.0f;
    II[i] = I[i] * I[i];
    Ip[i] = I[i] * p[i];
  }
  const auto mI_ = box_reference(I, w, h, r), mp_ = box_reference(p, w, h, r), mM = box_reference(M, w, h, r);
  const auto cII = box_reference(II, w, h, r), cIp = box_reference(Ip, w, h, r);
  for (size_t i = 0; i < n; ++i) {
    // The mean of M is the share of known pixels in the window. Dividing by it turns the mean of
    // p, where unknown pixels count as 0, into one over the known pixels: with one of four known
    // at 0.8, 0.2 / 0.25 = 0.8. The small addend keeps the divisor above 0 where no pixel is
    // known.
    const float wm = mM[i] + 0.000001f;
    const float mI = mI_[i] / wm, mp = mp_[i] / wm;
    const float var = cII[i] / wm - mI * mI, cov = cIp[i] / wm - mI * mp;
    // The slope of a linear fit of image against guide. A larger eps pulls it towards 0, and b
    // then approaches the plain mean mp.
    a[i] = cov / (eps + var);
    b[i] = mp - mI * a[i];
  }
  const auto ma = box_reference(a, w, h, r), mb = box_reference(b, w, h, r);
  for (size_t i = 0; i < n; ++i) {
    if (alpha[i] >= 0.5f) {
      // Returns to the byte scale, with 0.5 for rounding. The fit can leave the byte range, so the
      // value goes through sat_i32 before the clamp; a plain cast of a float that int cannot hold
      // is undefined.
      const float v = (ma[i] * I[i] + mb[i]) * 255.0f + 0.5f;
      image[i] = static_cast<uint8_t>(std::clamp(qelvo::sat_i32(v), 0, 255));
    }
  }
  return image;
}

TEST(GuidedFilter, LeavesAnImageWithoutUnknownPixelsUnchanged) {
  std::vector<uint8_t> image = {1, 50, 200, 255, 0, 17}, guide = {9, 8, 7, 6, 5, 4};
  const std::vector<uint8_t> before = image;
  // All values lie below 0.5, one of them just under it and one negative, so no pixel counts as
  // unknown.
  std::vector<float> alpha = {0, 0.2f, 0.49f, 0, -1.0f, 0};
  fg_inpaint_guided_filter(image.data(), alpha.data(), guide.data(), 3, 2, 2, 0.01f);
  EXPECT_EQ(image, before);
}

TEST(GuidedFilter, RebuildsOnlyUnknownPixelsAsDefined) {
  std::mt19937 rng(8);
  for (int iter = 0; iter < 40; ++iter) {
    const int w = 1 + static_cast<int>(rng() % 25), h = 1 + static_cast<int>(rng() % 20);
    const int r = static_cast<int>(rng() % 7);  // 0 acts as 1
    std::vector<uint8_t> image(static_cast<size_t>(w) * h), guide(image.size());
    std::vector<float> alpha(image.size());
    for (size_t i = 0; i < image.size(); ++i) {
      guide[i] = static_cast<uint8_t>(rng());
      // Ties the image to the guide, at half its value plus up to 29, so the fit has a slope to
      // find.
      image[i] = static_cast<uint8_t>(guide[i] / 2 + rng() % 30);
      alpha[i] = (rng() % 5 == 0) ? 1.0f : 0.0f;
    }
    // box_reference uses the length as given, and 0 would make its divisor 0, so the reference
    // gets 1 instead. It runs first because the filter rewrites image in place.
    const auto want = guided_reference(image, alpha, guide, w, h, r < 1 ? 1 : r, 0.001f);
    fg_inpaint_guided_filter(image.data(), alpha.data(), guide.data(), w, h, r, 0.001f);
    ASSERT_EQ(image, want) << "iter " << iter;
  }
}

}  // namespace
