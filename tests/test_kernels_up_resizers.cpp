// Masked bilinear up-resizers: the single-precision member and the nine
// fixed-point members.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "kernels.h"
#include "page_end_buffer.h"
#include "simd.h"
#include "simd_levels.h"
#include "up_resizers_forms.h"

namespace {

using qelvo_test::Plane;
namespace k = qelvo::kernels;

using Member = void (QELVOCore::*)(const uint8_t*, const bool*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t);

struct MemberInfo {
  const char* name;
  Member fn;
  k::UrzKind kind;
  int bx, by;  // fraction bits (0: not a binary fixed-point member)
  bool one_stage;
};

const MemberInfo kMembers[] = {
    {"float", &QELVOCore::fg_bilinear_urz, k::UrzKind::kFloat, 0, 0, false},
    {"fix_8b", &QELVOCore::fg_bilinear_urz_fix_8b, k::UrzKind::kFix8b, 8, 8, true},
    {"fix_4b", &QELVOCore::fg_bilinear_urz_fix_4b, k::UrzKind::kFix4b, 4, 4, false},
    {"fix_2b", &QELVOCore::fg_bilinear_urz_fix_2b, k::UrzKind::kFix2b, 2, 2, false},
    {"fix_y8b_x2b", &QELVOCore::fg_bilinear_urz_fix_y8b_x2b, k::UrzKind::kFixY8bX2b, 2, 8, false},
    {"fix_y10b_x2b", &QELVOCore::fg_bilinear_urz_fix_y10b_x2b, k::UrzKind::kFixY10bX2b, 2, 10, false},
    {"fix_y11b_x2b", &QELVOCore::fg_bilinear_urz_fix_y11b_x2b, k::UrzKind::kFixY11bX2b, 2, 11, false},
    {"fix_y12b_x2b", &QELVOCore::fg_bilinear_urz_fix_y12b_x2b, k::UrzKind::kFixY12bX2b, 2, 12, false},
    {"fix_y16b_x2b", &QELVOCore::fg_bilinear_urz_fix_y16b_x2b, k::UrzKind::kFixY16bX2b, 2, 16, false},
    {"fix_dec10", &QELVOCore::fg_bilinear_urz_fix_dec10, k::UrzKind::kFixDec10, 0, 0, false},
};

class UrzTest : public ::testing::TestWithParam<MemberInfo> {
 protected:
  void call(const std::vector<uint8_t>& src, const std::vector<uint8_t>& mask, int sw, int sh, Plane& dst) {
    (core.*GetParam().fn)(src.data(), reinterpret_cast<const bool*>(mask.data()), sw, sh, dst.data(),
                          static_cast<int32_t>(dst.width()), static_cast<int32_t>(dst.height()),
                          static_cast<int32_t>(dst.stride()));
  }
  QELVOCore core;
};

TEST_P(UrzTest, EmptyMaskLeavesTheDestinationAlone) {
  std::vector<uint8_t> src(6 * 4, 200), mask(6 * 4, 0);
  mask[3] = 2;  // only the value 1 counts as set
  for (auto dims : {std::pair<int, int>{12, 8}, {6, 4}, {3, 2}, {17, 5}}) {
    Plane dst(dims.first, dims.second, dims.first + 3, 0x3C);
    call(src, mask, 6, 4, dst);
    for (size_t i = 0; i < dst.bytes(); ++i) ASSERT_EQ(dst.data()[i], 0x3C);
  }
}

TEST_P(UrzTest, TwiceUpFirstRowWeighsTheFirstTwoSourceRows) {
  // Source rows 100 and 200 (four columns), everything marked.
  std::vector<uint8_t> src = {100, 100, 100, 100, 200, 200, 200, 200}, mask(8, 1);
  Plane dst(8, 4, 8, 0);
  call(src, mask, 4, 2, dst);
  // Float: 1.25 x 100 - 0.25 x 200; binary fixed point: 0.25 / 0.75;
  // tenths: (11 x 100 - 200 + 5) / 10.
  const std::string name = GetParam().name;
  const int expect = name == "float" ? 75 : (name == "fix_dec10" ? 90 : 175);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, 0), expect) << x;
  // Past the last source row both samples are the last row.
  if (name != "fix_dec10") {
    EXPECT_EQ(dst.at(0, 3), 200);
  }
}

TEST_P(UrzTest, ExtrapolationBelowZeroClampsAtZero) {
  std::vector<uint8_t> src = {0, 0, 255, 255}, mask(4, 1);
  Plane dst(4, 4, 4, 0x77);
  call(src, mask, 2, 2, dst);
  const std::string name = GetParam().name;
  if (name == "float" || name == "fix_dec10") {
    EXPECT_EQ(dst.at(0, 0), 0);  // -63.75 (float), -25 (tenths) before the clamp
  } else {
    EXPECT_EQ(dst.at(0, 0), 191);  // 0.25 x 0 + 0.75 x 255, rounded
  }
}

TEST_P(UrzTest, OneSetSampleIsEnoughAndOnlyThoseAreWritten) {
  // 3 x 3 source at equal sizes, only the bottom-right entry set. The float
  // and binary members sample (x, y) to (x + 1, y + 1), clamped; the tenths
  // member's positions -0.1, 0.7, 1.5 reach row and column 2 only at the end.
  std::vector<uint8_t> src(9, 50), mask(9, 0);
  mask[8] = 1;
  Plane dst(3, 3, 5, 0x11);
  call(src, mask, 3, 3, dst);
  const bool dec10 = GetParam().kind == k::UrzKind::kFixDec10;
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      const bool reached = dec10 ? (x == 2 && y == 2) : (x >= 1 && y >= 1);
      EXPECT_EQ(dst.at(x, y), reached ? 50 : 0x11) << x << "," << y;
    }
  }
  // The gap bytes after each row's width are never touched.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 3; x < 5; ++x) EXPECT_EQ(dst.data()[y * 5 + x], 0x11);
  EXPECT_TRUE(dst.guards_intact());
}

TEST_P(UrzTest, SingleRowAndColumnSourcesRepeatTheirOnlyRowOrColumn) {
  // One source row: both vertical samples are that row, so every
  // destination row is the same (the 2x weights are exact in every member).
  std::vector<uint8_t> line = {10, 250, 40}, mask(3, 1);
  Plane wide(6, 2, 6, 0);
  call(line, mask, 3, 1, wide);
  Plane tall(2, 6, 2, 0);
  call(line, mask, 1, 3, tall);
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(wide.at(x, 0), wide.at(x, 1)) << x;
  for (uint32_t y = 0; y < 6; ++y) EXPECT_EQ(tall.at(0, y), tall.at(1, y)) << y;
  EXPECT_NE(wide.at(2, 0), 0);
  EXPECT_TRUE(wide.guards_intact() && tall.guards_intact());
}

TEST_P(UrzTest, UnusableGeometryWritesNothing) {
  std::vector<uint8_t> src(4, 9), mask(4, 1);
  Plane dst(4, 3, 4, 0x66);
  QELVOCore& c = core;
  const Member fn = GetParam().fn;
  const bool* m = reinterpret_cast<const bool*>(mask.data());
  (c.*fn)(src.data(), m, 2, 2, dst.data(), 0, 3, 4);
  (c.*fn)(src.data(), m, 2, 2, dst.data(), 4, 0, 4);
  (c.*fn)(src.data(), m, 2, 2, dst.data(), 4, -3, 4);
  (c.*fn)(src.data(), m, 2, 2, dst.data(), 4, 3, 3);  // rows would overlap
  (c.*fn)(src.data(), m, 0, 2, dst.data(), 4, 3, 4);  // no source
  (c.*fn)(src.data(), m, 2, -1, dst.data(), 4, 3, 4);
  for (size_t i = 0; i < dst.bytes(); ++i) ASSERT_EQ(dst.data()[i], 0x66);
}

TEST_P(UrzTest, OversizedSourcesStayInsideThePlanes) {
  // 40000 rows shifted by 16 bits do not fit 32 bits: the positions wrap,
  // and the clamps still keep every read in the source and every write in
  // the destination.
  const int sh = 40000;
  std::vector<uint8_t> src(static_cast<size_t>(2) * sh, 90), mask(src.size(), 1);
  Plane dst(3, 5, 4, 0);
  call(src, mask, 2, sh, dst);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), 90);
  EXPECT_TRUE(dst.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(AllMembers, UrzTest, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<MemberInfo>& i) { return std::string(i.param.name); });

TEST(UrzEqualSizes, FloatAndBinaryMembersCopy) {
  std::mt19937 rng(2);
  std::vector<uint8_t> src(9 * 7), mask(9 * 7, 1);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  for (const MemberInfo& m : kMembers) {
    if (m.kind == k::UrzKind::kFixDec10) continue;
    Plane dst(9, 7, 9, 0);
    QELVOCore core;
    (core.*m.fn)(src.data(), reinterpret_cast<const bool*>(mask.data()), 9, 7, dst.data(), 9, 7, 9);
    for (uint32_t i = 0; i < 63; ++i) ASSERT_EQ(dst.data()[i], src[i]) << m.name << " " << i;
  }
}

TEST(UrzDec10, PositionsRunPastTheSourceAndClamp) {
  // 2 x 2 source into 8 x 8: positions -0.1, 0.7, 1.5, ... beyond the last
  // row and column repeat it.
  std::vector<uint8_t> src = {0, 100, 100, 200}, mask(4, 1);
  Plane dst(8, 8, 8, 0);
  QELVOCore core;
  core.fg_bilinear_urz_fix_dec10(src.data(), reinterpret_cast<const bool*>(mask.data()), 2, 2, dst.data(), 8, 8, 8);
  for (uint32_t y = 2; y < 8; ++y)
    for (uint32_t x = 2; x < 8; ++x) EXPECT_EQ(dst.at(x, y), 200);
  // Row 1 at 0.7: column 1 at 0.7 blends all four: 30 + 70 + ... = 140.
  EXPECT_EQ(dst.at(1, 1), 140);
}

// ---- the optimised single-precision member against its definition ----

// Every build of the range and pair-bit forms that the processor runs.
class UrzFloatForms : public qelvo_test::SimdLevelTest {};

TEST_P(UrzFloatForms, EqualsThePerPixelDefinitionOnRandomPlanes) {
  std::mt19937 rng(17);
  // Source widths around the 64-column words of the pair bits and the 16
  // lanes of a block; destination widths that end blocks at every tail.
  const int sw_list[] = {1, 2, 15, 17, 33, 63, 64, 65, 120, 129, 480};
  const int dw_list[] = {1, 15, 16, 17, 31, 33, 63, 64, 65, 513, 1100, 1920};
  const float densities[] = {0.0f, 0.03f, 0.5f, 1.0f};
  constexpr int kSw = sizeof sw_list / sizeof sw_list[0], kDw = sizeof dw_list / sizeof dw_list[0];
  for (int iter = 0; iter < kSw * kDw * 2; ++iter) {
    const int sw = sw_list[iter % kSw], sh = 1 + static_cast<int>(rng() % 12);
    const int dw = dw_list[(iter / kSw) % kDw], dh = 1 + static_cast<int>(rng() % 30);
    const int step = dw + static_cast<int>(rng() % 9);
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh), mask(src.size());
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    const float d = densities[iter % 4];
    for (auto& m : mask) m = (rng() % 1000) < d * 1000 ? 1 : (rng() % 7 == 0 ? 2 : 0);
    Plane a(dw, dh, step, 0x5A), b(dw, dh, step, 0x5A);
    for (size_t i = 0; i < a.bytes(); ++i) a.data()[i] = b.data()[i] = static_cast<uint8_t>(rng());
    // Source and mask end at an inaccessible page: no read past them.
    const qelvo_test::PageEndBuffer psrc(src), pmask(mask);
    k::bilinear_urz(k::UrzKind::kFloat, psrc.data(), pmask.data(), sw, sh, a.data(), dw, dh, step);
    k::bilinear_urz_float_reference(src.data(), mask.data(), sw, sh, b.data(), dw, dh, step);
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.bytes())) << sw << "x" << sh << " -> " << dw << "x" << dh;
    ASSERT_TRUE(a.guards_intact());
  }
}

// Mask layouts for the mask-driven paths of the single-precision member.
enum class MaskLayout {
  kEmpty,       // no entry set
  kStray,       // bytes other than 1 only: nothing counts as set
  kFirstPixel,  // only (0, 0)
  kLastPixel,   // only the bottom-right entry
  kLastRow,     // only the last row
  kLastColumn,  // only the last column
  kRing,        // a thin outline, as the edge marking leaves it
  kSparse,      // about 3 % at random
  kAlternate,   // every other column: runs of one
  kWordEdges,   // runs across the 64-column words and the halves of rows
  kFull,        // every entry
};

std::vector<uint8_t> make_mask(MaskLayout layout, int sw, int sh, std::mt19937& rng) {
  std::vector<uint8_t> m(static_cast<size_t>(sw) * sh, 0);
  auto at = [&](int x, int y) -> uint8_t& { return m[static_cast<size_t>(y) * sw + x]; };
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      uint8_t& v = at(x, y);
      switch (layout) {
        case MaskLayout::kEmpty:
          break;
        case MaskLayout::kStray:
          v = static_cast<uint8_t>(rng() % 3 == 0 ? 2 + rng() % 254 : 0);
          break;
        case MaskLayout::kFirstPixel:
          v = x == 0 && y == 0;
          break;
        case MaskLayout::kLastPixel:
          v = x == sw - 1 && y == sh - 1;
          break;
        case MaskLayout::kLastRow:
          v = y == sh - 1;
          break;
        case MaskLayout::kLastColumn:
          v = x == sw - 1;
          break;
        case MaskLayout::kRing: {
          const double dx = (x + 0.5) / sw - 0.5, dy = (y + 0.5) / sh - 0.5;
          const double r = std::sqrt(dx * dx + dy * dy);
          v = std::fabs(r - 0.3) < 1.5 / (sw < sh ? sw : sh);
          break;
        }
        case MaskLayout::kSparse:
          v = rng() % 100 < 3 ? 1 : (rng() % 50 == 0 ? 2 : 0);
          break;
        case MaskLayout::kAlternate:
          v = x % 2 == 0 && y % 3 != 1;
          break;
        case MaskLayout::kWordEdges:
          v = (x >= 60 && x <= 70) || (x >= 127 && x <= 129) || x == sw / 2 || (y == 1 && x > sw - 70);
          break;
        case MaskLayout::kFull:
          v = 1;
          break;
      }
    }
  }
  return m;
}

TEST_P(UrzFloatForms, MaskDrivenPathsEqualThePerPixelDefinition) {
  const MaskLayout layouts[] = {MaskLayout::kEmpty,     MaskLayout::kStray,   MaskLayout::kFirstPixel,
                                MaskLayout::kLastPixel, MaskLayout::kLastRow, MaskLayout::kLastColumn,
                                MaskLayout::kRing,      MaskLayout::kSparse,  MaskLayout::kAlternate,
                                MaskLayout::kWordEdges, MaskLayout::kFull};
  // The reference geometry, odd and non-integer up-scales, down-scales (one
  // reading more source columns per chunk of destination columns than the
  // inverse lookup covers), more destination rows than one batch (1536) and
  // more row groups (512), equal sizes, a single source pixel, rows walked
  // upwards, chunks whose source span is exactly as wide as the mask bits
  // kept per row (1024 columns) or one column wider, and up-scales by 2, 4
  // and 8, whose fractions away from the first rows and columns are whole
  // sixteenths.
  const struct {
    int sw, sh, dw, dh, pad;
    bool upwards;
  } geometries[] = {{480, 270, 1920, 1080, 0, false}, {37, 23, 111, 70, 5, false}, {17, 5, 100, 31, 1, false},
                    {100, 40, 33, 17, 0, false},      {3000, 3, 700, 5, 2, false}, {4, 3, 520, 1540, 0, false},
                    {48, 27, 48, 27, 3, false},       {1, 1, 9, 7, 0, false},      {29, 13, 77, 45, 4, true},
                    {90, 600, 100, 700, 2, false},    {1024, 6, 1024, 9, 1, false}, {1025, 5, 1024, 8, 0, false},
                    {61, 14, 122, 28, 3, false},      {50, 9, 200, 36, 0, true},   {30, 8, 240, 64, 1, false}};
  std::mt19937 rng(41);
  for (const auto& g : geometries) {
    // The largest planes take the layouts that matter for them.
    const bool large = static_cast<int64_t>(g.dw) * g.dh > 500000;
    for (MaskLayout layout : layouts) {
      if (large && layout != MaskLayout::kRing && layout != MaskLayout::kLastPixel &&
          layout != MaskLayout::kWordEdges) {
        continue;
      }
      std::vector<uint8_t> src(static_cast<size_t>(g.sw) * g.sh);
      for (auto& v : src) v = static_cast<uint8_t>(rng());
      const std::vector<uint8_t> mask = make_mask(layout, g.sw, g.sh, rng);
      const int stride = g.dw + g.pad;
      Plane a(g.dw, g.dh, stride, 0x5A), b(g.dw, g.dh, stride, 0x5A);
      for (size_t i = 0; i < a.bytes(); ++i) a.data()[i] = b.data()[i] = static_cast<uint8_t>(rng());
      // Upwards: the first row is the plane's last, the step negative.
      const int64_t first = g.upwards ? static_cast<int64_t>(g.dh - 1) * stride : 0;
      const int step = g.upwards ? -stride : stride;
      // Source and mask end at an inaccessible page: no read past them.
      const qelvo_test::PageEndBuffer psrc(src), pmask(mask);
      k::bilinear_urz(k::UrzKind::kFloat, psrc.data(), pmask.data(), g.sw, g.sh, a.data() + first, g.dw, g.dh, step);
      k::bilinear_urz_float_reference(src.data(), mask.data(), g.sw, g.sh, b.data() + first, g.dw, g.dh, step);
      ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.bytes()))
          << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh << " layout " << static_cast<int>(layout);
      ASSERT_TRUE(a.guards_intact());
    }
  }
}

QELVO_INSTANTIATE_SIMD_LEVELS(UrzFloatForms);

// ---- the fixed-point members against positions computed by multiplication ----

void fixed_reference(const MemberInfo& m, const std::vector<uint8_t>& src, const std::vector<uint8_t>& mask, int sw,
                     int sh, Plane& dst) {
  const int dw = static_cast<int>(dst.width()), dh = static_cast<int>(dst.height());
  const int bx = m.bx, by = m.by;
  const int step_y = (sh << by) / dh, step_x = (sw << bx) / dw;
  const int start_y = step_y / 2 - (1 << (by - 1)), start_x = step_x / 2 - (1 << (bx - 1));
  for (int i = 0; i < dh; ++i) {
    const int py = start_y + i * step_y;
    const int y0 = std::clamp(py >> by, 0, sh - 1), y1 = std::min(y0 + 1, sh - 1);
    const int fy = py & ((1 << by) - 1);
    for (int j = 0; j < dw; ++j) {
      const int px = start_x + j * step_x;
      const int x0 = std::clamp(px >> bx, 0, sw - 1), x1 = std::min(x0 + 1, sw - 1);
      const int fx = px & ((1 << bx) - 1);
      if (!(mask[y0 * sw + x0] == 1 || mask[y0 * sw + x1] == 1 || mask[y1 * sw + x0] == 1 || mask[y1 * sw + x1] == 1))
        continue;
      const int tl = src[y0 * sw + x0], tr = src[y0 * sw + x1], bl = src[y1 * sw + x0], br = src[y1 * sw + x1];
      const int gx = (1 << bx) - fx, gy = (1 << by) - fy;
      int v;
      if (m.one_stage) {
        v = ((gx * tl + fx * tr) * gy + (gx * bl + fx * br) * fy + 32768) >> 16;
      } else {
        const int top = (gx * tl + fx * tr + (1 << (bx - 1))) >> bx;
        const int bot = (gx * bl + fx * br + (1 << (bx - 1))) >> bx;
        v = (gy * top + fy * bot + (1 << (by - 1))) >> by;
      }
      dst.at(j, i) = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

// The integer blend is taken only where a fraction is a whole number of
// sixteenths in [0, 1]; everything else, NaN and infinities included, must
// say so.
TEST(UrzSixteenths, OnlyWholeSixteenthsInTheUnitInterval) {
  namespace urz = qelvo::kernels::urz;
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float f;
    uint8_t want;
  } cases[] = {{0.0f, 0},
               {-0.0f, 0},
               {0.0625f, 1},
               {0.5f, 8},
               {0.9375f, 15},
               {1.0f, 16},
               {1.0625f, urz::kNotSixteenths},
               {-0.0625f, urz::kNotSixteenths},
               {0.03125f, urz::kNotSixteenths},
               {0.3f, urz::kNotSixteenths},
               {std::nextafter(1.0f, 0.0f), urz::kNotSixteenths},
               {std::numeric_limits<float>::denorm_min(), urz::kNotSixteenths},
               {524288.0f, urz::kNotSixteenths},
               {1.0e30f, urz::kNotSixteenths},
               {inf, urz::kNotSixteenths},
               {-inf, urz::kNotSixteenths},
               {std::numeric_limits<float>::quiet_NaN(), urz::kNotSixteenths}};
  for (const auto& c : cases) EXPECT_EQ(urz::sixteenths(c.f), c.want) << c.f;
}

TEST(UrzFixed, EqualsTheDefinitionOnRandomPlanes) {
  std::mt19937 rng(23);
  for (const MemberInfo& m : kMembers) {
    if (m.bx == 0) continue;
    for (int iter = 0; iter < 30; ++iter) {
      const int sw = 1 + static_cast<int>(rng() % 20), sh = 1 + static_cast<int>(rng() % 12);
      const int dw = 1 + static_cast<int>(rng() % 70), dh = 1 + static_cast<int>(rng() % 40);
      std::vector<uint8_t> src(static_cast<size_t>(sw) * sh), mask(src.size());
      for (auto& v : src) v = static_cast<uint8_t>(rng());
      for (auto& v : mask) v = rng() % 3 == 0;
      Plane a(dw, dh, dw + 2, 0x42), b(dw, dh, dw + 2, 0x42);
      k::bilinear_urz(m.kind, src.data(), mask.data(), sw, sh, a.data(), dw, dh, dw + 2);
      fixed_reference(m, src, mask, sw, sh, b);
      ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.bytes())) << m.name << " iter " << iter;
    }
  }
}

}  // namespace
