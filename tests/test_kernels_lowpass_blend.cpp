// The binomial low-pass through the working buffer's temporary, and alpha
// blending.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "kernels.h"
#include "simd.h"
#include "log_capture.h"
#include "page_end_buffer.h"
#include "simd_levels.h"

namespace {

using qelvo_test::Plane;

// (sum + 8) >> 4 rounded toward minus infinity, low 8 bits.
uint8_t finish(int64_t s) {
  // Adding 8 first makes halves round up: 24 becomes 32 and gives 2, while 23 becomes 31 and gives
  // 1.
  const int64_t r = s + 8;
  // Integer division truncates toward zero, so the negative branch divides the magnitude plus 15
  // and negates. For s = -9, r is -1 and q is -(16 / 16) = -1, where plain r / 16 would give 0.
  const int64_t q = r >= 0 ? r / 16 : -((-r + 15) / 16);
  // The result wraps modulo 256 instead of clamping, so q = -1 becomes 255 and q = 256 becomes 0.
  return static_cast<uint8_t>(static_cast<uint64_t>(q));
}

// The low-pass as defined: pass order and places by kernel row, every
// neighbour clamped, the temporary at its pitches.
std::vector<uint8_t> lowpass_reference(std::vector<uint8_t> img, const int32_t K[5], int tap, int w, int h, int rp,
                                       int wp, std::vector<uint8_t>* temp_out = nullptr) {
  auto cl = [](int v, int n) { return std::clamp(v, 0, n - 1); };
  std::vector<uint8_t> T;
  if (tap == 1) {
    // Rows are written at wp and read at rp, so the larger pitch sizes the buffer. The extra w
    // bytes leave room for the last row.
    T.assign(static_cast<size_t>(std::max(rp, wp)) * h + w, 0);
    // Row 1 runs horizontally first and uses only K[1] to K[3]. The other rows run vertically
    // first, so the order of rounding differs between the two branches.
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        T[r * wp + x] = finish(int64_t{K[1]} * img[r * w + cl(x - 1, w)] + int64_t{K[2]} * img[r * w + x] +
                               int64_t{K[3]} * img[r * w + cl(x + 1, w)]);
    // Writing back into img is possible here because the vertical pass reads only T.
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        img[r * w + x] = finish(int64_t{K[1]} * T[cl(r - 1, h) * rp + x] + int64_t{K[2]} * T[r * rp + x] +
                                int64_t{K[3]} * T[cl(r + 1, h) * rp + x]);
  } else {
    // A negative R makes the loops from -R to R run zero times, so s stays 0 and finish(0) gives
    // 0. That is how a negative row clears the image.
    const int R = tap;  // 2, 0, or negative (no taps)
    // This branch packs the temporary at the image width and ignores rp and wp, which is why
    // callers may leave both at 0 unless tap is 1.
    T.assign(static_cast<size_t>(w) * h, 0);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        int64_t s = 0;
        for (int o = -R; o <= R; ++o) s += int64_t{K[2 + o]} * img[cl(r + o, h) * w + x];
        T[r * w + x] = finish(s);
      }
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        int64_t s = 0;
        for (int o = -R; o <= R; ++o) s += int64_t{K[2 + o]} * T[r * w + cl(x + o, w)];
        img[r * w + x] = finish(s);
      }
  }
  if (temp_out) *temp_out = T;
  return img;
}

// An instance with a working buffer carved for 64 x 64.
struct LowpassRig {
  LowpassRig() {
    core.width = 64;
    core.height = 64;
    work.assign(64 * 64 + 1, 0x7F7F7F7F);  // the 4 x W x H byte region, then the mask
    core.lpf_temp_buf = work.data();
    core.fg_mask_buf = reinterpret_cast<bool*>(work.data() + 64 * 64);
  }
  const uint8_t* temp() const { return reinterpret_cast<const uint8_t*>(work.data()); }
  std::vector<uint8_t> run(std::vector<uint8_t> img, int tap, int w, int h, int rp = 0, int wp = 0) {
    core.LowpassFilter2d(nullptr, img.data(), tap, w, h, rp, wp);
    return img;
  }
  QELVOCore core;
  std::vector<int32_t> work;
};

class LowpassTest : public ::testing::Test, public LowpassRig {};

TEST_F(LowpassTest, RefusesKernelRowsBeyondTwoWithOneLogLine) {
  std::vector<uint8_t> img(16, 42);
  // One bright pixel keeps the image from being flat. A flat image could pass through the filter
  // unchanged and hide a missing refusal.
  img[5] = 255;
  for (int tap : {3, 7}) {
    // The capture is created inside the loop, so each tap is checked against its own single line.
    qelvo_test::LogCapture log;
    EXPECT_EQ(run(img, tap, 4, 4), img);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].module, 0x10004002u);
    EXPECT_EQ(log.lines()[0].tag, "AppQELVO");
    EXPECT_EQ(log.lines()[0].text,
              "[LowpassFilter2d] LPF kernel tap violation: max = 2, used = " + std::to_string(tap) + "\n");
  }
  EXPECT_EQ(work[0], 0x7F7F7F7F) << "the temporary is untouched";
}

TEST_F(LowpassTest, RowZeroIsTheIdentityAndANegativeRowClears) {
  std::mt19937 rng(1);
  std::vector<uint8_t> img(7 * 5);
  for (auto& v : img) v = static_cast<uint8_t>(rng());
  // A centre weight of 16 gives (16v + 8) >> 4 = v, so both passes return each byte exactly.
  EXPECT_EQ(run(img, 0, 7, 5), img);
  EXPECT_EQ(run(img, -1, 7, 5), std::vector<uint8_t>(img.size(), 0));
  EXPECT_EQ(run(img, -9, 7, 5), std::vector<uint8_t>(img.size(), 0));
}

TEST_F(LowpassTest, FlatImagesStayFlat) {
  for (int tap : {0, 1, 2}) {
    for (int v : {0, 1, 77, 255}) {
      const std::vector<uint8_t> img(9 * 6, static_cast<uint8_t>(v));
      // Weights that sum to 16 preserve a flat value: 77 x 16 + 8 = 1240, and 1240 >> 4 = 77. The
      // pitches of 9 matter only to row 1.
      EXPECT_EQ(run(img, tap, 9, 6, 9, 9), img) << tap << " " << v;
    }
  }
}

TEST_F(LowpassTest, ImpulseGivesTheBinomialPatterns) {
  std::vector<uint8_t> img(11 * 11, 0);
  // The impulse sits at the centre, far enough from the borders that clamping has no effect on the
  // pattern.
  img[5 * 11 + 5] = 255;
  const auto five = run(img, 2, 11, 11);
  const int b5[5] = {1, 4, 6, 4, 1};
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      const bool in = std::abs(y - 5) <= 2 && std::abs(x - 5) <= 2;
      // The first pass turns 255 into 16, 64, 96, 64, 16. The second pass gives products such as
      // (96 x 6 + 8) >> 4 = 36 = 6 x 6. The test on in also keeps the b5 indices within 0 to 4.
      EXPECT_EQ(five[y * 11 + x], in ? b5[y - 3] * b5[x - 3] : 0) << x << "," << y;
    }
  const auto three = run(img, 1, 11, 11, 11, 11);
  const int b3[3][3] = {{16, 32, 16}, {32, 64, 32}, {16, 32, 16}};
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      const bool in = std::abs(y - 5) <= 1 && std::abs(x - 5) <= 1;
      // With weights 4, 8, 4 the first pass gives 64, 128, 64, and the centre ends as (128 x 8 +
      // 8) >> 4 = 64.
      EXPECT_EQ(three[y * 11 + x], in ? b3[y - 4][x - 4] : 0) << x << "," << y;
    }
}

TEST_F(LowpassTest, FiveTapsOnFourByFourReplicateTheEdges) {
  const std::vector<uint8_t> img = {0, 40, 80, 120, 200, 10, 30, 90, 60, 250, 5, 15, 100, 100, 20, 255};
  const auto got = run(img, 2, 4, 4);
  std::vector<uint8_t> want_t;
  EXPECT_EQ(got, lowpass_reference(img, core.lpf_kernels[2], 2, 4, 4, 4, 4, &want_t));
  // The vertical pass's second row: (K0 + K1) x row 0 + K2 x row 1 + K3 x
  // row 2 + K4 x row 3, in every column.
  for (int x = 0; x < 4; ++x) {
    // Row -1 clamps to row 0, so its weights 1 and 4 add up to 5. Column 0 gives 5 x 0 + 6 x 200 +
    // 4 x 60 + 100 = 1540, and (1540 + 8) >> 4 = 96.
    const int s = 5 * img[x] + 6 * img[4 + x] + 4 * img[8 + x] + 1 * img[12 + x];
    EXPECT_EQ(temp()[4 + x], (s + 8) >> 4) << x;
    EXPECT_EQ(temp()[4 + x], want_t[4 + x]);
  }
}

// Widths around every block of the vector rows (16 and 32 pixels) and their
// tails.
const int kTailWidths[] = {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 34, 35, 63, 64, 65, 66, 95, 97};

class LowpassLevels : public qelvo_test::SimdLevelTest {};

TEST_P(LowpassLevels, EqualsTheDefinitionOnRandomImages) {
  // The engine's rows, taps at the edge of the byte multiply-add forms (64,
  // with sums past 255 that keep their low 8 bits) and taps beyond them, and
  // taps adding up to 17, one past the rows whose results are always bytes.
  const int32_t kernels[][5] = {{0, 0, 16, 0, 0},   {0, 4, 8, 4, 0},     {1, 4, 6, 4, 1},    {0, 64, 64, 64, 0},
                                {64, 64, 64, 64, 0}, {0, 65, 60, 60, 0}, {0, 0, 256, 0, 0},  {3, 0, 5, 64, 7},
                                {0, 5, 7, 5, 0},     {2, 3, 6, 3, 3},    {0, 0, 17, 0, 0}};
  std::mt19937 rng(12);
  for (const auto& K : kernels) {
    for (int tap : {1, 2}) {
      for (int w : kTailWidths) {
        const int h = 1 + static_cast<int>(rng() % 9);
        const int pitch = w + static_cast<int>(rng() % 3) * 3;  // odd gaps above the width as well
        std::vector<uint8_t> img(static_cast<size_t>(w) * h);
        for (auto& v : img) v = rng() % 4 ? static_cast<uint8_t>(rng()) : 255;
        std::vector<uint8_t> want_t;
        const auto want = lowpass_reference(img, K, tap, w, h, pitch, pitch, &want_t);
        // Image and temporary end at the last byte they may use.
        const int64_t tbytes = qelvo::kernels::lowpass_2d_temp_bytes(tap, w, h, pitch, pitch);
        ASSERT_GT(tbytes, 0);
        qelvo_test::PageEndBuffer im(img), tm(static_cast<size_t>(tbytes));
        std::memset(tm.data(), 0x5A, tm.size());
        qelvo::kernels::lowpass_2d(im.data(), tm.data(), K, tap, w, h, pitch, pitch);
        ASSERT_EQ(std::vector<uint8_t>(im.data(), im.data() + im.size()), want)
            << "tap " << tap << " w " << w << " h " << h << " K " << K[0] << "," << K[1] << "," << K[2] << ","
            << K[3] << "," << K[4];
        const int tp = tap == 1 ? pitch : w;
        for (int r = 0; r < h; ++r)
          for (int x = 0; x < w; ++x) ASSERT_EQ(tm.data()[r * tp + x], want_t[r * tp + x]) << x << "," << r;
      }
    }
  }
}

TEST_P(LowpassLevels, RowZeroAndNegativeRowsThroughTheMethod) {
  LowpassRig rig;
  std::mt19937 rng(3);
  for (int w : kTailWidths) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * 7);
    for (auto& v : img) v = static_cast<uint8_t>(rng());
    for (int tap : {0, 1, 2, -1}) {
      const auto want = lowpass_reference(img, rig.core.lpf_kernels[tap < 0 ? 0 : tap], tap, w, 7, w, w);
      ASSERT_EQ(rig.run(img, tap, w, 7, w, w), want) << "tap " << tap << " w " << w;
    }
  }
}

QELVO_INSTANTIATE_SIMD_LEVELS(LowpassLevels);

// ---- the refinement chain's 3-tap low-pass ----

// The definition: horizontal results, sums in 16 bits, kept as int32; the
// vertical pass over them; edges repeated.
void lowpass_3tap_reference(const std::vector<uint8_t>& src, int w, int h, const int32_t k[3],
                            std::vector<uint8_t>* dst, std::vector<int32_t>* tmp) {
  auto cl = [](int v, int n) { return std::clamp(v, 0, n - 1); };
  auto tap3 = [k](uint32_t l, uint32_t c, uint32_t r) {
    const uint16_t s = static_cast<uint16_t>(static_cast<uint16_t>(k[0]) * l + static_cast<uint16_t>(k[1]) * c +
                                             static_cast<uint16_t>(k[2]) * r + 8u);
    return static_cast<uint16_t>(s >> 4);
  };
  tmp->assign(static_cast<size_t>(w) * h, 0);
  dst->assign(static_cast<size_t>(w) * h, 0);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      (*tmp)[r * w + x] = tap3(src[r * w + cl(x - 1, w)], src[r * w + x], src[r * w + cl(x + 1, w)]);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      (*dst)[r * w + x] = static_cast<uint8_t>(tap3(static_cast<uint16_t>((*tmp)[cl(r - 1, h) * w + x]),
                                                    static_cast<uint16_t>((*tmp)[r * w + x]),
                                                    static_cast<uint16_t>((*tmp)[cl(r + 1, h) * w + x])));
}

class Lowpass3TapLevels : public qelvo_test::SimdLevelTest {};

TEST_P(Lowpass3TapLevels, EqualsTheDefinitionTemporaryIncluded) {
  std::vector<std::array<int32_t, 3>> kernels;
  for (const auto& row : qelvo::kernels::kLowpass3TapKernels) kernels.push_back({row[0], row[1], row[2]});
  // Other taps summing to 16, and some that do not (results past a byte).
  for (std::array<int32_t, 3> k : {std::array<int32_t, 3>{0, 16, 0}, {16, 0, 0}, {0, 0, 16}, {8, 0, 8}, {7, 7, 7},
                                   {200, 100, 300}, {-1, 18, -1}})
    kernels.push_back(k);
  std::mt19937 rng(33);
  for (const auto& k : kernels) {
    for (int w : kTailWidths) {
      // Heights around the vector forms' turns of three rows.
      for (int h : {1, 2, 3, 4, 5, 6, 7}) {
        std::vector<uint8_t> src(static_cast<size_t>(w) * h);
        for (auto& v : src) v = rng() % 4 ? static_cast<uint8_t>(rng()) : 255;
        std::vector<uint8_t> want;
        std::vector<int32_t> want_t;
        lowpass_3tap_reference(src, w, h, k.data(), &want, &want_t);
        qelvo_test::PageEndBuffer s(src), d(src.size()), t(src.size() * 4);
        std::memset(t.data(), 0x5A, t.size());
        qelvo::kernels::lowpass_3tap(s.data(), d.data(), reinterpret_cast<int32_t*>(t.data()),
                                     static_cast<uint32_t>(w), static_cast<uint32_t>(h), k.data());
        ASSERT_EQ(std::vector<uint8_t>(d.data(), d.data() + d.size()), want)
            << "w " << w << " h " << h << " k " << k[0] << "," << k[1] << "," << k[2];
        std::vector<int32_t> got_t(want_t.size());
        std::memcpy(got_t.data(), t.data(), t.size());
        ASSERT_EQ(got_t, want_t) << "w " << w << " h " << h << " k " << k[0] << "," << k[1] << "," << k[2];
      }
    }
  }
}

TEST_P(Lowpass3TapLevels, WideRowsCrossTheColumnBands) {
  // Rows wider than the bands the two passes share.
  std::mt19937 rng(34);
  for (int w : {1023, 1024, 1025, 2100}) {
    const int h = 5;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> want, got(src.size());
    std::vector<int32_t> want_t, got_t(src.size());
    lowpass_3tap_reference(src, w, h, qelvo::kernels::kLowpass3TapKernels[4], &want, &want_t);
    qelvo::kernels::lowpass_3tap(src.data(), got.data(), got_t.data(), w, h, qelvo::kernels::kLowpass3TapKernels[4]);
    ASSERT_EQ(got, want) << w;
    ASSERT_EQ(got_t, want_t) << w;
  }
}

QELVO_INSTANTIATE_SIMD_LEVELS(Lowpass3TapLevels);

TEST_F(LowpassTest, UnusualKernelTapsAreSummedExactly) {
  // Taps that overflow 16 bits or are negative take the wide path.
  const int32_t rows[3][5] = {{0, 0, 300, 0, 0}, {0, -7, 30, 5, 0}, {200, 900, -40, 70, 3}};
  std::mt19937 rng(6);
  // The copy overwrites the kernel table of this test's own core. Results then wrap: in row 0 a
  // pixel of 255 gives (76500 + 8) >> 4 = 4781, stored as 173 after the first pass.
  std::memcpy(core.lpf_kernels, rows, sizeof rows);
  for (int tap = 0; tap < 3; ++tap) {
    std::vector<uint8_t> img(13 * 9);
    for (auto& v : img) v = static_cast<uint8_t>(rng());
    EXPECT_EQ(run(img, tap, 13, 9, 13, 13), lowpass_reference(img, rows[tap], tap, 13, 9, 13, 13)) << tap;
  }
}

TEST_F(LowpassTest, RowOneUsesItsTwoTemporaryPitches) {
  std::mt19937 rng(14);
  std::vector<uint8_t> img(10 * 6);
  for (auto& v : img) v = static_cast<uint8_t>(rng());
  // Written at pitch 16 and read back at 16; the gap bytes keep what the
  // working buffer held.
  EXPECT_EQ(run(img, 1, 10, 6, 16, 16), lowpass_reference(img, core.lpf_kernels[1], 1, 10, 6, 16, 16));
  // Row 0 fills bytes 0 to 9 of its 16-byte pitch, so byte 12 lies in the gap.
  EXPECT_EQ(temp()[12], 0x7F);
}

TEST_F(LowpassTest, NeedsAWorkingBufferThatHoldsTheTemporary) {
  std::vector<uint8_t> img(8 * 8, 9);
  img[9] = 200;
  // A pitch below the width for more than one row.
  EXPECT_EQ(run(img, 1, 8, 8, 4, 8), img);
  EXPECT_EQ(run(img, 1, 8, 8, 8, -8), img);
  // Larger than the 4 x 64 x 64 byte region.
  std::vector<uint8_t> big(200 * 100, 9);
  big[0] = 255;
  // The image needs 20000 temporary bytes and the region has 16384, so it must come back
  // unchanged.
  EXPECT_EQ(run(big, 2, 200, 100), big);
  // The image is small, but at pitch 4000 its last row would start at byte 28000, beyond the
  // region.
  EXPECT_EQ(run(img, 1, 8, 8, 4000, 4000), img);
  // A later frame's larger size does not widen the region carved before.
  core.width = 400;
  core.height = 400;
  // A limit computed from the new size would be 640000 bytes and would wrongly admit this image.
  EXPECT_EQ(run(big, 2, 200, 100), big);
  // No working buffer yet.
  core.lpf_temp_buf = nullptr;
  EXPECT_EQ(run(img, 2, 8, 8), img);
  // Empty images.
  core.lpf_temp_buf = work.data();
  EXPECT_EQ(run(img, 2, 0, 8), img);
  EXPECT_EQ(work[0], 0x7F7F7F7F);
}

// ---- alpha blending ----

uint8_t blend_reference(uint8_t s, uint8_t d, int32_t a) {
  // The weight a belongs to the destination and 64 - a to the source. The 64-bit sum keeps extreme
  // weights from overflowing before the explicit wrap to 32 bits.
  const int64_t sum = (int64_t{64} - a) * s + int64_t{a} * d;
  const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
  // The double complement is an arithmetic right shift that never shifts a negative value. For
  // -255, ~ gives 254, the shift gives 3, and ~3 is -4, stored as 252.
  const int32_t shifted = wrapped >= 0 ? wrapped >> 6 : ~((~wrapped) >> 6);
  return static_cast<uint8_t>(shifted);
}

TEST(AlphaBlending, WorkedValues) {
  QELVOCore core;
  const uint8_t s[3] = {255, 10, 200};
  uint8_t d[3] = {0, 20, 100};
  core.alpha_blending(s, 3, d, 3, 3, 1, 32);
  EXPECT_EQ(d[0], 127);  // 8160 >> 6
  // (32 x 10 + 32 x 20) >> 6 = 15. No rounding term is added, which is why 127.5 became 127 above.
  EXPECT_EQ(d[1], 15);
  EXPECT_EQ(d[2], 150);
  uint8_t e[3] = {1, 2, 3};
  core.alpha_blending(s, 3, e, 3, 3, 1, 0);
  EXPECT_EQ(e[0], 255);
  EXPECT_EQ(e[2], 200);
  uint8_t f[3] = {1, 2, 3};
  core.alpha_blending(s, 3, f, 3, 3, 1, 64);
  EXPECT_EQ(f[1], 2);
}

TEST(AlphaBlending, WeightsOutsideZeroToSixtyFourKeepBitsSixToThirteen) {
  QELVOCore core;
  const int32_t alphas[] = {65, 100, -1, -64, 1 << 20, INT32_MIN, INT32_MAX};
  for (int32_t a : alphas) {
    for (int s : {0, 1, 128, 255}) {
      for (int d : {0, 77, 255}) {
        const uint8_t src = static_cast<uint8_t>(s);
        // Blending overwrites the destination, so each case starts from a fresh copy of d.
        uint8_t dst = static_cast<uint8_t>(d);
        core.alpha_blending(&src, 1, &dst, 1, 1, 1, a);
        ASSERT_EQ(dst, blend_reference(src, static_cast<uint8_t>(d), a)) << a << " " << s << " " << d;
      }
    }
  }
}

class AlphaBlendLevels : public qelvo_test::SimdLevelTest {};

TEST_P(AlphaBlendLevels, StridedRandomPlanesLeaveTheGapsAlone) {
  {
    std::mt19937 rng(21);
    QELVOCore core;
    const int widths[] = {1, 15, 16, 17, 33, 64};
    for (int iter = 0; iter < 60; ++iter) {
      const int w = widths[iter % 6], h = 1 + static_cast<int>(rng() % 6);
      const int ss = w + static_cast<int>(rng() % 7), ds = w + 1 + static_cast<int>(rng() % 7);
      const int32_t a = iter % 5 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 65);
      Plane src(w, h, ss), dst(w, h, ds);
      for (size_t i = 0; i < src.bytes(); ++i) src.data()[i] = static_cast<uint8_t>(rng());
      for (size_t i = 0; i < dst.bytes(); ++i) dst.data()[i] = static_cast<uint8_t>(rng());
      std::vector<uint8_t> before(dst.data(), dst.data() + dst.bytes());
      // Walk the destination bottom-up with a negative step half the time.
      if (iter % 2) {
        core.alpha_blending(src.data(), ss, dst.data(), ds, w, h, a);
      } else {
        core.alpha_blending(src.data() + (h - 1) * ss, -ss, dst.data() + (h - 1) * ds, -ds, w, h, a);
      }
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < ds && (y + 1 < h || x < w); ++x) {
          const uint8_t want = x < w ? blend_reference(src.at(x, y), before[y * ds + x], a) : before[y * ds + x];
          ASSERT_EQ(dst.data()[y * ds + x], want) << "iter " << iter << " " << x << "," << y;
        }
      }
      ASSERT_TRUE(dst.guards_intact());
    }
  }
}

TEST_P(AlphaBlendLevels, PlanesEndingAtTheLastByteAndInPlaceRows) {
  std::mt19937 rng(22);
  for (int w : kTailWidths) {
    for (int32_t a : {0, 1, 32, 63, 64, 65, -1}) {
      const int h = 3, ss = w + 3;
      std::vector<uint8_t> sv(static_cast<size_t>(ss) * (h - 1) + w), dv(static_cast<size_t>(w) * h);
      for (auto& v : sv) v = static_cast<uint8_t>(rng());
      for (auto& v : dv) v = static_cast<uint8_t>(rng());
      qelvo_test::PageEndBuffer s(sv), d(dv);
      qelvo::kernels::alpha_blend(s.data(), ss, d.data(), w, w, h, a);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(d.data()[y * w + x], blend_reference(sv[y * ss + x], dv[y * w + x], a))
              << "w " << w << " alpha " << a << " " << x << "," << y;
      // A plane blended with itself.
      qelvo_test::PageEndBuffer same(dv);
      qelvo::kernels::alpha_blend(same.data(), w, same.data(), w, w, h, a);
      for (size_t i = 0; i < dv.size(); ++i) ASSERT_EQ(same.data()[i], blend_reference(dv[i], dv[i], a)) << i;
    }
  }
}

QELVO_INSTANTIATE_SIMD_LEVELS(AlphaBlendLevels);

TEST(AlphaBlending, UnusableGeometryWritesNothing) {
  QELVOCore core;
  std::vector<uint8_t> s(16, 200), d(16, 7);
  core.alpha_blending(s.data(), 4, d.data(), 4, 0, 4, 32);
  core.alpha_blending(s.data(), 4, d.data(), 4, 4, 0, 32);
  core.alpha_blending(s.data(), 2, d.data(), 4, 4, 4, 32);  // rows would overlap
  // A negative stride is usable in itself, but its magnitude of 3 is below the width of 4, so rows
  // would overlap.
  core.alpha_blending(s.data(), 4, d.data(), -3, 4, 4, 32);
  EXPECT_EQ(d, std::vector<uint8_t>(16, 7));
}

}  // namespace
