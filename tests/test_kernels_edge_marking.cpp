// Foreground-edge marking: the nine-sample edge test and its counter, and
// the window-spread marking.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "kernels.h"
#include "page_end_buffer.h"
#include "simd.h"
#include "simd_levels.h"
#include "qelvo_kernels_api.h"

namespace {

using qelvo_test::Plane;
namespace k = qelvo::kernels;

std::vector<uint8_t> rows_of(const std::vector<uint8_t>& row, int rows) {
  std::vector<uint8_t> m;
  for (int r = 0; r < rows; ++r) m.insert(m.end(), row.begin(), row.end());
  return m;
}

class MarkEdgesTest : public ::testing::Test {
 protected:
  // Marks a map of pitch width; returns the mask as bytes, the count in n.
  std::vector<uint8_t> mark(const std::vector<uint8_t>& map, int w, int h, int focus, int size, int range,
                            float ratio, int& n) {
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h + 8, 0xA5);
    n = 0;
    core.fg_mark_edges(map.data(), w, reinterpret_cast<bool*>(mask.data()), n, w, h, focus, size, range, ratio);
    for (size_t i = static_cast<size_t>(w) * h; i < mask.size(); ++i) EXPECT_EQ(mask[i], 0xA5) << "past the mask";
    mask.resize(static_cast<size_t>(w) * h);
    return mask;
  }
  QELVOCore core;
};

struct StepCase {
  int size;
  float ratio;
  bool marks_middle;
};

class MarkEdgesStepTest : public MarkEdgesTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(MarkEdgesStepTest, MarksTheMiddleColumnOfADepthStep) {
  // Every row 50, 50, 100, 200, 200; band 90..110.
  const StepCase& c = GetParam();
  const auto map = rows_of({50, 50, 100, 200, 200}, 5);
  int n = 0;
  const auto mask = mark(map, 5, 5, 100, c.size, 10, c.ratio, n);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(mask[y * 5 + x], (c.marks_middle && x == 2) ? 1 : 0) << x << "," << y;
  EXPECT_EQ(n, c.marks_middle ? 5 : 0);
}

INSTANTIATE_TEST_SUITE_P(Worked, MarkEdgesStepTest,
                         ::testing::Values(StepCase{2, 0.5f, true},   // 3 of 9 in the band
                                           StepCase{2, 0.3f, false},  // 3/9 is not below 0.3
                                           StepCase{4, 0.5f, true},   // e = 2
                                           StepCase{1, 0.5f, false},  // e = 0: nine times the centre
                                           StepCase{-2, 0.5f, true},  // a negative size samples as its magnitude
                                           StepCase{-4, 0.5f, true}));

TEST_F(MarkEdgesTest, NeedsTheCentreStrictlyBetweenTheExtremes) {
  int n = 0;
  const auto mask = mark(rows_of({50, 100, 100, 200, 200}, 5), 5, 5, 100, 2, 10, 0.5f, n);
  for (uint8_t m : mask) EXPECT_EQ(m, 0);
  EXPECT_EQ(n, 0);
}

TEST_F(MarkEdgesTest, RatioLimitCountsInBandSamples) {
  // The centre's 3 x 3 window is the whole map: 2 below, 3 above, 4 in the
  // band (4/9 < 0.5); one more in the band gives 5/9, which is not.
  std::vector<uint8_t> four = {20, 20, 200, 200, 100, 100, 100, 100, 200};
  std::vector<uint8_t> five = {20, 20, 200, 100, 100, 100, 100, 100, 200};
  int n = 0;
  EXPECT_EQ(mark(four, 3, 3, 100, 2, 10, 0.5f, n)[4], 1);
  EXPECT_EQ(mark(five, 3, 3, 100, 2, 10, 0.5f, n)[4], 0);
  // A ratio above 1 lets any count pass; NaN lets none.
  EXPECT_EQ(mark(five, 3, 3, 100, 2, 10, 1.5f, n)[4], 1);
  EXPECT_EQ(mark(five, 3, 3, 100, 2, 10, std::nanf(""), n)[4], 0);
}

TEST_F(MarkEdgesTest, BandsTouchingTheByteRangeMarkNothing) {
  const auto map = rows_of({0, 0, 128, 255, 255}, 5);
  int n = 0;
  const struct {
    int focus, range;
  } bands[] = {{10, 10}, {5, 10}, {245, 10}, {250, 10}};
  for (const auto& b : bands) {
    const auto mask = mark(map, 5, 5, b.focus, 2, b.range, 1.0f, n);
    for (uint8_t m : mask) EXPECT_EQ(m, 0) << b.focus << " " << b.range;
  }
  // A band just inside the range does mark.
  EXPECT_EQ(mark(map, 5, 5, 128, 2, 126, 1.0f, n)[2], 1);
}

TEST_F(MarkEdgesTest, SmallMapsAndEmptyAreas) {
  int n = 0;
  EXPECT_EQ(mark({100}, 1, 1, 100, 2, 10, 1.0f, n)[0], 0);
  // A 1 x 3 column: the border rows repeat.
  EXPECT_EQ(mark({50, 100, 200}, 1, 3, 100, 2, 10, 0.5f, n)[1], 1);
  std::vector<uint8_t> mask(4, 0xA5);
  n = 3;
  const uint8_t map[4] = {50, 100, 200, 0};
  core.fg_mark_edges(map, 4, reinterpret_cast<bool*>(mask.data()), n, 0, 1, 100, 2, 10, 0.5f);
  core.fg_mark_edges(map, 4, reinterpret_cast<bool*>(mask.data()), n, 4, 0, 100, 2, 10, 0.5f);
  EXPECT_EQ(n, 3);
  for (uint8_t m : mask) EXPECT_EQ(m, 0xA5);
}

TEST_F(MarkEdgesTest, CounterAccumulatesAcrossCalls) {
  const auto map = rows_of({50, 50, 100, 200, 200}, 5);
  std::vector<uint8_t> mask(25);
  int n = 0;
  core.fg_mark_edges(map.data(), 5, reinterpret_cast<bool*>(mask.data()), n, 5, 5, 100, 2, 10, 0.5f);
  core.fg_mark_edges(map.data(), 5, reinterpret_cast<bool*>(mask.data()), n, 5, 5, 100, 2, 10, 0.5f);
  EXPECT_EQ(n, 10);
}

TEST_F(MarkEdgesTest, ReadsTheMapAtItsRowStep) {
  // The step map of the worked case with 3 junk bytes after each row.
  Plane map(5, 5, 8);
  for (uint32_t y = 0; y < 5; ++y) {
    const uint8_t row[8] = {50, 50, 100, 200, 200, 100, 0, 255};
    std::memcpy(map.data() + y * 8, row, y < 4 ? 8 : 5);
  }
  std::vector<uint8_t> mask(25);
  int n = 0;
  core.fg_mark_edges(map.data(), 8, reinterpret_cast<bool*>(mask.data()), n, 5, 5, 100, 2, 10, 0.5f);
  EXPECT_EQ(n, 5);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(mask[y * 5 + 2], 1);
}

// A depth map with a near subject over a far ramp, plus noise, so that a
// few percent of its pixels lie on the subject's edge.
void fill_scene(Plane& p, std::mt19937& rng) {
  qelvo_test::fill_scene_depth(p, rng() % 7);
  for (size_t i = 0; i < p.bytes(); ++i) {
    if (rng() % 8 == 0) p.data()[i] = static_cast<uint8_t>(p.data()[i] + rng() % 40 - 20);
  }
}

// Every form at its own level against the per-pixel definition.
class MarkEdgesLevelTest : public qelvo_test::SimdLevelTest {};

TEST_P(MarkEdgesLevelTest, EqualsThePerPixelDefinition) {
  {
    std::mt19937 rng(11);
    const int widths[] = {1, 2, 15, 16, 17, 31, 33, 63, 64, 65, 70};
    const int sizes[] = {0, 1, 2, 3, 5, 7, -5, 9, 40, 1000};
    const struct {
      int focus, range;
    } bands[] = {{120, 20}, {100, 10}, {1, 0}, {60, 50}, {254, 0}, {130, -20}, {300, -100}, {-50, -100}};
    int64_t total = 0;
    for (int iter = 0; iter < 400; ++iter) {
      const int w = widths[iter % 11], h = 1 + static_cast<int>(rng() % 20);
      const int step = w + static_cast<int>(rng() % 5);
      Plane map(static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(step));
      if (iter % 3 == 0) {
        for (size_t i = 0; i < map.bytes(); ++i) map.data()[i] = static_cast<uint8_t>(rng());
      } else {
        fill_scene(map, rng);
      }
      const auto& b = bands[iter % 8];
      const int size = sizes[(iter / 8) % 10];
      const float ratio = (iter % 4 == 0) ? 1.0f : 0.5f;
      std::vector<uint8_t> fast(static_cast<size_t>(w) * h, 0xA5), slow(fast.size(), 0x5A);
      const int32_t nf = k::mark_edges(map.data(), step, fast.data(), w, h, b.focus, size, b.range, ratio);
      const int32_t ns = k::mark_edges_reference(map.data(), step, slow.data(), w, h, b.focus, size, b.range, ratio);
      ASSERT_EQ(nf, ns) << "iter " << iter;
      ASSERT_EQ(fast, slow) << "iter " << iter;
      total += nf;
    }
    EXPECT_GT(total, 1000) << "the cases must mark pixels to compare anything";
  }
}

TEST_P(MarkEdgesLevelTest, WideRowsEqualThePerPixelDefinition) {
  // Rows wide enough for the vector blocks, their last partial block and
  // the column chunks of the wide build (512 columns), with half sizes on
  // both sides of the per-column form's reach (63) and edges left at the
  // first and last columns and rows.
  const struct {
    int w, h, size;
  } cases[] = {{40, 9, 5}, {97, 13, 5}, {131, 7, 2}, {600, 11, 5}, {1100, 6, 7}, {300, 8, 128},
               {300, 8, 129}, {333, 5, 150}, {1030, 4, 260}, {64, 64, 3}, {65, 3, 63}};
  {
    std::mt19937 rng(29);
    int64_t total = 0;
    for (const auto& c : cases) {
      for (int pattern = 0; pattern < 3; ++pattern) {
        const int step = c.w + pattern * 3;
        Plane map(static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h), static_cast<uint32_t>(step));
        if (pattern == 0) {
          fill_scene(map, rng);
        } else {
          // Steps across the band (105 .. 135) at slanted columns and in
          // the first and last column and row, with samples inside the
          // band, on both its ends among them.
          for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
              const bool near = (x + y * 7) % 37 < 9 || x == 0 || x == c.w - 1 || y == c.h - 1;
              uint32_t v = near ? 190 + rng() % 40 : 30 + rng() % 40;
              if (rng() % (pattern == 1 ? 3 : 6) == 0) v = 105 + rng() % 31;
              map.at(x, y) = static_cast<uint8_t>(v);
            }
          }
        }
        // The map ends at an inaccessible page with its last row.
        const qelvo_test::PageEndBuffer pmap(
            std::vector<uint8_t>(map.data(), map.data() + static_cast<size_t>(c.h - 1) * step + c.w));
        std::vector<uint8_t> fast(static_cast<size_t>(c.w) * c.h, 0xA5), slow(fast.size(), 0x5A);
        const int32_t nf = k::mark_edges(pmap.data(), step, fast.data(), c.w, c.h, 120, c.size, 15, 0.5f);
        const int32_t ns = k::mark_edges_reference(map.data(), step, slow.data(), c.w, c.h, 120, c.size, 15, 0.5f);
        ASSERT_EQ(nf, ns) << c.w << "x" << c.h << " size " << c.size << " pattern " << pattern;
        ASSERT_EQ(fast, slow) << c.w << "x" << c.h << " size " << c.size << " pattern " << pattern;
        total += nf;
      }
    }
    EXPECT_GT(total, 2000) << "the cases must mark pixels to compare anything";
  }
}

// Maps whose near and far regions meet along slanted lines through the
// whole map, the first and last columns among them, so that the words of
// 64 columns that can hold marks lie at both ends of each row; the map and
// the mask both end at an inaccessible page.
TEST_P(MarkEdgesLevelTest, WordsAtTheRowEndsAndEveryBandEqualThePerPixelDefinition) {
  const int widths[] = {63, 64, 65, 95, 96, 97, 127, 128, 129, 191, 193, 4100};
  const int heights[] = {1, 2, 3, 7};
  const int sizes[] = {2, 3, 4, 5, 6, 9, 17, 126, 127, 128};
  // Bands on both sides of the middle byte value, and at the byte range's
  // ends (lo = 1, hi = 254).
  const struct {
    int focus, range;
  } bands[] = {{120, 15}, {128, 0}, {127, 1}, {129, 0}, {60, 59}, {200, 54}, {127, 126}, {40, 5}, {220, 10}};
  std::mt19937 rng(41);
  int64_t total = 0;
  int iter = 0;
  for (int w : widths) {
    for (int h : heights) {
      for (int size : sizes) {
        const auto& b = bands[iter++ % 9];
        if (w > 1000 && size > 9) continue;
        const int lo = b.focus - b.range, hi = b.focus + b.range;
        std::vector<uint8_t> map(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const int t = (x + 3 * y + static_cast<int>(rng() % 3)) % 41;
            int v = t < 13 ? lo - 1 - static_cast<int>(rng() % 3) : (t < 20 ? lo + static_cast<int>(rng() % (hi - lo + 1))
                                                                         : hi + 1 + static_cast<int>(rng() % 3));
            if (x == 0 || x == w - 1) v = (y + x) % 2 ? hi + 1 : lo - 1;
            if (x == 1 || x == w - 2) v = lo + static_cast<int>(rng() % (hi - lo + 1));
            map[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
          }
        }
        const qelvo_test::PageEndBuffer pmap(map);
        qelvo_test::PageEndBuffer fast(map.size());
        std::memset(fast.data(), 0xA5, fast.size());
        std::vector<uint8_t> slow(map.size(), 0x5A);
        const float ratio = iter % 2 ? 0.5f : 0.8f;
        const int32_t nf = k::mark_edges(pmap.data(), w, fast.data(), w, h, b.focus, size, b.range, ratio);
        const int32_t ns = k::mark_edges_reference(map.data(), w, slow.data(), w, h, b.focus, size, b.range, ratio);
        ASSERT_EQ(nf, ns) << w << "x" << h << " size " << size << " band " << lo << ".." << hi;
        ASSERT_EQ(std::vector<uint8_t>(fast.data(), fast.data() + fast.size()), slow)
            << w << "x" << h << " size " << size << " band " << lo << ".." << hi;
        total += nf;
      }
    }
  }
  EXPECT_GT(total, 10000) << "the cases must mark pixels to compare anything";
}

// Rows wide enough for the word forms with samples spread evenly below, in
// and above the band, so that the in-band count of a window takes every
// value 0 .. 9, against ratios that let no count, every count and each
// count in between pass.
TEST_P(MarkEdgesLevelTest, EveryRatioLimitEqualsThePerPixelDefinition) {
  const float ratios[] = {-1.0f, 0.0f, 0.05f, 0.12f, 0.3f, 0.5f, 0.7f, 0.95f, 1.0f, 1.01f, 2.0f, std::nanf("")};
  const struct {
    int w, h, size;
  } cases[] = {{64, 5, 2}, {97, 6, 5}, {480, 4, 3}};
  std::mt19937 rng(53);
  int64_t total = 0;
  for (const auto& c : cases) {
    std::vector<uint8_t> map(static_cast<size_t>(c.w) * c.h);
    for (auto& v : map) {
      const uint32_t t = rng() % 3;
      v = static_cast<uint8_t>(t == 0 ? 20 + rng() % 80 : (t == 1 ? 105 + rng() % 31 : 140 + rng() % 100));
    }
    const qelvo_test::PageEndBuffer pmap(map);
    for (float ratio : ratios) {
      std::vector<uint8_t> fast(map.size(), 0xA5), slow(map.size(), 0x5A);
      const int32_t nf = k::mark_edges(pmap.data(), c.w, fast.data(), c.w, c.h, 120, c.size, 15, ratio);
      const int32_t ns = k::mark_edges_reference(map.data(), c.w, slow.data(), c.w, c.h, 120, c.size, 15, ratio);
      ASSERT_EQ(nf, ns) << c.w << "x" << c.h << " size " << c.size << " ratio " << ratio;
      ASSERT_EQ(fast, slow) << c.w << "x" << c.h << " size " << c.size << " ratio " << ratio;
      total += nf;
    }
  }
  EXPECT_GT(total, 1000) << "the cases must mark pixels to compare anything";
}

QELVO_INSTANTIATE_SIMD_LEVELS(MarkEdgesLevelTest);

// ---- window-spread marking ----

void naive_minmax(const std::vector<uint8_t>& map, std::vector<uint8_t>& mask, int w, int h, int focus, int size,
                  int range, int threshold) {
  const int s = size / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int mn = 255, mx = 0;
      for (int i = -s; i <= s; ++i) {
        for (int j = -s; j <= s; ++j) {
          const int r = std::min(std::max(y + i, 0), h - 1), c = std::min(std::max(x + j, 0), w - 1);
          mn = std::min(mn, static_cast<int>(map[r * w + c]));
          mx = std::max(mx, static_cast<int>(map[r * w + c]));
        }
      }
      const int v = map[y * w + x];
      mask[y * w + x] = (mx - mn > threshold && focus - range <= v && v <= focus + range) ? 1 : 0;
    }
  }
}

TEST(MarkEdgesMinmax, MarksInBandPixelsOfAWideSpread) {
  // Values 20 .. 130 around the middle pixel; a 3 x 3 window spans 110.
  std::vector<uint8_t> map = {20, 60, 60, 60, 95, 130, 60, 60, 60};
  std::vector<uint8_t> mask(9, 0xA5);
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), 3, 3, 100, 3, 10, 100);
  EXPECT_EQ(mask[4], 1);
  map[4] = 111;  // outside the band 90 .. 110
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), 3, 3, 100, 3, 10, 100);
  EXPECT_EQ(mask[4], 0);
  map[4] = 95;
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), 3, 3, 100, 3, 10, 110);
  EXPECT_EQ(mask[4], 0) << "a spread equal to the threshold does not mark";
  for (int i = 0; i < 9; ++i) {
    if (i != 4) {
      EXPECT_EQ(mask[i], 0);
    }
  }
}

TEST(MarkEdgesMinmax, EmptyWindowAndEmptyMap) {
  std::vector<uint8_t> map = {95, 150, 100, 10};
  std::vector<uint8_t> mask(4, 0xA5);
  // Size -2 and below: an empty window, spread 0 - 255.
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), 2, 2, 100, -4, 10, -256);
  EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 1, 0}));
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), 2, 2, 100, -4, 10, -255);
  EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 0, 0}));
  // Sizes below 1 describe no mask: nothing is touched.
  std::fill(mask.begin(), mask.end(), 0xA5);
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), -2, -2, 100, 3, 10, 0);
  fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(mask.data()), 4, 0, 100, 3, 10, 0);
  EXPECT_EQ(mask, (std::vector<uint8_t>(4, 0xA5)));
}

TEST(MarkEdgesMinmax, EqualsTheNaiveWindowAtEverySize) {
  std::mt19937 rng(5);
  const int sizes[] = {-1, 0, 1, 2, 3, 5, 9, 17, 21, 40, 1 << 30};
  for (int iter = 0; iter < 120; ++iter) {
    const int w = 1 + static_cast<int>(rng() % 37), h = 1 + static_cast<int>(rng() % 23);
    std::vector<uint8_t> map(static_cast<size_t>(w) * h);
    for (auto& v : map) v = static_cast<uint8_t>(rng() % 64 + (rng() % 4) * 60);
    const int size = sizes[iter % 11];
    const int big = std::min(size, 41);  // the naive scan, bounded (the window is cut to the map anyway)
    std::vector<uint8_t> got(map.size(), 0xA5), want(map.size());
    fg_mark_edges_minmax(map.data(), reinterpret_cast<bool*>(got.data()), w, h, 100, size, 40, 60);
    naive_minmax(map, want, w, h, 100, size >= 80 ? 81 : big, 40, 60);
    ASSERT_EQ(got, want) << "iter " << iter << " size " << size;
  }
}

}  // namespace
