// Depth-to-blur mapping: the register-record, descriptor and four-plane
// forms, their worked values, geometry and the table keep/rebuild rule.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "kernels.h"
#include "page_end_buffer.h"
#include "simd.h"
#include "simd_levels.h"
#include "tuning_db.h"

namespace {

using qelvo_test::Plane;
namespace k = qelvo::kernels;

// The argument order (focus, clear range, gains, caps) differs from the order in which fields()
// and params() list the values. They are all plain integers, so two swapped arguments would still
// compile.
QELVOCore::bok_csr record(uint32_t F, uint32_t C, uint32_t gb, uint32_t gf, uint32_t mb, uint32_t mf,
                          uint32_t single = 0) {
  QELVOCore::bok_csr r;
  std::memset(&r, 0, sizeof r);
  r.bm_en = 1;
  r.bm_focus = F;
  r.bm_single_side = single;
  r.bm_gain_bg = gb;
  r.bm_gain_fg = gf;
  r.bm_clear_range = C;
  r.bm_max_blur_bg = mb;
  r.bm_max_blur_fg = mf;
  return r;
}

// Passes the values by position, so this list has to follow the order of BlurMapFields. Tests use
// it to ask blur_map_value for the mapping that the record describes.
k::BlurMapFields fields(const QELVOCore::bok_csr& r) {
  return k::BlurMapFields{r.bm_focus,       r.bm_single_side, r.bm_gain_bg,   r.bm_gain_fg,
                          r.bm_clear_range, r.bm_max_blur_bg, r.bm_max_blur_fg};
}

class BlurMappingTest : public ::testing::Test {
 protected:
  // bm_lut_built belongs to the process and not to a core, so a table built in one test would
  // otherwise affect whether the next test's core builds its own.
  void SetUp() override { qelvo::bm_lut_built = false; }
  QELVOCore core;
};

// ---- register-record form ----

struct RecordCase {
  const char* name;
  QELVOCore::bok_csr rec;
  std::vector<std::pair<int, int>> values;  // depth -> blur
};

class RecordFormTest : public BlurMappingTest, public ::testing::WithParamInterface<RecordCase> {};

// Lays the case's depths out as one row of n pixels and holds each result against both the listed
// value and the per-value function.
TEST_P(RecordFormTest, MapsWorkedValues) {
  const RecordCase& c = GetParam();
  QELVOCore::bok_csr rec = c.rec;
  const uint32_t n = static_cast<uint32_t>(c.values.size());
  Plane src(n, 1, n), dst(n, 1, n, 0xEE);
  for (uint32_t i = 0; i < n; ++i) src.at(i, 0) = static_cast<uint8_t>(c.values[i].first);
  core.blur_mapping(src.data(), dst.data(), n, 1, n, n, &rec);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(dst.at(i, 0), c.values[i].second) << "depth " << c.values[i].first;
    EXPECT_EQ(k::blur_map_value(static_cast<uint32_t>(c.values[i].first), fields(rec)), c.values[i].second);
  }
  EXPECT_TRUE(dst.guards_intact());
}

// With gain 32 the shift by 5 cancels the gain, so the blur is 100 - depth - 10, which is 40 at
// depth 50. From depth 90 up it stays 0, also past the focus, where the two-sided form would rise
// again.
std::vector<std::pair<int, int>> single_sided_values() {
  std::vector<std::pair<int, int>> v = {{0, 90}, {50, 40}, {89, 1}};
  for (int d = 90; d < 256; d += 11) v.push_back({d, 0});
  v.push_back({255, 0});
  return v;
}

// Below the focus the background gain and cap apply, above it the foreground ones. In two_sided,
// depth 0 is 100 from the focus, the clear range leaves 90, and (90 x 64) >> 5 = 180, under the
// cap of 200. Depth 111 leaves 1, and (1 x 32) >> 5 = 1. In focus_above_255, depth 0 leaves 290,
// which the cap cuts to 255.
INSTANTIATE_TEST_SUITE_P(
    Worked, RecordFormTest,
    ::testing::Values(
        RecordCase{"two_sided",
                   record(100, 10, 64, 32, 200, 255),
                   {{0, 180}, {50, 80}, {89, 2}, {90, 0}, {95, 0}, {100, 0}, {110, 0}, {111, 1}, {200, 90},
                    {255, 145}}},
        RecordCase{"single_sided", record(100, 10, 32, 32, 200, 255, 1), single_sided_values()},
        // Caps above 255 act as 255: (255 x 255) >> 5 = 2032 would otherwise
        // store its low byte 240.
        RecordCase{"cap_above_255", record(0, 0, 255, 255, 300, 300), {{255, 255}, {3, 23}}},
        RecordCase{"cap_below_255_background", record(255, 0, 255, 0, 100, 0), {{0, 100}, {250, 39}}},
        // Fields outside the byte range take the general path.
        RecordCase{"gain_above_255", record(100, 0, 1000, 4096, 255, 255), {{99, 31}, {101, 128}, {100, 0}}},
        RecordCase{"focus_above_255", record(300, 10, 32, 32, 255, 255), {{0, 255}, {255, 35}}}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return i.param.name; });

TEST_F(BlurMappingTest, RecordFormWritesExactlyTheRowsWidth) {
  // 4 rows of 6 pixels with different row steps: 24 bytes written, none
  // between a row's width and the next row.
  Plane src(6, 4, 9), dst(6, 4, 11, 0x5A);
  // Fills the source gaps too, with the ramp carried on, so a wrong row step would pick up other
  // depths. The last row stops at 6 because the buffer ends with its last pixel.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 9 && (y < 3 || x < 6); ++x) src.data()[y * 9 + x] = static_cast<uint8_t>(40 * y + 7 * x);
  QELVOCore::bok_csr rec = record(100, 10, 64, 32, 200, 255);
  core.blur_mapping(src.data(), dst.data(), 6, 4, 9, 11, &rec);
  size_t changed = 0;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 11 && (y < 3 || x < 6); ++x) {
      const uint8_t got = dst.data()[y * 11 + x];
      if (x < 6) {
        EXPECT_EQ(got, k::blur_map_value(src.at(x, y), fields(rec)));
        ++changed;
      } else {
        EXPECT_EQ(got, 0x5A) << "gap byte " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(changed, 24u);
  EXPECT_TRUE(dst.guards_intact());
}

TEST_F(BlurMappingTest, RecordFormIgnoresUnusableGeometry) {
  // Focus 0, no clear range and gain 32 map each depth to itself, so a call that did run would
  // write 200 over the 0x11 fill.
  QELVOCore::bok_csr rec = record(0, 0, 32, 32, 255, 255);
  Plane src(8, 3, 8, 200), dst(8, 3, 8, 0x11);
  core.blur_mapping(src.data(), dst.data(), 0, 3, 8, 8, &rec);
  core.blur_mapping(src.data(), dst.data(), 8, 0, 8, 8, &rec);
  // Rows that would overlap: a step below the width with more than one row.
  core.blur_mapping(src.data(), dst.data(), 8, 3, 4, 8, &rec);
  core.blur_mapping(src.data(), dst.data(), 8, 3, 8, 4, &rec);
  core.blur_mapping(src.data(), dst.data(), 8, 3, 8, 8, nullptr);
  for (uint32_t i = 0; i < dst.bytes(); ++i) EXPECT_EQ(dst.data()[i], 0x11);
  // One row needs no step.
  core.blur_mapping(src.data(), dst.data(), 8, 1, 0, 0, &rec);
  EXPECT_EQ(dst.at(7, 0), 200);
  EXPECT_EQ(dst.at(0, 1), 0x11);
}

// ---- every SIMD level against the per-pixel definition ----

class BlurMappingLevelTest : public qelvo_test::SimdLevelTest {};

// Widths that hit every tail of the 16-, 32- and 64-pixel blocks.
const uint32_t kWidths[] = {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 79, 127, 128, 129, 193};

// Maps a random plane whose last row ends at the last byte of a page on both
// sides, with row steps above the width, and checks every byte written
// against the per-pixel definition and every gap byte untouched.
void check_record_plane(const k::BlurMapFields& f, uint32_t w, uint32_t h, uint32_t ss, uint32_t ds,
                        std::mt19937& rng) {
  const size_t src_bytes = static_cast<size_t>(h - 1) * ss + w, dst_bytes = static_cast<size_t>(h - 1) * ds + w;
  qelvo_test::PageEndBuffer src(src_bytes), dst(dst_bytes);
  for (size_t i = 0; i < src_bytes; ++i) src.data()[i] = static_cast<uint8_t>(rng());
  // Every depth appears at least once where the plane is big enough.
  for (size_t i = 0; i < src_bytes && i < 256; ++i) src.data()[(i * 97) % src_bytes] = static_cast<uint8_t>(i);
  std::memset(dst.data(), 0x77, dst_bytes);
  k::blur_map_plane(src.data(), dst.data(), w, h, ss, ds, f);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      ASSERT_EQ(dst.data()[static_cast<size_t>(y) * ds + x], k::blur_map_value(src.data()[static_cast<size_t>(y) * ss + x], f))
          << "w " << w << " x " << x << " y " << y;
    }
    for (uint32_t x = w; x < ds && y + 1 < h; ++x) ASSERT_EQ(dst.data()[static_cast<size_t>(y) * ds + x], 0x77);
  }
}

TEST_P(BlurMappingLevelTest, RecordFormMatchesPerPixelDefinitionOnRandomPlanes) {
  std::mt19937 rng(7);
  auto pick = [&](uint32_t hi) { return static_cast<uint32_t>(rng() % (hi + 1)); };
  for (int iter = 0; iter < 450; ++iter) {
    const uint32_t w = kWidths[iter % 15], h = 1 + pick(4);
    const uint32_t ss = w + pick(9), ds = w + pick(9);
    k::BlurMapFields f;
    const bool wild = iter % 5 == 4;  // fields outside the byte range
    f.focus = wild ? static_cast<uint32_t>(rng()) : pick(255);
    f.clear_range = wild ? static_cast<uint32_t>(rng()) : (iter % 3 ? pick(40) : pick(300));
    f.gain_bg = wild ? static_cast<uint32_t>(rng()) : pick(255);
    f.gain_fg = wild ? static_cast<uint32_t>(rng()) : (iter % 7 ? pick(127) : pick(255));
    f.max_blur_bg = iter % 4 ? pick(255) : static_cast<uint32_t>(rng());
    f.max_blur_fg = iter % 4 ? pick(255) : static_cast<uint32_t>(rng());
    f.single_side = iter % 2;
    check_record_plane(f, w, h, ss, ds, rng);
    if (HasFatalFailure()) return;
  }
}

TEST_P(BlurMappingLevelTest, RecordFormMatchesPerPixelDefinitionAtExtremeFields) {
  // Caps that no blur reaches, one cap for both sides, a cap per side, caps
  // exactly at a side's largest blur, gains at the byte ends and at the
  // signed-byte edge (127, 128), the focus and clear range at their ends.
  struct Case {
    uint32_t F, C, gb, gf, mb, mf, single;
  };
  const Case cases[] = {
      {120, 15, 48, 40, 200, 180, 0},  // no cap acts
      {120, 15, 48, 40, 100, 60, 0},   // each side its own cap
      {120, 15, 48, 40, 100, 100, 0},  // one cap
      {120, 15, 48, 40, 157, 150, 0},  // caps at the largest blurs
      {120, 15, 48, 40, 156, 149, 0},  // one below them
      {120, 15, 48, 40, 90, 255, 0},   // background cap, foreground below it
      {100, 10, 127, 128, 255, 255, 0},
      {100, 10, 128, 127, 30, 255, 0},
      {0, 0, 255, 255, 255, 255, 0},
      {255, 0, 255, 255, 254, 1, 0},
      {0, 0, 255, 255, 0, 0, 0},
      {255, 255, 255, 255, 255, 255, 0},
      {128, 300, 255, 255, 255, 255, 0},
      {128, 0, 0, 0, 255, 255, 0},
      {200, 10, 255, 255, 300, 7, 1},
      {255, 0, 255, 0, 100, 0, 1},
      {0, 0, 255, 255, 255, 255, 1},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    const k::BlurMapFields f{c.F, c.single, c.gb, c.gf, c.C, c.mb, c.mf};
    for (uint32_t w : {1u, 17u, 63u, 64u, 65u, 256u, 300u}) {
      check_record_plane(f, w, 3, w + 3, w + 1, rng);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(BlurMappingLevelTest, RecordFormMatchesPerPixelDefinitionOnLargePlanes) {
  // Planes of thousands of pixels, which a build may map through a table
  // filled once per plane instead of row by row, under each use of the caps
  // and both mappings, at widths with and without tails, with row steps above
  // the width and without padding (a plane a build may map as one row).
  struct Case {
    uint32_t F, C, gb, gf, mb, mf, single;
  };
  const Case cases[] = {
      {120, 15, 48, 40, 200, 180, 0},  // no cap acts
      {120, 15, 48, 40, 100, 100, 0},  // one cap
      {120, 15, 48, 40, 100, 60, 0},   // each side its own cap
      {100, 10, 255, 128, 254, 1, 0},
      {200, 10, 255, 255, 300, 7, 1},
  };
  struct Geometry {
    uint32_t w, h, ss, ds;
  };
  const Geometry geometries[] = {{1920, 2, 1923, 1921}, {65, 60, 67, 66}, {481, 9, 481, 490},
                                   {31, 200, 33, 31},   {481, 9, 481, 481}, {63, 70, 63, 63}};
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    const k::BlurMapFields f{c.F, c.single, c.gb, c.gf, c.C, c.mb, c.mf};
    for (const Geometry& g : geometries) {
      check_record_plane(f, g.w, g.h, g.ss, g.ds, rng);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(BlurMappingLevelTest, TableFormsMatchTheirTables) {
  // The table path of the plane (gains above a byte), the descriptor run and
  // a table of random entries, on every width tail.
  std::mt19937 rng(5);
  uint8_t lut[256];
  for (auto& e : lut) e = static_cast<uint8_t>(rng());
  for (uint32_t w : kWidths) {
    const uint32_t h = 3, ss = w + 5, ds = w + 2;
    const size_t src_bytes = (h - 1) * ss + w, dst_bytes = (h - 1) * ds + w;
    qelvo_test::PageEndBuffer src(src_bytes), dst(dst_bytes);
    for (size_t i = 0; i < src_bytes; ++i) src.data()[i] = static_cast<uint8_t>(i < 256 ? 255 - i : rng());
    std::memset(dst.data(), 0x66, dst_bytes);
    k::apply_lut_plane(src.data(), dst.data(), w, h, ss, ds, lut);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(dst.data()[y * ds + x], lut[src.data()[y * ss + x]]) << w << " " << x;
      for (uint32_t x = w; x < ds && y + 1 < h; ++x) ASSERT_EQ(dst.data()[y * ds + x], 0x66);
    }

    k::BlurMapFields f{120, 0, 400, 40, 15, 200, 180};
    check_record_plane(f, w, h, ss, ds, rng);
    if (HasFatalFailure()) return;

    const BOKParams p{1, 120, 0, 48, 40, 15, 200, 180, BOKZoomRatio{1, 1, 1, 1}};
    qelvo_test::PageEndBuffer run(src_bytes);
    k::blur_map_run(src.data(), run.data(), static_cast<uint32_t>(src_bytes), p, 119.5);
    for (size_t i = 0; i < src_bytes; ++i) ASSERT_EQ(run.data()[i], k::blur_map_params_value(src.data()[i], p, 119.5));
  }
}

QELVO_INSTANTIATE_SIMD_LEVELS(BlurMappingLevelTest);

// ---- descriptor form ----

BOKParams params(int32_t F, int32_t C, int32_t gb, int32_t gf, int32_t mb, int32_t mf, int32_t single = 0) {
  // Puts the arguments into BOKParams order: the clear range C, second here, goes in after the two
  // gains.
  return BOKParams{1, F, single, gb, gf, C, mb, mf, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f}};
}

TEST_F(BlurMappingTest, DescriptorFormMapsTheWholeRunAgainstTheFrameFocus) {
  // Two rows of 4 at stride 6: the run of size 10 covers the gap bytes too.
  Plane in(4, 2, 6), out(4, 2, 6, 0x33);
  // Entries 4 and 5 (150 and 160) land in the gap after row 0. They are still mapped, to 40 and
  // 50, because this form walks bi.size bytes and not rows.
  const uint8_t depth[10] = {0, 50, 89, 100, 150, 160, 111, 200, 255, 90};
  std::memcpy(in.data(), depth, 10);
  QELVOBufferInfo bi = in.info(), bo = out.info();
  ASSERT_EQ(bi.size, 10u);
  core.focus = 100.0;
  core.blur_mapping(bi, bo, params(100, 10, 64, 32, 200, 255));
  const uint8_t expect[10] = {180, 80, 2, 0, 40, 50, 1, 90, 145, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out.data()[i], expect[i]) << i;

  // With the frame focus at -1 every depth takes the foreground side.
  core.focus = -1.0;
  // The frame focus picks the side, while the distance is still measured from the focus of 100 in
  // the parameters. Depth 0 lies above -1 and so takes the foreground gain, with |0 - 100| - 10 =
  // 90.
  core.blur_mapping(bi, bo, params(100, 10, 64, 32, 200, 255));
  EXPECT_EQ(out.data()[0], 90);  // (90 x 32) >> 5, not the background 180
  EXPECT_EQ(out.data()[1], 40);

  // Single-sided: max(0, max(0, F - v) - C) x Gb >> 5, capped at Mb.
  core.focus = 100.0;
  core.blur_mapping(bi, bo, params(100, 10, 32, 32, 200, 255, 1));
  EXPECT_EQ(out.data()[0], 90);
  EXPECT_EQ(out.data()[7], 0);
  EXPECT_TRUE(out.guards_intact());
}

TEST_F(BlurMappingTest, DescriptorFormCapsEnterUnsignedAndUncapped) {
  // The value function takes the frame focus as its last argument, 0.0 here, so depths above 0 use
  // the foreground gain and cap. The first check has (255 x 255) >> 5 = 2032 before the cap. In
  // the last one 200 x -32 = -6400 shifts to -200, which as an unsigned number is 4294967096, so
  // the cap of 77 is smaller.
  core.focus = 0.0;
  // Mf = 300 is not limited to 255: min(2032, 300) stores the low byte 44.
  EXPECT_EQ(k::blur_map_params_value(255, params(0, 0, 0, 255, 0, 300), 0.0), 44);
  // A negative cap is a huge unsigned one.
  EXPECT_EQ(k::blur_map_params_value(255, params(0, 0, 0, 32, 0, -1), 0.0), 255);
  // A negative gain: the arithmetic shift keeps the sign, the unsigned
  // minimum then picks the cap.
  EXPECT_EQ(k::blur_map_params_value(200, params(0, 0, 0, -32, 0, 77), 0.0), 77);
}

TEST_F(BlurMappingTest, DescriptorFormWritesNothingForAnEmptyRunAndStaysInTheOutput) {
  // Depth 0 with focus 100, no clear range and gain 32 maps to 100. That differs from the 0x44
  // (68) fill, so the checks below can tell written bytes from untouched ones.
  Plane in(8, 1, 8, 0), out(8, 1, 8, 0x44);
  QELVOBufferInfo bi = in.info(), bo = out.info();
  core.focus = 100.0;
  bi.size = 0;
  core.blur_mapping(bi, bo, params(100, 0, 32, 32, 255, 255));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.data()[i], 0x44);
  // An output plane smaller than the input run receives only its own size.
  bi.size = 8;
  bo.size = 5;
  core.blur_mapping(bi, bo, params(100, 0, 32, 32, 255, 255));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out.data()[i], 100);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(out.data()[i], 0x44);
  // An output without a size of its own takes the input's run.
  bo.size = 0;
  core.blur_mapping(bi, bo, params(100, 0, 32, 32, 255, 255));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.data()[i], 100);
  bo.va = nullptr;
  core.blur_mapping(bi, bo, params(100, 0, 32, 32, 255, 255));  // no crash
}

// ---- four-plane form ----

class FourPlaneTest : public BlurMappingTest {
 protected:
  void SetUp() override {
    BlurMappingTest::SetUp();
    tuning = qelvo_test::preset_tuning();
    // Points into the vector's own storage, so tests may change entries in place but must not
    // resize the vector.
    core.tuningDB = tuning.data();
    // A depth of field of 40 is scale 1: the tuned gains apply as given.
    core.dof = 40;
    core.focus = 100.0;
    // Equal values mean no change of focus, so a rebuild has to come from the flag or an all-zero
    // table unless a test moves focus_pre.
    core.focus_pre = 100.0;
    core.adbParam.word[73] = 1;
    core.adbParam.word[74] = 1;
  }
  // Anchors that hold the given values at every focus up to 255.
  void set_mapping(uint32_t gain_bg, uint32_t gain_fg, uint32_t cr, uint32_t cap_bg, uint32_t cap_fg) {
    const uint32_t sets[3][2] = {{qelvo::TUN_DOF_BLUR_GAIN_BG_X0_L, gain_bg},
                                 {qelvo::TUN_DOF_BLUR_GAIN_FG_X0_L, gain_fg},
                                 {qelvo::TUN_DOF_CLEAR_RANGE_X0_L, cr}};
    // Each group is four words in a row: position, value, position, value. With the same value at
    // both anchors the result does not depend on the focus.
    for (const auto& s : sets) {
      tuning[s[0]] = 255;
      tuning[s[0] + 1] = s[1];
      tuning[s[0] + 2] = 255;
      tuning[s[0] + 3] = s[1];
    }
    tuning[qelvo::TUN_DOF_MAX_BLUR_VALUE_BG_L] = cap_bg;
    tuning[qelvo::TUN_DOF_MAX_BLUR_VALUE_FG_L] = cap_fg;
  }
  // Zeroed descriptors carry null addresses, so the call works on the table and the parameter
  // record and moves no pixels.
  void run() {
    QELVOBufferInfo none;
    std::memset(&none, 0, sizeof none);
    QELVOBufferInfo a = none, b = none, c = none, d = none;
    core.blur_mapping(a, b, c, d);
  }
  std::vector<uint32_t> tuning;
};

struct LutCase {
  const char* name;
  uint32_t gain_bg, gain_fg, cr, cap_bg, cap_fg;
  std::vector<std::pair<int, int>> entries;  // first..last -> value, as (index, value)
};

class FourPlaneTableTest : public FourPlaneTest, public ::testing::WithParamInterface<LutCase> {};

std::vector<std::pair<int, int>> span(int first, int last, int value) {
  std::vector<std::pair<int, int>> v;
  for (int i = first; i <= last; ++i) v.push_back({i, value});
  return v;
}
std::vector<std::pair<int, int>> join(std::vector<std::vector<std::pair<int, int>>> parts) {
  std::vector<std::pair<int, int>> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_P(FourPlaneTableTest, BuildsTheTable) {
  const LutCase& c = GetParam();
  set_mapping(c.gain_bg, c.gain_fg, c.cr, c.cap_bg, c.cap_fg);
  run();
  for (const auto& e : c.entries) EXPECT_EQ(core.bm_lut[e.first], e.second) << "entry " << e.first;
  EXPECT_TRUE(qelvo::bm_lut_built);
}

// Here entries above the focus of 100 take the background gain and cap and those below it the
// foreground ones, the reverse of the record form, and the divisor is the depth itself. In
// gains_64_32, entry 150 is (150 - 100 - 10) x 64 / 150 = 17 and entry 60 is 30 x 32 / 60 = 16. In
// the second case entry 200 would be 90 x 400 / 200 = 180 but stops at the cap of 120. Entry 0
// gets the foreground cap.
INSTANTIATE_TEST_SUITE_P(
    Worked, FourPlaneTableTest,
    ::testing::Values(LutCase{"gains_64_32",
                              64,
                              32,
                              10,
                              255,
                              255,
                              join({{{0, 255}, {1, 255}, {2, 255}, {10, 255}, {45, 32}, {60, 16}},
                                    span(89, 111, 0),
                                    {{150, 17}, {200, 28}, {255, 36}}})},
                      LutCase{"gains_400_capped",
                              400,
                              400,
                              10,
                              120,
                              90,
                              join({span(0, 60, 90), {{89, 4}}, span(90, 110, 0),
                                    {{111, 3}, {150, 106}, {200, 120}, {255, 120}}})}),
    [](const ::testing::TestParamInfo<LutCase>& i) { return i.param.name; });

TEST_F(FourPlaneTest, ScalesTheGainsByTheDepthOfField) {
  set_mapping(64, 64, 10, 255, 255);
  core.dof = 20;  // s = 0.5: g = h = 32
  run();
  EXPECT_EQ(core.bm_lut[150], 8);   // 40 x 32 / 150
  EXPECT_EQ(core.bm_lut[45], 32);   // 45 x 32 / 45
}

TEST_F(FourPlaneTest, ResetsTheParameterRecordButKeepsItsFocus) {
  set_mapping(64, 32, 10, 255, 255);
  // Apart from the focus and the zoom ratios, each field starts at a value other than the one
  // expected after the run, so a field that the reset skips shows up.
  core.bok_params = BOKParams{1, 77, 1, 5, 6, 7, 8, 9, BOKZoomRatio{2.0f, 3.0f, 4.0f, 5.0f}};
  run();
  EXPECT_EQ(core.bok_params.bm_en, 0);
  EXPECT_EQ(core.bok_params.bm_focus, 77);
  EXPECT_EQ(core.bok_params.bm_single_side, 0);
  // The tuning asks for a background gain of 64 and a clear range of 10. The 32 here and the 0
  // below show that the reset writes its own values and not the tuned ones.
  EXPECT_EQ(core.bok_params.bm_gain_bg, 32);
  EXPECT_EQ(core.bok_params.bm_gain_fg, 32);
  EXPECT_EQ(core.bok_params.bm_clear_range, 0);
  EXPECT_EQ(core.bok_params.bm_max_blur_bg, 255);
  EXPECT_EQ(core.bok_params.bm_max_blur_fg, 255);
  EXPECT_EQ(core.bok_params.zoomRatio.p2, 5.0f);
}

TEST_F(FourPlaneTest, KeepsOrRebuildsTheTable) {
  set_mapping(64, 32, 10, 255, 255);
  run();
  ASSERT_EQ(core.bm_lut[150], 17);
  // Same focus: kept, even with another depth of field.
  core.dof = 20;
  run();
  EXPECT_EQ(core.bm_lut[150], 17);
  // Another focus: rebuilt at the new scale.
  core.focus_pre = 99.0;
  // The differing focus_pre forces the rebuild, which now picks up dof 20: the gain is 64 x 0.5 =
  // 32, and 40 x 32 / 150 = 8.
  run();
  EXPECT_EQ(core.bm_lut[150], 8);

  // A fresh instance has an all-zero table and always builds.
  QELVOCore other;
  other.tuningDB = tuning.data();
  other.dof = 40;
  // The focus values are equal and the runs above left the flag set, so the all-zero table is the
  // one reason left for this core to build.
  other.focus = other.focus_pre = 100.0;
  QELVOBufferInfo none;
  std::memset(&none, 0, sizeof none);
  QELVOBufferInfo a = none, b = none, c = none, d = none;
  other.blur_mapping(a, b, c, d);
  EXPECT_EQ(other.bm_lut[150], 17);

  // Until the process-wide flag is set, even a non-zero table is rebuilt.
  qelvo::bm_lut_built = false;
  // The 9s make the table non-zero, so the cleared flag is the one reason to rebuild. That rebuild
  // sets the flag again, and the second fill of 9s then survives its call.
  std::memset(other.bm_lut, 9, sizeof other.bm_lut);
  other.blur_mapping(a, b, c, d);
  EXPECT_EQ(other.bm_lut[150], 17);
  std::memset(other.bm_lut, 9, sizeof other.bm_lut);
  other.blur_mapping(a, b, c, d);
  EXPECT_EQ(other.bm_lut[150], 9);
}

TEST_F(FourPlaneTest, MapsOrCopiesEachPairUnderItsSwitch) {
  set_mapping(64, 32, 10, 255, 255);
  Plane in1(5, 3, 7), in2(3, 2, 4), out1(5, 3, 9, 0xC3), out2(3, 2, 6, 0xC3);
  for (size_t i = 0; i < in1.bytes(); ++i) in1.data()[i] = static_cast<uint8_t>(20 * i);
  for (size_t i = 0; i < in2.bytes(); ++i) in2.data()[i] = static_cast<uint8_t>(150 + 7 * i);
  QELVOBufferInfo i1 = in1.info(), i2 = in2.info(), o1 = out1.info(), o2 = out2.info();
  core.adbParam.word[74] = 0;  // "QEL_VO_F2_BM_EN": copy F2
  core.blur_mapping(i1, i2, o1, o2);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(out1.at(x, y), core.bm_lut[in1.at(x, y)]);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(out2.at(x, y), in2.at(x, y));
  for (uint32_t x = 5; x < 9; ++x) EXPECT_EQ(out1.data()[x], 0xC3);
  EXPECT_EQ(out2.data()[3], 0xC3);

  // A null F1 output leaves the F1 pair alone.
  Plane fresh(5, 3, 9, 0xC3);
  QELVOBufferInfo of = fresh.info();
  // Only the address goes; the other members still describe a plane, so it is the null address
  // that makes the call pass over F1.
  of.va = nullptr;
  core.adbParam.word[74] = 1;
  core.blur_mapping(i1, i2, of, o2);
  for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(out2.at(x, 0), core.bm_lut[in2.at(x, 0)]);
  for (size_t i = 0; i < fresh.bytes(); ++i) EXPECT_EQ(fresh.data()[i], 0xC3);
  EXPECT_TRUE(out1.guards_intact() && out2.guards_intact());
}

TEST_F(FourPlaneTest, OutputsContributeOnlyAddressAndStride) {
  set_mapping(64, 32, 10, 255, 255);
  Plane in1(6, 4, 6), out1(6, 4, 9, 0x21);
  QELVOBufferInfo none;
  std::memset(&none, 0, sizeof none);
  QELVOBufferInfo i1 = in1.info(), o1 = out1.info(), a = none, b = none;
  // These sizes would cover next to nothing or nothing at all, so the 6 x 4 area that gets mapped
  // has to come from the input's descriptor.
  o1.width = 1;
  o1.height = 0;
  o1.size = 0;
  core.blur_mapping(i1, a, o1, b);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(out1.at(x, y), core.bm_lut[0]);
    if (y < 3) {
      for (uint32_t x = 6; x < 9; ++x) EXPECT_EQ(out1.at(x, y), 0x21);
    }
  }
  EXPECT_TRUE(out1.guards_intact());
}

TEST_F(FourPlaneTest, DoesNothingWithoutATuningDatabase) {
  core.tuningDB = nullptr;
  // A marker: a call that got as far as resetting the record would store 32 here.
  core.bok_params.bm_gain_bg = 5;
  Plane in1(4, 1, 4, 100), out1(4, 1, 4, 0x21);
  QELVOBufferInfo none;
  std::memset(&none, 0, sizeof none);
  QELVOBufferInfo i1 = in1.info(), o1 = out1.info(), a = none, b = none;
  core.blur_mapping(i1, a, o1, b);
  EXPECT_EQ(out1.at(0, 0), 0x21);
  EXPECT_EQ(core.bok_params.bm_gain_bg, 5);
  EXPECT_FALSE(qelvo::bm_lut_built);
}

}  // namespace
