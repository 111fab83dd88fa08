// The blur-map refinement stage: the choice of path, pass-through, the
// range-weight table, the hold path and its count, the CPU chain (edge marking, inpainting, 3-tap
// low-pass, blend, up-resize), its stops and fallbacks, the development dump
// lines, the debug-level-2 overwrite, and whole frames through the public
// interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppQELVO.h"
#include "QELVOCore.h"
#include "QELVOCoreVPU.h"
#include "ZYNQELVO.h"
#include "frame_fixture.h"
#include "kernels.h"
#include "log_capture.h"
#include "tuning_db.h"

namespace {

using qelvo_test::FrameFixture;
using qelvo_test::LogCapture;
using qelvo_test::Plane;
using qelvo_test::ScopedProperty;
namespace kn = qelvo::kernels;

constexpr uint8_t kUntouched = 0x5A;

// The fill covers the margins between rows as well as the pixels, which is what lets margins_hold
// find a write past a row's width.
void fill_bytes(Plane& p, uint8_t v) { std::memset(p.data(), v, p.bytes()); }

// Each attempt to open a dump file that fails prints one such line, so the count shows how far a
// run got: 9 for the full CPU chain, 5 for a chain stopped by the mask ratio, 3 for a held frame,
// 1 for an offloaded job.
size_t dump_lines(const std::string& out) {
  const std::string line = "Fail to open file:\n";
  size_t n = 0;
  // The search resumes behind the match just found, so one line is not counted twice.
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + line.size())) ++n;
  return n;
}

// The background value comes before the foreground one in both pairs, and all six arguments share
// a type, so a swapped call compiles silently.
void set_record(QELVOCore::bok_csr& r, uint32_t focus, uint32_t clear, uint32_t gain_bg, uint32_t gain_fg,
                uint32_t max_bg, uint32_t max_fg) {
  r.bm_focus = focus;
  // With 0 here, depths on both sides of the focus are blurred; the gains and caps then differ by
  // side.
  r.bm_single_side = 0;
  r.bm_clear_range = clear;
  r.bm_gain_bg = gain_bg;
  r.bm_gain_fg = gain_fg;
  r.bm_max_blur_bg = max_bg;
  r.bm_max_blur_fg = max_fg;
}

kn::BlurMapFields fields(const QELVOCore::bok_csr& r) {
  // Brace initialisation goes by position, so this order must follow the kernel's struct. The
  // gains come before the clear range here, unlike in set_record.
  return {r.bm_focus, r.bm_single_side, r.bm_gain_bg, r.bm_gain_fg, r.bm_clear_range, r.bm_max_blur_bg,
          r.bm_max_blur_fg};
}

// A plane's width x height bytes, rows packed.
std::vector<uint8_t> packed(const Plane& p) {
  // Dropping the stride lets planes be compared with working maps that are stored without margins,
  // and with literal vectors.
  std::vector<uint8_t> v;
  for (uint32_t y = 0; y < p.height(); ++y) {
    const uint8_t* row = p.data() + static_cast<size_t>(y) * p.stride();
    v.insert(v.end(), row, row + p.width());
  }
  return v;
}

// The plain blur mapping of a depth plane under a pass record, rows packed.
std::vector<uint8_t> plain_map(const Plane& depth, const QELVOCore::bok_csr& r) {
  std::vector<uint8_t> v = packed(depth);
  for (uint8_t& b : v) b = kn::blur_map_value(b, fields(r));
  return v;
}

// Bytes between a row's width and the next row (all rows but the last) all
// hold v, and the guard bytes around the plane are intact.
bool margins_hold(const Plane& p, uint8_t v) {
  // The last row is skipped because a plane's bytes end at its last pixel: 64x48 with stride 80
  // has 47 * 80 + 64 bytes. Writing y + 1 < height also keeps a height of 0 from wrapping.
  for (uint32_t y = 0; y + 1 < p.height(); ++y)
    for (uint32_t x = p.width(); x < p.stride(); ++x)
      if (p.data()[static_cast<size_t>(y) * p.stride() + x] != v) return false;
  return p.guards_intact();
}

// The chain's low-pass as defined: horizontal 3-tap into int32, vertical
// 3-tap, borders repeated, each pass rounded (+8) >> 4.
std::vector<uint8_t> lowpass_reference(const std::vector<uint8_t>& b, uint32_t w, uint32_t h, int sel) {
  // Each row sums to 16, so the shift by 4 restores the scale and a flat map comes out unchanged:
  // (16 * v + 8) >> 4 is v.
  static const int32_t kKern[5][3] = {{1, 14, 1}, {2, 12, 2}, {3, 10, 3}, {4, 8, 4}, {5, 6, 5}};
  const int32_t* k = kKern[sel];
  std::vector<int32_t> t(b.size());
  std::vector<uint8_t> a(b.size());
  auto at = [w](uint32_t r, uint32_t c) { return static_cast<size_t>(r) * w + c; };
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      // With a width of 1 both neighbours fall back to the column itself, so the pass leaves the
      // value as it is.
      const uint32_t cl = c == 0 ? 0 : c - 1, cr = c + 1 < w ? c + 1 : w - 1;
      t[at(r, c)] = (k[0] * b[at(r, cl)] + k[1] * b[at(r, c)] + k[2] * b[at(r, cr)] + 8) >> 4;
    }
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      const uint32_t ru = r == 0 ? 0 : r - 1, rd = r + 1 < h ? r + 1 : h - 1;
      // This pass works on values the first pass already rounded, and the order shows in the
      // result. A lone 255 among zeros under row 0 becomes (14 * 255 + 8) >> 4 = 223, then (14 *
      // 223 + 8) >> 4 = 195; rounding once at the end would give a different number.
      a[at(r, c)] = static_cast<uint8_t>((k[0] * t[at(ru, c)] + k[1] * t[at(r, c)] + k[2] * t[at(rd, c)] + 8) >> 4);
    }
  return a;
}

// ---------------------------------------------------------------------------
// The stage alone: an engine whose working buffer is carved for a chosen
// size, with both pass records set by hand (focus 130, clear range 10, so
// the fixture's scene, a near subject of depth 170..176 on a far ramp of
// 60..119, has marked edges), refinement on with the CPU chain running to
// its end, and no hold.

struct StageSetup {
  // w and h size the F1 planes, w2 and h2 the F2 planes. By default F1 is four times F2 in both
  // directions.
  uint32_t w = 64, h = 48, w2 = 16, h2 = 12;
  // The size passed to Init, from which the working buffer is carved. It is separate from the
  // plane sizes so that a test can make the carved area too small for the F2 map or exactly equal
  // to it.
  uint32_t init_w = 64, init_h = 48;
  bool working_buffer = true;
};

// SetUp builds the default arrangement; a test that needs other sizes or a fresh engine calls
// build again. Tests then change tuning words or engine fields, call run, and compare the planes
// with the fill value or with maps composed from the kernels.
class Stage : public ::testing::Test {
 protected:
  void SetUp() override { build(StageSetup{}); }

  void build(const StageSetup& s) {
    // The old engine holds pointers into the old fixture's tuning words and working buffer, so it
    // has to go before the fixture is replaced.
    core.reset();
    fx = std::make_unique<FrameFixture>(s.w, s.h, s.w2, s.h2);
    fill_bytes(fx->outF1, kUntouched);
    fill_bytes(fx->outF2, kUntouched);
    core = std::make_unique<QELVOCore>();
    {
      // The property is needed while Init runs, since that is where the engine decides whether to
      // create its offload object; the scope ends right after.
      ScopedProperty no_offload("vendor.qelvo.xpu", "0");
      QELVOInitInfo init{s.init_w, s.init_h};
      core->Init(&init);
    }
    // The buffer is kTail bytes longer than the engine asks for. Those bytes carry the fill value,
    // and a write beyond the requested size shows up in working_tail_intact.
    QELVOBufferInfo wb = fx->working_info(core->GetWorkingBufSize() + kTail);
    std::fill(fx->working.end() - kTail, fx->working.end(), kUntouched);
    if (!s.working_buffer) wb.va = nullptr;
    core->SetWorkingBufAddr(&wb);
    core->xpu = 1;  // on, but there is no offload object
    core->tuningDB = fx->tuning.data();
    // A first frame clears the hold count, so the engine is made to look as if one has passed. A
    // previous focus of 0 against the F2 focus of 130 then keeps the hold off until a test sets
    // focus_pre.
    core->first_frame_done = 1;
    core->focus_pre = 0.0;
    // Level 1 brings out the dump lines that tell the paths apart; level 0 is silent, and from
    // level 2 outputF1 is overwritten.
    core->adbParam.debugLevel = 1;
    // Record 1 maps the F1 depth and record 2 the F2 depth. A gain of 64 doubles the distance
    // beyond the clear range, because the product is shifted right by 5.
    set_record(core->bok_f[1], 130, 10, 64, 64, 255, 255);
    set_record(core->bok_f[2], 130, 10, 64, 64, 255, 255);
    // These words are the switch, the marking window, the inpainting window, the mask-ratio
    // threshold and the blend weight out of 64. Words not set here keep the fixture's values, such
    // as the low-pass row 3 and the focus threshold 1 that the log test expects.
    word(qelvo::TUN_RSV15) = 1;
    word(qelvo::TUN_RSV16) = 3;
    word(qelvo::TUN_RSV17) = 7;
    word(qelvo::TUN_RSV24) = 0;
    word(qelvo::TUN_RSV25) = 64;
  }

  // The engine's tuningDB points at the same array, so a change takes effect on the next run. A
  // later call to build brings a new fixture and loses the change.
  uint32_t& word(uint32_t i) { return fx->tuning[i]; }

  // Runs the stage once; returns what it wrote to standard output.
  std::string run() {
    // GoogleTest allows one capture of standard output at a time, so run must not be called while
    // another capture is open.
    testing::internal::CaptureStdout();
    core->refine_blur_maps(&fx->proc, &fx->result);
    return testing::internal::GetCapturedStdout();
  }

  // The mask holds one byte per F2 pixel without row margins, 1 for marked, so it can be counted
  // as a single run of width * height bytes. It has meaning after a run that reached the marking
  // step.
  int32_t marked_pixels() const {
    const uint8_t* m = reinterpret_cast<const uint8_t*>(core->fg_mask_buf);
    return static_cast<int32_t>(std::count(m, m + fx->inF2.width() * fx->inF2.height(), 1));
  }

  bool working_tail_intact() const {
    return std::all_of(fx->working.end() - kTail, fx->working.end(), [](uint8_t b) { return b == kUntouched; });
  }

  static constexpr size_t kTail = 64;
  std::unique_ptr<FrameFixture> fx;
  // Declared after fx, so it is destroyed first, while the buffers it points to still exist.
  std::unique_ptr<QELVOCore> core;
};

// -- pass-through -----------------------------------------------------------

struct PassCase {
  // Two separate settings lead to pass-through, the switch at 0 and a blend weight of 0, and both
  // are tried with and without an outputF2 address.
  const char* name;
  uint32_t enable;
  uint32_t alpha;
  bool null_out_f2;
};

class StagePassThrough : public Stage, public ::testing::WithParamInterface<PassCase> {};

TEST_P(StagePassThrough, CopiesRowsAndDoesNothingElse) {
  const PassCase& c = GetParam();
  word(qelvo::TUN_RSV15) = c.enable;
  word(qelvo::TUN_RSV25) = c.alpha;
  if (c.null_out_f2) fx->result.outputF2.va = nullptr;
  core->adbParam.logLevel = 1;
  const std::string out = run();

  EXPECT_EQ(packed(fx->outF1), packed(fx->inF1));
  if (c.null_out_f2) {
    EXPECT_EQ(packed(fx->outF2), std::vector<uint8_t>(16 * 12, kUntouched));
  } else {
    EXPECT_EQ(packed(fx->outF2), packed(fx->inF2));
  }
  EXPECT_TRUE(margins_hold(fx->outF1, kUntouched));
  EXPECT_TRUE(margins_hold(fx->outF2, kUntouched));
  EXPECT_EQ(core->jbf_lut_pending, 1);  // no table built, none printed
  EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StagePassThrough,
                         ::testing::Values(PassCase{"SwitchOff", 0, 64, false}, PassCase{"AlphaZero", 1, 0, false},
                                           PassCase{"SwitchOffNoOutputF2", 0, 64, true},
                                           PassCase{"AlphaZeroNoOutputF2", 1, 0, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// -- range-weight table -------------------------------------------------------

TEST_F(Stage, RangeTableForSigmaFive) {
  // The word counts thousandths, so 5000 is a sigma of 5.
  word(qelvo::TUN_RSV18) = 5000;
  run();
  // The values agree with 3 * exp(-i * i / 50) rounded to the nearest integer: i = 3 gives 2.51
  // and so 3, i = 4 gives 2.18 and so 2, i = 9 gives 0.59 and so 1, i = 10 gives 0.41 and so 0.
  const uint16_t head[10] = {3, 3, 3, 3, 2, 2, 1, 1, 1, 1};
  for (int i = 0; i < 256; ++i) EXPECT_EQ(core->jbf_range_lut[i], i < 10 ? head[i] : 0) << i;
  EXPECT_EQ(core->jbf_lut_pending, 0);
}

TEST_F(Stage, RangeTableForSigmaZeroIsAllThree) {
  // A sigma of 0 has no Gaussian, as it would divide by zero. The table is then expected to give
  // the full weight to all depth differences.
  word(qelvo::TUN_RSV18) = 0;
  run();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(core->jbf_range_lut[i], 3) << i;
}

TEST_F(Stage, RangeTableIsPrintedOnceAtLogLevelOneAndNeverRebuilt) {
  word(qelvo::TUN_RSV18) = 5000;
  core->adbParam.logLevel = 1;
  // Dump lines go to standard output too and would break the exact comparison below.
  core->adbParam.debugLevel = 0;
  std::string expected = "FG JBF LUT R 8bit:\n  3   3   3   3   2   2   1   1   1   1 \n";
  // The table prints ten entries to a line: the first line is spelled out above, 24 full lines of
  // zeros follow here, and 6 entries remain, 250 + 6 = 256.
  for (int row = 1; row < 25; ++row) {
    for (int i = 0; i < 10; ++i) expected += "  0 ";
    expected += "\n";
  }
  for (int i = 0; i < 6; ++i) expected += "  0 ";
  expected += "\n\n";
  EXPECT_EQ(run(), expected);

  word(qelvo::TUN_RSV18) = 0;  // would give all 3
  EXPECT_EQ(run(), "");
  // Entry 4 tells the two tables apart: 2 for a sigma of 5, 3 for a sigma of 0.
  EXPECT_EQ(core->jbf_range_lut[4], 2);
}

TEST_F(Stage, RangeTableIsNotPrintedAtLogLevelZero) {
  core->adbParam.debugLevel = 0;
  EXPECT_EQ(run(), "");
  // The flag is cleared by building the table, not by printing it.
  EXPECT_EQ(core->jbf_lut_pending, 0);
}

// -- the choice of path ------------------------------------------------------------

using qelvo::RefinementPath;

struct ChoiceCase {
  const char* name;
  std::function<void(qelvo::RefinementInputs&)> change;  // from refinement on, no hold, the job available
  RefinementPath path;
};

class RefinementChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RefinementChoice, PicksThePath) {
  qelvo::RefinementInputs in{1, 64, 0, false, 130, 0.0, 1, 1, 5, 7, true};
  GetParam().change(in);
  EXPECT_EQ(qelvo::choose_refinement_path(in), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefinementChoice,
    ::testing::Values(
        ChoiceCase{"Offload", [](qelvo::RefinementInputs&) {}, RefinementPath::kOffload},
        ChoiceCase{"RefinementWordZero", [](qelvo::RefinementInputs& i) { i.enable = 0; },
                   RefinementPath::kPassThrough},
        ChoiceCase{"AlphaZero", [](qelvo::RefinementInputs& i) { i.alpha = 0; }, RefinementPath::kPassThrough},
        ChoiceCase{"NegativeAlphaRefines", [](qelvo::RefinementInputs& i) { i.alpha = -1; },
                   RefinementPath::kOffload},
        ChoiceCase{"SwitchOffWinsOverTheHold",
                   [](qelvo::RefinementInputs& i) {
                     i.enable = 0;
                     i.hold_count = 2;
                     i.focus_pre = 130.0;
                   },
                   RefinementPath::kPassThrough},
        ChoiceCase{"HoldWithTheFocusInside",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 2;
                     i.focus_pre = 130.0;
                   },
                   RefinementPath::kHold},
        ChoiceCase{"HoldWithAPreviousFocusThatRoundsToIt",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 1;
                     i.focus_pre = 129.5;
                   },
                   RefinementPath::kHold},
        ChoiceCase{"StepOfTheThresholdEndsTheHold",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 1;
                     i.focus_pre = 129.4;  // rounds to 129: a step of 1, not below 1
                   },
                   RefinementPath::kOffload},
        ChoiceCase{"StepBelowAWiderThresholdHolds",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 1;
                     i.focus_pre = 128.0;
                     i.focus_change_threshold = 3;
                   },
                   RefinementPath::kHold},
        ChoiceCase{"HoldWithTheFocusOutside",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 2;
                     i.focus_pre = 131.0;
                     i.mark_size = 3;
                   },
                   RefinementPath::kCpu},
        ChoiceCase{"ThresholdZeroNeverHolds",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 2;
                     i.focus_pre = 130.0;
                     i.focus_change_threshold = 0;
                   },
                   RefinementPath::kOffload},
        ChoiceCase{"NegativeHoldCountHolds",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = -1;
                     i.focus_pre = 130.0;
                   },
                   RefinementPath::kHold},
        ChoiceCase{"FirstFrameOrSwitchClearsTheHold",
                   [](qelvo::RefinementInputs& i) {
                     i.hold_count = 3;
                     i.focus_pre = 130.0;
                     i.hold_reset = true;
                   },
                   RefinementPath::kOffload},
        ChoiceCase{"MarkWindowNotFive", [](qelvo::RefinementInputs& i) { i.mark_size = 3; }, RefinementPath::kCpu},
        ChoiceCase{"InpaintWindowNotSeven", [](qelvo::RefinementInputs& i) { i.jbf_size = 5; },
                   RefinementPath::kCpu},
        ChoiceCase{"WindowsSwapped",
                   [](qelvo::RefinementInputs& i) {
                     i.mark_size = 7;
                     i.jbf_size = 5;
                   },
                   RefinementPath::kCpu},
        ChoiceCase{"XpuOff", [](qelvo::RefinementInputs& i) { i.xpu = 0; }, RefinementPath::kCpu},
        ChoiceCase{"XpuOtherThanOne", [](qelvo::RefinementInputs& i) { i.xpu = 2; }, RefinementPath::kCpu},
        ChoiceCase{"NoOffloadObject", [](qelvo::RefinementInputs& i) { i.offload_object = false; },
                   RefinementPath::kCpu}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Stage, HoldComparesWithThePreviousFocus) {
  // The F2 focus is 130 and the previous frame's focus rounds to it; the
  // converted parameters' bm_focus stays 0 and plays no part.
  core->inpaint_trigger_count = 1;
  core->focus_pre = 129.6;
  core->bm_params_cvt.bm_focus = 0.0f;
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kHold);
  EXPECT_EQ(core->inpaint_trigger_count, 0);
  // A threshold of 0 never holds.
  word(qelvo::TUN_RSV23) = 0;
  core->inpaint_trigger_count = 1;
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
}

TEST_F(Stage, HeldFramesMapBothDepthMaps) {
  core->inpaint_trigger_count = 1;
  core->focus_pre = 130.0;
  run();
  EXPECT_EQ(packed(fx->outF2), plain_map(fx->inF2, core->bok_f[2]));
  EXPECT_EQ(packed(fx->outF1), plain_map(fx->inF1, core->bok_f[1]));
  EXPECT_TRUE(margins_hold(fx->outF1, kUntouched));
  EXPECT_TRUE(margins_hold(fx->outF2, kUntouched));
}

TEST_F(Stage, StopThenThreeHeldFramesThenRefinementAgain) {
  word(qelvo::TUN_RSV21) = 3;
  word(qelvo::TUN_RSV24) = 1;  // no frame reaches a mask ratio of 1
  core->focus_pre = 130.0;
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
  EXPECT_EQ(core->inpaint_trigger_count, 3);

  word(qelvo::TUN_RSV24) = 0;
  for (int held = 1; held <= 3; ++held) {
    run();
    EXPECT_EQ(core->refinement_path, RefinementPath::kHold) << held;
    EXPECT_EQ(core->inpaint_trigger_count, 3 - held);
  }
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
  EXPECT_EQ(core->inpaint_trigger_count, 0);
}

TEST_F(Stage, InSensorZoomSwitchAndFirstFrameClearTheHold) {
  core->focus_pre = 130.0;
  core->inpaint_trigger_count = 3;
  core->zoom_ratio_pre.sensor = 1.0f;
  core->zoom_ratio.sensor = 2.0f;
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
  EXPECT_EQ(core->inpaint_trigger_count, 0);

  core->zoom_ratio_pre.sensor = 2.0f;  // no switch: the count holds
  core->inpaint_trigger_count = 3;
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kHold);
  EXPECT_EQ(core->inpaint_trigger_count, 2);

  core->first_frame_done = 0;
  core->inpaint_trigger_count = 3;
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
  EXPECT_EQ(core->inpaint_trigger_count, 0);
}

// -- mask-ratio threshold ----------------------------------------------------------

TEST_F(Stage, MaskRatioOfOneIsNeverReached) {
  word(qelvo::TUN_RSV24) = 1;
  word(qelvo::TUN_RSV21) = 2;
  run();
  // With some pixels marked, the ratio is above 0 but below 1. The stop therefore comes from the
  // threshold and not from an empty mask.
  ASSERT_GT(marked_pixels(), 0);
  EXPECT_EQ(core->inpaint_trigger_count, 2);
  EXPECT_EQ(packed(fx->outF2), std::vector<uint8_t>(16 * 12, kUntouched));
  EXPECT_EQ(packed(fx->outF1), plain_map(fx->inF1, core->bok_f[1]));  // plain F1 map stays
}

TEST_F(Stage, MaskThresholdZeroPassesAFrameWithoutMarks) {
  // A constant depth has no edges to mark. The ratio is 0, which still meets a threshold of 0, so
  // a stop needs a ratio strictly below the threshold.
  std::fill(fx->inF2.data(), fx->inF2.data() + fx->inF2.bytes(), 100);
  run();
  EXPECT_EQ(marked_pixels(), 0);
  EXPECT_EQ(packed(fx->outF2), plain_map(fx->inF2, core->bok_f[2]));  // low-pass of a flat map is flat
  EXPECT_EQ(core->inpaint_trigger_count, 0);
}

TEST_F(Stage, EmptyF2MapAlwaysStops) {
  // Width 0, height 0, and width 0 with no address (an empty map reads
  // nothing, so it stops like any other empty map).
  for (int empty = 0; empty < 3; ++empty) {
    SCOPED_TRACE(empty);
    build(StageSetup{});
    word(qelvo::TUN_RSV21) = 4;
    (empty != 1 ? fx->proc.inputF2.width : fx->proc.inputF2.height) = 0;
    if (empty == 2) fx->proc.inputF2.va = nullptr;
    run();
    EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
    EXPECT_EQ(core->inpaint_trigger_count, 4);
    EXPECT_EQ(packed(fx->outF2), std::vector<uint8_t>(16 * 12, kUntouched));
    EXPECT_EQ(packed(fx->outF1), plain_map(fx->inF1, core->bok_f[1]));
  }
}

// -- low-pass, kernel row and blend --------------------------------------------------

struct LowpassCase {
  const char* name;
  uint32_t w2, h2;
  std::vector<uint8_t> depth;  // F2 depth; under focus 100, clear range 0 and gain 2: 100 -> 0, 255 -> 255
  uint32_t lpf_word;
  uint32_t alpha;
  std::vector<uint8_t> expected;
  int32_t lpf_sel;  // the member keeps the word; the low-pass clamps it to its rows
};

class StageLowpass : public Stage, public ::testing::WithParamInterface<LowpassCase> {};

TEST_P(StageLowpass, FiltersAndBlendsTheRefinedMap) {
  const LowpassCase& c = GetParam();
  StageSetup s;
  s.w2 = c.w2;
  s.h2 = c.h2;
  // SetUp has already built the default sizes; this replaces them with the small F2 map, and the
  // tuning words have to be set after it.
  build(s);
  for (uint32_t y = 0; y < c.h2; ++y)
    for (uint32_t x = 0; x < c.w2; ++x) fx->inF2.at(x, y) = c.depth[y * c.w2 + x];
  // 255 maps to 155 * 2 = 310, which the cap brings down to 255. With nothing marked, inpainting
  // has nothing to fill, and the result shows the low-pass and the blend alone.
  set_record(core->bok_f[2], 100, 0, 64, 64, 255, 255);  // band 100..100: nothing is marked
  word(qelvo::TUN_RSV21) = c.lpf_word;
  word(qelvo::TUN_RSV25) = c.alpha;
  run();
  EXPECT_EQ(core->lpf_sel, c.lpf_sel);
  EXPECT_EQ(packed(fx->outF2), c.expected);
  EXPECT_TRUE(margins_hold(fx->outF2, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StageLowpass,
    ::testing::Values(
        LowpassCase{"Row0_255_0", 3, 1, {100, 255, 100}, 0, 64, {16, 223, 16}, 0},
        LowpassCase{"AlphaHalfAverages", 3, 1, {100, 255, 100}, 0, 32, {8, 239, 8}, 0},
        LowpassCase{"KernelRowThree", 3, 1, {100, 255, 100}, 3, 64, {64, 128, 64}, 3},
        LowpassCase{"LargeRowIsFour", 3, 1, {100, 255, 100}, 9, 64, {80, 96, 80}, 9},
        LowpassCase{"NegativeRowIsZero", 3, 1, {100, 255, 100}, 0xFFFFFFFFu, 64, {16, 223, 16}, -1},
        LowpassCase{"VerticalPassWithRepeatedRows",
                    3,
                    3,
                    {100, 100, 100, 100, 255, 100, 100, 100, 100},
                    0,
                    64,
                    {1, 14, 1, 14, 195, 14, 1, 14, 1},
                    0},
        LowpassCase{"SingleColumn", 1, 3, {255, 100, 255}, 0, 64, {239, 32, 239}, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Stage, StopReloadsTheHoldCountFromTheWordItself) {
  word(qelvo::TUN_RSV21) = 0xFFFFFFFFu;
  word(qelvo::TUN_RSV24) = 1;
  run();
  EXPECT_EQ(core->lpf_sel, -1);
  EXPECT_EQ(core->inpaint_trigger_count, -1);
}

// The chain's outputs composed from the kernels: outputF2 is the blend of a
// fresh mapping with the low-passed inpainted map, outputF1 the plain F1 map
// with the up-resized refined map written near the marks.
struct BlendCase {
  const char* name;
  uint32_t alpha;
  uint32_t lpf_sel;
};

class StageChain : public Stage, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(StageChain, OutputsAreTheComposedMaps) {
  const BlendCase& c = GetParam();
  word(qelvo::TUN_RSV25) = c.alpha;
  word(qelvo::TUN_RSV21) = c.lpf_sel;
  run();
  const uint32_t w2 = fx->inF2.width(), h2 = fx->inF2.height();
  ASSERT_GT(marked_pixels(), 0);
  // Fewer than half of the pixels being marked ensures that the comparison covers both refined and
  // plain areas.
  ASSERT_LT(marked_pixels(), static_cast<int32_t>(w2 * h2) / 2);

  const std::vector<uint8_t> plain2 = plain_map(fx->inF2, core->bok_f[2]);
  std::vector<uint8_t> inpainted(plain2.size());
  // The mask and the range table are taken from the engine, so this has to follow run. The source
  // map is packed, while the depth that guides the filter keeps its stride, and 7 is the window
  // that build sets.
  kn::inpaint_joint_bilateral(plain2.data(), inpainted.data(), reinterpret_cast<const uint8_t*>(core->fg_mask_buf),
                              fx->inF2.data(), static_cast<int32_t>(w2), static_cast<int32_t>(h2),
                              fx->inF2.stride(), 7, core->jbf_range_lut);
  std::vector<uint8_t> expected2 = lowpass_reference(inpainted, w2, h2, static_cast<int>(c.lpf_sel));
  // The blend in signed 32-bit arithmetic: the sum wraps, the shift is
  // arithmetic, the low 8 bits are kept.
  const int64_t a = static_cast<int32_t>(c.alpha);
  for (size_t i = 0; i < expected2.size(); ++i) {
    // Computed in 64 bits because the extreme weights overflow 32-bit products. Weights above 64
    // are not limited: at 100 the plain map counts -36, so plain 60 and refined 58 give (-2160 +
    // 5800) >> 6 = 56.
    const int64_t sum = (64 - a) * plain2[i] + a * expected2[i];
    // Going through unsigned keeps exactly the low 32 bits, which reproduces the wrapped sum
    // without signed overflow in the test.
    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
    expected2[i] = static_cast<uint8_t>(wrapped >> 6);
  }
  EXPECT_EQ(packed(fx->outF2), expected2);

  Plane expected1(fx->inF1.width(), fx->inF1.height(), fx->inF1.stride());
  const std::vector<uint8_t> plain1 = plain_map(fx->inF1, core->bok_f[1]);
  // The plain map has to be in place first, because the resize writes near marks and leaves the
  // other pixels as they are.
  for (uint32_t y = 0; y < expected1.height(); ++y)
    std::memcpy(&expected1.at(0, y), &plain1[y * expected1.width()], expected1.width());
  // The source is the blended F2 map, not the low-pass result, so the blend weight affects
  // outputF1 as well.
  kn::bilinear_urz(kn::UrzKind::kFloat, expected2.data(), reinterpret_cast<const uint8_t*>(core->fg_mask_buf),
                   static_cast<int32_t>(w2), static_cast<int32_t>(h2), expected1.data(),
                   static_cast<int32_t>(expected1.width()), static_cast<int32_t>(expected1.height()),
                   static_cast<int32_t>(expected1.stride()));
  EXPECT_EQ(packed(fx->outF1), packed(expected1));
  // Without this, a resize that wrote nothing on both sides would still pass the comparison above.
  EXPECT_NE(packed(fx->outF1), plain1);
  EXPECT_TRUE(margins_hold(fx->outF1, kUntouched));
  EXPECT_TRUE(margins_hold(fx->outF2, kUntouched));
  EXPECT_TRUE(working_tail_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, StageChain,
                         ::testing::Values(BlendCase{"Alpha64", 64, 3}, BlendCase{"Alpha32", 32, 0},
                                           BlendCase{"Alpha1", 1, 4}, BlendCase{"Alpha100Wraps", 100, 2},
                                           BlendCase{"AlphaMinusOneWraps", 0xFFFFFFFFu, 1},
                                           BlendCase{"AlphaHugeWraps", 0x7FFFFFC1u, 3}),
                         [](const auto& i) { return std::string(i.param.name); });

// -- log lines -------------------------------------------------------------------------

TEST_F(Stage, ParameterLinesAtLogLevelOne) {
  // The foreground values differ from the background ones so that fields swapped in the printed
  // lines would be noticed; the caps are printed foreground first, the gains background first.
  core->bok_f[2].bm_gain_fg = 48;
  core->bok_f[2].bm_max_blur_fg = 200;
  core->adbParam.logLevel = 1;
  LogCapture log;
  run();
  const std::vector<std::string> t = log.texts();
  // A fatal check, because the lines below index the first five entries.
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(t[0],
            "[info][FG inpaint] in paint en 1, fg mark filter size 3, jbf filter size 7, sigma r 25.000, sigma s "
            "10.000, lpfTap 1, lpf_sel 3\n");
  EXPECT_EQ(t[1], "alpha 64, inpaint_trigger_count 0, focus_change_threshold 1, fg_mask_threshold 0.000\n");
  EXPECT_EQ(t[2], "focus 130, single_side 0, clear_range 10\n");
  EXPECT_EQ(t[3], "gain_bg 64, gain_fg 48, max_blur_fg 200, max_blur_bg 255\n");
  char ratio_line[64];
  // The expected text is made after the run, as the mark count comes from the mask it left,
  // divided by the 192 pixels of the F2 map.
  std::snprintf(ratio_line, sizeof ratio_line, "mask count ratio %2.3f\n",
                static_cast<double>(static_cast<float>(marked_pixels()) / (16.0f * 12.0f)));
  ASSERT_GT(marked_pixels(), 0);
  EXPECT_EQ(t[4], ratio_line);
  EXPECT_EQ(log.count("mask count ratio "), 1u);

  log.clear();
  core->adbParam.logLevel = 0;
  run();
  EXPECT_TRUE(log.texts().empty());
}

// -- fallbacks for what the chain cannot use ------------------------------------------

TEST_F(Stage, F2LargerThanTheCarvedAreaMapsPlainly) {
  StageSetup s;
  s.init_w = 8;  // 8 x 6 = 48 pixels carved, the F2 map has 192
  s.init_h = 6;
  build(s);
  core->inpaint_trigger_count = 5;  // focus differs: no hold
  LogCapture log;
  run();
  EXPECT_EQ(log.count("[warning][FG inpaint] F2 map 16x12 exceeds the working buffer's 48 pixels"), 1u);
  EXPECT_EQ(packed(fx->outF2), plain_map(fx->inF2, core->bok_f[2]));
  EXPECT_EQ(packed(fx->outF1), plain_map(fx->inF1, core->bok_f[1]));
  EXPECT_EQ(core->inpaint_trigger_count, 5);
  EXPECT_TRUE(working_tail_intact());
}

TEST_F(Stage, NoWorkingBufferMapsPlainly) {
  StageSetup s;
  // The engine gets a buffer record with a null address. Both maps must still be written, without
  // refinement.
  s.working_buffer = false;
  build(s);
  LogCapture log;
  run();
  EXPECT_EQ(log.count("[warning][FG inpaint] no working buffer, blur maps not refined\n"), 1u);
  EXPECT_EQ(packed(fx->outF2), plain_map(fx->inF2, core->bok_f[2]));
  EXPECT_EQ(packed(fx->outF1), plain_map(fx->inF1, core->bok_f[1]));
  EXPECT_EQ(core->inpaint_trigger_count, 0);
}

TEST_F(Stage, F2EqualToTheCarvedAreaRefines) {
  StageSetup s;
  s.init_w = 16;
  s.init_h = 12;
  build(s);
  run();
  EXPECT_EQ(core->refinement_path, RefinementPath::kCpu);
  EXPECT_NE(packed(fx->outF2), std::vector<uint8_t>(16 * 12, kUntouched));  // refined to its end
  EXPECT_TRUE(working_tail_intact());
}

struct NullCase {
  const char* name;
  bool hold;
  uint32_t alpha;
  // Removes addresses from the records while the planes stay alive, so an output left unwritten
  // still shows the fill value.
  std::function<void(QELVOProcInfo&, QELVOResultInfo&)> clear;
  bool f1_written, f2_written;
};

class StageNullPlanes : public Stage, public ::testing::WithParamInterface<NullCase> {};

TEST_P(StageNullPlanes, NeverUsesANullPlane) {
  const NullCase& c = GetParam();
  if (c.hold) {
    core->inpaint_trigger_count = 1;
    core->focus_pre = 130.0;
  }
  word(qelvo::TUN_RSV25) = c.alpha;
  c.clear(fx->proc, fx->result);
  run();
  const auto untouched1 = std::vector<uint8_t>(64 * 48, kUntouched);
  const auto untouched2 = std::vector<uint8_t>(16 * 12, kUntouched);
  EXPECT_EQ(packed(fx->outF1) != untouched1, c.f1_written);
  EXPECT_EQ(packed(fx->outF2) != untouched2, c.f2_written);
  EXPECT_TRUE(margins_hold(fx->outF1, kUntouched));
  EXPECT_TRUE(margins_hold(fx->outF2, kUntouched));
}

// The two maps fail independently. Without inputF1 or outputF1 the F2 map is still refined and
// written; without inputF2 or outputF2 the F1 output is still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageNullPlanes,
    ::testing::Values(
        NullCase{"ChainNoOutputF2", false, 64, [](QELVOProcInfo&, QELVOResultInfo& r) { r.outputF2.va = nullptr; }, true,
                 false},
        NullCase{"ChainNoOutputF1", false, 64, [](QELVOProcInfo&, QELVOResultInfo& r) { r.outputF1.va = nullptr; }, false,
                 true},
        NullCase{"ChainNoInputF1", false, 64, [](QELVOProcInfo& p, QELVOResultInfo&) { p.inputF1.va = nullptr; }, false,
                 true},
        NullCase{"ChainNoInputF2", false, 64, [](QELVOProcInfo& p, QELVOResultInfo&) { p.inputF2.va = nullptr; }, true,
                 false},
        NullCase{"HoldNoOutputs", true, 64,
                 [](QELVOProcInfo&, QELVOResultInfo& r) { r.outputF1.va = r.outputF2.va = nullptr; }, false, false},
        NullCase{"HoldNoInputs", true, 64,
                 [](QELVOProcInfo& p, QELVOResultInfo&) { p.inputF1.va = p.inputF2.va = nullptr; }, false, false},
        NullCase{"PassThroughNoInputs", false, 0,
                 [](QELVOProcInfo& p, QELVOResultInfo&) { p.inputF1.va = p.inputF2.va = nullptr; }, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Stage, ChainWithoutOutputF2StillRefinesOutputF1) {
  run();
  const std::vector<uint8_t> with_f2 = packed(fx->outF1);
  build(StageSetup{});
  // The same scene and settings as the first run, without the F2 output. Equal F1 results show
  // that the refined map is kept in working memory and not read back from outputF2.
  fx->result.outputF2.va = nullptr;
  run();
  EXPECT_EQ(packed(fx->outF1), with_f2);
}

TEST_F(Stage, OutputWidthAndHeightAreOnlyLogged) {
  run();
  const std::vector<uint8_t> f1 = packed(fx->outF1), f2 = packed(fx->outF2);
  build(StageSetup{});
  // Loops bounded by these sizes would write a partial plane or none, so equal results show that
  // the extents come from the inputs.
  fx->result.outputF1.width = 1;
  fx->result.outputF1.height = 0;
  fx->result.outputF2.width = 0;
  fx->result.outputF2.height = 3;
  run();
  EXPECT_EQ(packed(fx->outF1), f1);
  EXPECT_EQ(packed(fx->outF2), f2);
  EXPECT_TRUE(margins_hold(fx->outF1, kUntouched));
  EXPECT_TRUE(margins_hold(fx->outF2, kUntouched));
}

// -- debug-level-2 overwrite ------------------------------------------------------------

uint8_t plain_params_value(const BOKParams& p, double focus, int32_t v) {
  const int32_t F = p.bm_focus, C = p.bm_clear_range;
  int32_t d;
  uint32_t r, cap;
  if (p.bm_single_side != 0) {
    // One-sided mapping blurs depths below the focus; those at or above it give 0 whatever the
    // clear range.
    d = std::max(0, std::max(0, F - v) - C);
    r = static_cast<uint32_t>((d * p.bm_gain_bg) >> 5);
    cap = static_cast<uint32_t>(p.bm_max_blur_bg);
  } else {
    d = std::max(0, std::abs(F - v) - C);
    // The side is decided by the unrounded focus, while the distance uses the integer one. With
    // 120.4, a depth of 121 is foreground and 120 is background.
    const bool fg = focus < v;
    r = static_cast<uint32_t>((d * (fg ? p.bm_gain_fg : p.bm_gain_bg)) >> 5);
    cap = static_cast<uint32_t>(fg ? p.bm_max_blur_fg : p.bm_max_blur_bg);
  }
  // The cap comes before the narrowing to a byte; otherwise a result of 310 would wrap to 54 and
  // not stay at the limit.
  return static_cast<uint8_t>(std::min(r, cap));
}

struct OverwriteCase {
  const char* name;
  uint32_t debug_level;
  int in_size;   // -1: the plane's bytes
  int out_size;  // -1: the plane's bytes
  // The shorter of the two sizes counts. An output size of 0 is taken as not given, so the input
  // size decides, whereas an input size of 0 maps nothing.
  size_t expected_bytes;
};

class StageOverwrite : public Stage, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(StageOverwrite, MapsTheF1BytesAsOneRun) {
  const OverwriteCase& c = GetParam();
  const size_t bytes = fx->inF1.bytes();
  core->adbParam.debugLevel = c.debug_level;
  core->bok_params = BOKParams{0, 120, 0, 40, 64, 5, 200, 150, BOKZoomRatio{1, 1, 1, 1}};
  // A fractional focus exercises the difference between the rounded focus and the one that picks
  // the side.
  core->focus = 120.4;
  fx->proc.inputF1.size = c.in_size < 0 ? static_cast<uint32_t>(bytes) : static_cast<uint32_t>(c.in_size);
  fx->result.outputF1.size = c.out_size < 0 ? static_cast<uint32_t>(bytes) : static_cast<uint32_t>(c.out_size);
  // Called directly, without refining first, so bytes it does not map still show the fill value.
  core->debug_overwrite_outputF1(&fx->proc, &fx->result);
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t want =
        i < c.expected_bytes ? plain_params_value(core->bok_params, core->focus, fx->inF1.data()[i]) : kUntouched;
    ASSERT_EQ(fx->outF1.data()[i], want) << i;
  }
  EXPECT_TRUE(fx->outF1.guards_intact());
}

// 47 full strides of 80 plus the 64 pixels of the last row, 3824 bytes. Row margins are included,
// since the overwrite pays no attention to rows.
constexpr size_t kF1Bytes = 47 * 80 + 64;

INSTANTIATE_TEST_SUITE_P(Cases, StageOverwrite,
                         ::testing::Values(OverwriteCase{"Level2", 2, -1, -1, kF1Bytes},
                                           OverwriteCase{"Level1KeepsOutput", 1, -1, -1, 0},
                                           OverwriteCase{"OutputSizeUnset", 2, -1, 0, kF1Bytes},
                                           OverwriteCase{"ShorterOutput", 2, -1, 1000, 1000},
                                           OverwriteCase{"ShorterInput", 3, 700, -1, 700},
                                           OverwriteCase{"EmptyInput", 2, 0, -1, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The vision-processor path: the offload object of an engine initialised
// with the switch on, over planes that the emulated runtime can import by
// file descriptor.

class OffloadStage : public ::testing::Test {
 protected:
  void SetUp() override {
    ScopedProperty offload("vendor.qelvo.xpu", "1");
    QELVOInitInfo init{64, 48};
    core.Init(&init);
    working.assign(core.GetWorkingBufSize(), 0);
    QELVOBufferInfo wb{};
    wb.va = working.data();
    core.SetWorkingBufAddr(&wb);
    ASSERT_NE(core.vpuInstance, nullptr);
    ASSERT_TRUE(core.vpuInstance->IsReady());
    ASSERT_TRUE(in1.shared() && in2.shared() && out1.shared() && out2.shared());
    for (qelvo_test::FdPlane* p : {&in1, &in2}) {
      qelvo_test::fill_depth_scene(qelvo_test::DepthScene::kSubjectOnRamp, p->data(), p->width(), p->height(),
                                   p->stride());
    }
    std::memset(out2.data(), kUntouched, out2.bytes());

    fx.proc.inputF1 = in1.info();
    fx.proc.inputF2 = in2.info();
    fx.result.outputF1 = out1.info();
    fx.result.outputF2 = out2.info();
    core.tuningDB = fx.tuning.data();
    core.first_frame_done = 1;
    core.focus_pre = 0.0;
    core.adbParam.debugLevel = 1;
    set_record(core.bok_f[1], 130, 10, 64, 64, 255, 255);
    set_record(core.bok_f[2], 130, 10, 64, 64, 255, 255);
    fx.tuning[qelvo::TUN_RSV21] = 2;
    fx.tuning[qelvo::TUN_RSV24] = 0;
    fx.tuning[qelvo::TUN_RSV25] = 64;
  }
  std::string run() {
    testing::internal::CaptureStdout();
    core.refine_blur_maps(&fx.proc, &fx.result);
    return testing::internal::GetCapturedStdout();
  }

  QELVOCore core;
  std::vector<uint8_t> working;
  FrameFixture fx;
  qelvo_test::FdPlane in1{64, 48, 80}, in2{16, 12, 32}, out1{64, 48, 80}, out2{16, 12, 32};
};

TEST_F(OffloadStage, Windows5And7RunTheJobAndOnlyAnEdgeFreeFrameStartsTheHold) {
  ASSERT_EQ(fx.tuning[qelvo::TUN_RSV16], 5u);
  ASSERT_EQ(fx.tuning[qelvo::TUN_RSV17], 7u);
  // A frame with marked edges is refined: no hold.
  run();
  EXPECT_EQ(core.refinement_path, RefinementPath::kOffload);
  EXPECT_EQ(core.inpaint_count, 0u);
  EXPECT_EQ(core.inpaint_trigger_count, 0);
  EXPECT_NE(out2.info().va[0], kUntouched);  // the job wrote outputF2

  // A frame that marks nothing bypasses the inpainting and starts the hold.
  std::memset(in2.data(), 100, in2.bytes());
  run();
  EXPECT_EQ(core.refinement_path, RefinementPath::kOffload);
  EXPECT_NE(core.inpaint_count, 0u);
  EXPECT_EQ(core.inpaint_trigger_count, 2);  // "QEL_VO_RSV21"
}

// The low-pass row word reaches the log and the job's argument block as
// given; only the low-pass clamps it to its five rows.
TEST_F(OffloadStage, LowpassRowWordIsLoggedAndHandedOverAsGiven) {
  fx.tuning[qelvo::TUN_RSV21] = 7;
  core.adbParam.logLevel = 1;
  LogCapture log;
  run();
  EXPECT_EQ(core.lpf_sel, 7);
  EXPECT_EQ(log.count("lpfTap 1, lpf_sel 7\n"), 1u);
  EXPECT_EQ(core.vpuInstance->argStaging[16], 7u);
}

TEST_F(OffloadStage, OtherWindowsOrTheSwitchOffRunTheCpuChain) {
  fx.tuning[qelvo::TUN_RSV16] = 3;
  run();
  EXPECT_EQ(core.refinement_path, RefinementPath::kCpu);
  EXPECT_EQ(core.inpaint_trigger_count, 0);
  fx.tuning[qelvo::TUN_RSV16] = 5;
  core.xpu = 0;
  run();
  EXPECT_EQ(core.refinement_path, RefinementPath::kCpu);
}

TEST_F(OffloadStage, AJobThatCannotRunLeavesTheFrameToTheCpuChain) {
  fx.proc.inputF2.fd = -1;  // the runtime cannot import this plane
  run();
  EXPECT_EQ(core.refinement_path, RefinementPath::kCpu);
  EXPECT_EQ(core.inpaint_trigger_count, 0);
  EXPECT_EQ(std::vector<uint8_t>(out2.info().va, out2.info().va + 16),
            std::vector<uint8_t>(core.blur_buf_a, core.blur_buf_a + 16));
}

// The development dump lines: at a non-zero debug level each path prints
// its "Fail to open file:" lines on standard output, and nothing else.
struct DumpCase {
  const char* name;
  std::function<void(QELVOCore&, QELVOProcInfo&, std::vector<uint32_t>&)> change;  // from the job's windows
  uint32_t debug_level;
  size_t lines;
  RefinementPath path;
  int32_t count_after;
  bool out_f2_written;
};

class DumpLines : public OffloadStage, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpLines, EachPathPrintsItsLines) {
  const DumpCase& c = GetParam();
  QELVOCoreVPU* const offload = core.vpuInstance;
  c.change(core, fx.proc, fx.tuning);
  core.adbParam.debugLevel = c.debug_level;
  const std::string out = run();
  core.vpuInstance = offload;
  EXPECT_EQ(dump_lines(out), c.lines);
  EXPECT_EQ(out.size(), c.lines * std::string("Fail to open file:\n").size());
  EXPECT_EQ(core.refinement_path, c.path);
  EXPECT_EQ(core.inpaint_trigger_count, c.count_after);
  EXPECT_EQ(out2.data()[0] != kUntouched, c.out_f2_written);
}

using Tuning = std::vector<uint32_t>;
void other_windows(QELVOCore&, QELVOProcInfo&, Tuning& t) { t[qelvo::TUN_RSV16] = 3; }
void chain_stops(QELVOCore& c, QELVOProcInfo& p, Tuning& t) {
  other_windows(c, p, t);
  t[qelvo::TUN_RSV24] = 1;  // no frame reaches a mask ratio of 1
}
void holding(QELVOCore& c, QELVOProcInfo&, Tuning&) {
  c.inpaint_trigger_count = 2;
  c.focus_pre = 130.0;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpLines,
    ::testing::Values(
        DumpCase{"Offload", [](QELVOCore&, QELVOProcInfo&, Tuning&) {}, 1, 1, RefinementPath::kOffload, 0, true},
        DumpCase{"OffloadFallsBackToTheCpuChain",
                 [](QELVOCore&, QELVOProcInfo& p, Tuning&) { p.inputF2.fd = -1; }, 1, 9, RefinementPath::kCpu, 0,
                 true},
        DumpCase{"CpuChain", other_windows, 1, 9, RefinementPath::kCpu, 0, true},
        DumpCase{"CpuChainWithoutAnOffloadObject",
                 [](QELVOCore& c, QELVOProcInfo&, Tuning&) { c.vpuInstance = nullptr; }, 1, 9, RefinementPath::kCpu,
                 0, true},
        DumpCase{"ChainStoppedByTheMaskRatio", chain_stops, 1, 5, RefinementPath::kCpu, 2, false},
        DumpCase{"ChainWithoutItsWorkingBuffer",
                 [](QELVOCore& c, QELVOProcInfo& p, Tuning& t) {
                   other_windows(c, p, t);
                   c.blur_buf_a = nullptr;
                 },
                 1, 0, RefinementPath::kCpu, 0, true},
        DumpCase{"Hold", holding, 1, 3, RefinementPath::kHold, 1, true},
        DumpCase{"HoldEndsOnAFocusChange",
                 [](QELVOCore& c, QELVOProcInfo& p, Tuning& t) {
                   holding(c, p, t);
                   other_windows(c, p, t);
                   c.focus_pre = 131.0;
                 },
                 1, 9, RefinementPath::kCpu, 2, true},
        DumpCase{"PassThrough", [](QELVOCore&, QELVOProcInfo&, Tuning& t) { t[qelvo::TUN_RSV15] = 0; }, 1, 0,
                 RefinementPath::kPassThrough, 0, true},
        DumpCase{"OffloadQuietAtDebugLevelZero", [](QELVOCore&, QELVOProcInfo&, Tuning&) {}, 0, 0,
                 RefinementPath::kOffload, 0, true},
        DumpCase{"StopQuietAtDebugLevelZero", chain_stops, 0, 0, RefinementPath::kCpu, 2, false},
        DumpCase{"HoldQuietAtDebugLevelZero", holding, 0, 0, RefinementPath::kHold, 1, true}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Whole frames through the public interface: a far background, a person at
// mid depth in the focus box and a near object with soft edges beside it.

class Frames : public ::testing::Test {
 protected:
  Frames() : no_offload_("vendor.qelvo.xpu", "0"), fx(128, 96, 32, 24) {
    qelvo_test::fill_scene_depth(fx.inF1, 1, qelvo_test::DepthScene::kPersonAndObject);
    qelvo_test::fill_scene_depth(fx.inF2, 1, qelvo_test::DepthScene::kPersonAndObject);
    fx.tuning[qelvo::TUN_RSV25] = 64;
    fx.tuning[qelvo::TUN_RSV24] = 0;
  }
  ~Frames() override {
    if (app != nullptr) app->DestroyInstance(app);
  }
  // Creates the instance (after any property a test sets) and runs frames.
  void start() {
    app = ZYNQELVO::CreateInstance();
    QELVOInitInfo init{fx.inF1.width(), fx.inF1.height()};
    app->Init(&init);
    QELVOBufferInfo wb = fx.working_info(app->GetWorkingBufSize());
    app->SetWorkingBufAddr(&wb);
  }
  void frame() {
    fill_bytes(fx.outF1, kUntouched);
    fill_bytes(fx.outF2, kUntouched);
    testing::internal::CaptureStdout();
    app->Main(&fx.proc, &fx.result);
    testing::internal::GetCapturedStdout();
  }
  QELVOCore& core() { return *static_cast<AppQELVO*>(app)->core; }

  ScopedProperty no_offload_;
  FrameFixture fx;
  ZYNQELVO* app = nullptr;
};

TEST_F(Frames, RefinedFrameKeepsThePlainMapAwayFromTheEdges) {
  start();
  frame();
  QELVOCore& c = core();
  const uint32_t w2 = fx.inF2.width(), h2 = fx.inF2.height();
  const uint8_t* mask = reinterpret_cast<const uint8_t*>(c.fg_mask_buf);
  const int32_t marked = static_cast<int32_t>(std::count(mask, mask + w2 * h2, 1));
  ASSERT_GT(marked, 0);
  ASSERT_LT(marked, static_cast<int32_t>(w2 * h2 / 4));

  // outputF2 is the blended map the chain left in blur map A.
  EXPECT_EQ(packed(fx.outF2), std::vector<uint8_t>(c.blur_buf_a, c.blur_buf_a + w2 * h2));

  // outputF1: each pixel is the plain F1 mapping unless one of the four F2
  // samples it is interpolated from is marked.
  const std::vector<uint8_t> plain1 = plain_map(fx.inF1, c.bok_f[1]);
  const uint32_t w1 = fx.inF1.width(), h1 = fx.inF1.height();
  size_t refined = 0, changed = 0;
  for (uint32_t y = 0; y < h1; ++y) {
    // Pixel centres are aligned: with a scale of 24 / 96 = 0.25, row 10 lands at 0.25 * 10.5 - 0.5
    // = 2.125, between F2 rows 2 and 3. Row 0 lands at -0.375, which the truncation and the clamp
    // turn into 0.
    const float sy = (static_cast<float>(h2) / h1) * (y + 0.5f) - 0.5f;
    const uint32_t y0 = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(sy), 0, static_cast<int32_t>(h2 - 1)));
    const uint32_t y1 = std::min(y0 + 1, h2 - 1);
    for (uint32_t x = 0; x < w1; ++x) {
      const float sx = (static_cast<float>(w2) / w1) * (x + 0.5f) - 0.5f;
      const uint32_t x0 = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(sx), 0, static_cast<int32_t>(w2 - 1)));
      const uint32_t x1 = std::min(x0 + 1, w2 - 1);
      const bool near_mark = mask[y0 * w2 + x0] == 1 || mask[y0 * w2 + x1] == 1 || mask[y1 * w2 + x0] == 1 ||
                             mask[y1 * w2 + x1] == 1;
      const uint8_t got = fx.outF1.at(x, y);
      if (!near_mark) {
        ASSERT_EQ(got, plain1[y * w1 + x]) << x << "," << y;
      } else {
        ++refined;
        // A refined pixel may happen to equal the plain one, so differences are counted and at
        // least one is required at the end.
        changed += got != plain1[y * w1 + x];
      }
    }
  }
  EXPECT_GT(refined, 0u);
  EXPECT_GT(changed, 0u);
  EXPECT_TRUE(margins_hold(fx.outF1, kUntouched));
  EXPECT_TRUE(margins_hold(fx.outF2, kUntouched));
}

TEST_F(Frames, DebugLevelTwoLeavesThePlainMappingInOutputF1) {
  start();
  frame();
  const std::vector<uint8_t> refined = packed(fx.outF1);
  app->DestroyInstance(app);
  // Cleared so that the fixture's destructor does not destroy the same instance again if the test
  // ends early.
  app = nullptr;

  {
    // The property is in force during start alone, so the level has to be picked up when the
    // instance is created or initialised.
    ScopedProperty level("vendor.qelvo.debugLevel", "1");
    start();
  }
  frame();
  EXPECT_EQ(packed(fx.outF1), refined);
  app->DestroyInstance(app);
  app = nullptr;

  {
    ScopedProperty level("vendor.qelvo.debugLevel", "2");
    start();
  }
  frame();
  const QELVOCore& c = core();
  // All bytes are compared, row margins included, because the overwrite treats the plane as one
  // run.
  for (size_t i = 0; i < fx.inF1.bytes(); ++i) {
    ASSERT_EQ(fx.outF1.data()[i], plain_params_value(c.bok_params, c.focus, fx.inF1.data()[i])) << i;
  }
  EXPECT_TRUE(fx.outF1.guards_intact());
}

TEST_F(Frames, StoppedChainHoldsAndRefinesAgain) {
  fx.tuning[qelvo::TUN_RSV24] = 1;  // stops on the first frame
  fx.tuning[qelvo::TUN_RSV21] = 2;
  fx.tuning[qelvo::TUN_RSV23] = 255;  // the focus always counts as steady
  start();
  frame();
  EXPECT_EQ(packed(fx.outF2), std::vector<uint8_t>(32 * 24, kUntouched));
  EXPECT_EQ(core().inpaint_trigger_count, 2);
  fx.tuning[qelvo::TUN_RSV24] = 0;
  // The stop loaded 2, so this frame and the next are held and bring the count to 0; the frame
  // after them is refined.
  frame();
  frame();
  EXPECT_EQ(core().inpaint_trigger_count, 0);
  EXPECT_EQ(packed(fx.outF2), plain_map(fx.inF2, core().bok_f[2]));  // a held frame
  frame();
  EXPECT_EQ(packed(fx.outF2), std::vector<uint8_t>(core().blur_buf_a, core().blur_buf_a + 32 * 24));
  // The blended map must also differ from the plain one, otherwise this could not be told from
  // another held frame.
  EXPECT_NE(packed(fx.outF2), plain_map(fx.inF2, core().bok_f[2]));
}

}  // namespace

namespace {

// Cost bounds on words and geometries far outside anything plausible.
TEST_F(Stage, InpaintWindowWordsAboveNineActAsNine) {
  word(qelvo::TUN_RSV17) = 9;
  run();
  const std::vector<uint8_t> nine1 = packed(fx->outF1), nine2 = packed(fx->outF2);
  for (uint32_t w : {10u, 0x7FFFFFFFu}) {
    // A fresh engine for each word, so that nothing left from the previous run, such as the range
    // table or the count, affects the comparison.
    build(StageSetup{});
    word(qelvo::TUN_RSV17) = w;
    run();
    EXPECT_EQ(packed(fx->outF1), nine1) << w;
    EXPECT_EQ(packed(fx->outF2), nine2) << w;
  }
}

}  // namespace
