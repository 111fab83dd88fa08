// Debug-tag block: the tag table, the writer's presets, fills and encodings,
// the range warnings, and the caller's copy with the status snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "swtag_table.h"
#include "swtag_writer.h"
#include "tuning_db.h"

namespace {

using qelvo::kSwTagCount;
using qelvo::SwTagEncoding;
using qelvo::swtag_table;

// The block is laid out as header, input and result tags 0 to 73, then three passes of 132 tags,
// then the tuning words. The constants must agree: 74 + 3 x 132 = 470, which is where the tuning
// tags begin.
constexpr uint32_t kPassBase = 74;
constexpr uint32_t kPassTags = 132;
constexpr uint32_t kTuningBase = 470;
// Added to the base of each pass, this gives tags 95, 227 and 359 (74 + 21, then steps of 132).
// They have no source field, so the register tests treat them separately.
constexpr uint32_t kRenderGauss = 21;  // suffix index within a pass

// Builds the exact text of a range warning, trailing newline included, because the tests compare
// whole captured lines. Numbers are passed as strings so that each case states whether the value
// prints signed or unsigned.
std::string warning(const std::string& name, const std::string& value, const std::string& lo, const std::string& hi) {
  return "[warning][clip_msg][PUX][GLMoR][QELVO] warning " + name + " = " + value + " is out of range [" + lo + ", " +
         hi + "]\n";
}

// Gives the two's-complement pattern of a signed value, the form in which tags and tuning words
// hold it: -20 becomes 4294967276.
uint32_t bits(int32_t v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// One instance with a working buffer of an odd working size (5 x 3, so the
// block starts at byte 105, not 4-byte aligned), the preset tuning database
// and every source of the block holding its tag's preset.
struct Rig {
  // Declared first, so it is constructed before the fixture and the core and destroyed after them.
  qelvo_test::LogCapture log;
  qelvo_test::FrameFixture fx{5, 3, 2, 1};
  QELVOCore core;

  // The steps depend on each other: the working size must be set before the buffer size is asked
  // for, the buffer must be attached before swtag_block can be filled, and the size fields may be
  // cleared only once the buffer is in place.
  Rig() {
    core.width = 5;
    core.height = 3;
    QELVOBufferInfo wb = fx.working_info(core.GetWorkingBufSize());
    core.SetWorkingBufAddr(&wb);
    // The core reads the fixture's own vector through this pointer, so a test can change fx.tuning
    // later and the next build sees it. The vector must not be reallocated while the rig is in
    // use.
    core.tuningDB = fx.tuning.data();
    set_sources_to_presets();
    std::memset(core.swtag_block, 0xEE, kSwTagBlockBytes);  // stale content of an earlier frame
  }

  // Gives every source the value whose encoding equals its tag's preset, so a test that changes
  // one field knows that any other difference or warning is an error.
  void set_sources_to_presets() {
    // Tags 10 and 11 report these two fields and their preset is 0. The 5 x 3 size was needed only
    // to lay out the working buffer.
    core.width = 0;
    core.height = 0;
    QELVOProcInfo& p = fx.proc;
    p.action = 0;
    p.frameId = 1;
    p.dof = 50;
    p.boost = 50;
    p.kernelID = 0;
    // Ratios are stored times 1000, so 1.0 gives the preset 1000 of tag 17.
    p.zoomRatio = 1.0f;
    p.sensorCrop = BOKSensorCrop{4032, 3024, 0, 0, 4032, 3024, 4032, 3024, 0, 0, 4032, 3024};
    p.yuvoR1Crop = BOKYuvoCrop{4032, 3024, 0, 0, 4032, 3024, 1920, 1080};
    p.bokFocusIn = BOKFocusInfo{1, {0, 0}, {0, 0}, 100};
    fx.result.bokparams = BOKParams{0, 0, 0, 0, 0, 0, 255, 255, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f}};
    fx.result.isKeyFrame = 1;
    // The register records: each field its tag's preset.
    const qelvo::SwTagSources s{&core, &fx.proc, &fx.result};
    // Walks the 396 pass tags and writes through the table's own source lookup, so the register
    // fields need not be listed here. It relies on the table pointing at the right fields, which
    // RegisterTagsCoverTheirPassRecord checks independently.
    for (uint32_t i = kPassBase; i < kTuningBase; ++i) {
      const qelvo::SwTagRow& row = swtag_table()[i];
      // The RENDER_GAUSS rows have no source, so there is nothing to write for them.
      if (row.source == nullptr) continue;
      // The lookup returns a read-only pointer, but the records behind it belong to this rig and
      // are not const, so writing through it is allowed. Copying four raw bytes keeps the pattern
      // of negative presets such as -24.
      std::memcpy(const_cast<void*>(row.source(s, row.arg)), &row.preset, 4);
    }
  }

  // Clears the log first, so lines() holds only what this build printed and not messages from
  // setting up the rig.
  void build() {
    log.clear();
    core.dump_swtag(&fx.proc, &fx.result);
  }

  // Reads through memcpy because the block is not 4-byte aligned in this rig; dereferencing a
  // uint32_t pointer there would be undefined behaviour. It needs an attached block, so it must
  // not be called when swtag_block is null.
  uint32_t tag(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(core.swtag_block) + 4u * i, 4);
    return v;
  }

  std::vector<std::string> lines() const { return log.texts(); }
};

// ---- the table ----

TEST(SwTagTable, ShapeCountsAndPresetsInRange) {
  const auto& t = swtag_table();
  std::set<std::string> names;
  uint32_t signed_tags = 0;
  std::vector<uint32_t> never_filled, zero;
  for (uint32_t i = 0; i < kSwTagCount; ++i) {
    const auto& r = t[i];
    SCOPED_TRACE(i);
    ASSERT_NE(r.name, nullptr);
    // Finding the prefix at position 0, with the search limited to position 0, is a starts-with
    // test.
    EXPECT_EQ(std::string(r.name).rfind("QEL_VO_", 0), 0u) << r.name;
    names.insert(r.name);
    if (r.is_signed) ++signed_tags;
    if (r.encoding == SwTagEncoding::kPreset) never_filled.push_back(i);
    if (r.encoding == SwTagEncoding::kZero) zero.push_back(i);
    // A row lacks a source exactly when its encoding reads none. A row with a reading encoding and
    // no source would make the writer call a null function, and a source on the other rows would
    // be ignored.
    EXPECT_EQ(r.source == nullptr, r.encoding == SwTagEncoding::kPreset || r.encoding == SwTagEncoding::kZero);
    EXPECT_LE(r.lo, r.hi);
    // The preset is held as an unsigned word, so a signed row must convert it back before
    // comparing: -24 is stored as 4294967272 and would otherwise appear far above its high limit.
    if (r.is_signed) {
      const int32_t p = static_cast<int32_t>(r.preset);
      EXPECT_GE(r.lo, std::numeric_limits<int32_t>::min());
      EXPECT_LE(r.hi, std::numeric_limits<int32_t>::max());
      EXPECT_TRUE(p >= r.lo && p <= r.hi) << r.name;
    } else {
      EXPECT_GE(r.lo, 0);
      EXPECT_LE(r.hi, static_cast<int64_t>(std::numeric_limits<uint32_t>::max()));
      EXPECT_TRUE(r.preset >= r.lo && r.preset <= r.hi) << r.name;
    }
  }
  // A set drops duplicates, so a repeated name would leave fewer entries than rows.
  EXPECT_EQ(names.size(), kSwTagCount);
  EXPECT_EQ(signed_tags, 33u);
  // The refocus rows are the unbroken run of 17 tags from 44 to 60. Comparing whole lists also
  // catches an unfilled row anywhere else in the table.
  std::vector<uint32_t> refocus;
  for (uint32_t i = 44; i <= 60; ++i) refocus.push_back(i);
  EXPECT_EQ(never_filled, refocus);
  EXPECT_EQ(zero, (std::vector<uint32_t>{95, 227, 359}));
}

// Tag 470 + w must describe tuning word w in full, so that the names, presets and limits in the
// two tables cannot drift apart.
TEST(SwTagTable, TuningRowsAreTheTuningTable) {
  const auto& t = swtag_table();
  for (uint32_t w = 0; w < qelvo::kTuningWordCount; ++w) {
    const auto& r = t[kTuningBase + w];
    const auto& info = qelvo::kTuningTable[w];
    SCOPED_TRACE(info.name);
    EXPECT_STREQ(r.name, info.name);
    EXPECT_EQ(r.preset, info.preset);
    EXPECT_EQ(r.lo, info.lo);
    EXPECT_EQ(r.hi, info.hi);
    EXPECT_EQ(r.is_signed, info.is_signed);
    EXPECT_EQ(r.encoding, SwTagEncoding::kWord);
  }
}

// Pass 0 is the reference and passes 1 and 2 must match it field by field, 132 and 264 tags
// further on. A field changed in one pass only fails here.
TEST(SwTagTable, ThePassesShareOneFieldList) {
  const auto& t = swtag_table();
  for (uint32_t k = 0; k < kPassTags; ++k) {
    const auto& f0 = t[kPassBase + k];
    std::string n0 = f0.name;
    ASSERT_EQ(n0.rfind("QEL_VO_result_F0_BOK_D1A_", 0), 0u) << n0;
    for (uint32_t p = 1; p < 3; ++p) {
      const auto& fp = t[kPassBase + kPassTags * p + k];
      std::string expect = n0;
      // Index 15 is the pass digit in "QEL_VO_result_F0_...". The prefix assertion above
      // guarantees that the position exists, so F0 becomes F1 or F2 and the rest of the name
      // stays.
      expect[15] = static_cast<char>('0' + p);
      EXPECT_EQ(std::string(fp.name), expect);
      EXPECT_EQ(fp.preset, f0.preset);
      EXPECT_EQ(fp.lo, f0.lo);
      EXPECT_EQ(fp.hi, f0.hi);
      EXPECT_EQ(fp.is_signed, f0.is_signed);
      EXPECT_EQ(fp.encoding, f0.encoding);
    }
  }
}

// Pins literal values at places spread over the table, including the first and last tags of
// several groups. The other table tests compare rows with each other, so they would miss a shift
// or an error common to both sides.
TEST(SwTagTable, NamesPresetsAndRangesAtKnownTags) {
  struct Known {
    uint32_t tag;
    const char* name;
    int64_t preset, lo, hi;
  };
  const Known known[] = {
      {0, "QEL_VO_LOG_LEVEL", 0, 0, 255},
      {2, "QEL_VO_FOCUS_PRE", 0, 0, 255000},
      {4, "QEL_VO_ZOOM_RATIO_PRE", 1000, 0, 2147483647},
      {8, "QEL_VO_DOF_MAPPING_MODE", 1, 0, 1},
      {11, "QEL_VO_init_height", 0, 0, 2147483647},
      {17, "QEL_VO_proc_zoomRatio", 1000, 0, 2147483647},
      {37, "QEL_VO_proc_yuvor1_out_height", 1080, 0, 2147483647},
      {39, "QEL_VO_proc_focus_box0_x", 0, 0, 65536},
      {53, "QEL_VO_refocus_bm_clear_range", 20, 0, 255},
      {61, "QEL_VO_result_bm_clear_range", 0, 0, 255},
      {68, "QEL_VO_result_bm_single_side", 0, 0, 1},
      {69, "QEL_VO_result_zoom_ratio_app", 1000, 1, 2147483647},
      {73, "QEL_VO_result_isKeyFrame", 1, 0, 2147483647},
      {74, "QEL_VO_result_F0_BOK_D1A_BM_FOCUS", 0, 0, 255},
      {91, "QEL_VO_result_F0_BOK_D1A_PLT_R_OFST", 0, -18, 18},
      {95, "QEL_VO_result_F0_BOK_D1A_RENDER_GAUSS", 0, 0, 1},
      {100, "QEL_VO_result_F0_BOK_D1A_STR_LUT_SLOPE0", 16, 0, 4080},
      {109, "QEL_VO_result_F0_BOK_D1A_KER_NORM_LUT_SLOPE0", -24, -240, 0},
      {128, "QEL_VO_result_F0_BOK_D1A_ERODE_LUT_Y0", 1381, 0, 4095},
      {140, "QEL_VO_result_F0_BOK_D1A_ERODE_LUT_SLOPE3", 1587, -65520, 65520},
      {151, "QEL_VO_result_F0_BOK_D1A_DILATE_LUT_SLOPE0", -2560, -65520, 0},
      {165, "QEL_VO_result_F0_BOK_D1A_BOOST_C_B_GAIN", 4, 0, 15},
      {167, "QEL_VO_result_F0_BOK_D1A_JBF_LUT_S0", 255, 1, 255},
      {174, "QEL_VO_result_F0_BOK_D1A_JBF_LUT_R00", 1023, 256, 1023},
      {185, "QEL_VO_result_F0_BOK_D1A_JBF_LUT_R11", 126, 0, 1023},
      {201, "QEL_VO_result_F0_BOK_D1A_HFG_ROUGHNESS_RATIO", 96, 0, 128},
      {205, "QEL_VO_result_F0_BOK_D1A_HFG_NOISE_SEED1", 56905, 0, 65535},
      {206, "QEL_VO_result_F1_BOK_D1A_BM_FOCUS", 0, 0, 255},
      {289, "QEL_VO_result_F1_BOK_D1A_DILATE_LUT_SLOPE3", -93, -65520, 0},
      {466, "QEL_VO_result_F2_BOK_D1A_HFG_NOISE_SEED0", 55552, 0, 65535},
      {469, "QEL_VO_result_F2_BOK_D1A_HFG_NOISE_SEED1", 56905, 0, 65535},
      {470, "QEL_VO_FOCUS_ROI_PERCENT", 0, 0, 2147483647},
      {472, "QEL_VO_FOCUS_ROI_HIST_EN", 1, 0, 3},
      {566, "QEL_VO_F0_PLT_R_OFST", 0, -18, 18},
      {748, "QEL_VO_RSV32", 0, 0, 2147483647},
      {779, "QEL_VO_RSV63", 0, 0, 2147483647},
  };
  for (const auto& k : known) {
    const auto& r = swtag_table()[k.tag];
    SCOPED_TRACE(k.tag);
    EXPECT_STREQ(r.name, k.name);
    // The cast turns a negative expectation into the stored pattern, for example -2560 into
    // 4294964736.
    EXPECT_EQ(r.preset, static_cast<uint32_t>(k.preset));
    EXPECT_EQ(r.lo, k.lo);
    EXPECT_EQ(r.hi, k.hi);
    // Among the rows listed here, a negative low limit goes with a signed tag, so the flag needs
    // no column of its own. A signed row with a low limit of 0 could not be added without one.
    EXPECT_EQ(r.is_signed, k.lo < 0);
  }
}

// ---- presets and fills ----

TEST(DumpSwtag, PresetSourcesGiveThePresetsAndNoWarning) {
  Rig rig;
  ASSERT_NE(reinterpret_cast<uintptr_t>(rig.core.swtag_block) % 4, 0u) << "the rig should exercise an unaligned block";
  rig.build();
  EXPECT_TRUE(rig.lines().empty()) << rig.log.joined();
  for (uint32_t i = 0; i < kSwTagCount; ++i) EXPECT_EQ(rig.tag(i), swtag_table()[i].preset) << swtag_table()[i].name;
}

// Gives neighbouring sources different values, so that a swapped or shifted field shows up as a
// wrong number. Some of the values are outside their tags' ranges; the warnings are not looked at
// here.
TEST(DumpSwtag, HeaderInputAndResultTagsReadTheirSources) {
  Rig rig;
  QELVOCore& c = rig.core;
  c.adbParam.word[0] = 11;
  c.adbParam.word[1] = 12;
  for (uint32_t w = 72; w <= 76; ++w) c.adbParam.word[w] = 100 + w;
  c.adbParam.word[2] = c.adbParam.word[3] = c.adbParam.word[4] = 999;  // not the source of tags 2 to 4
  c.focus_pre = 2.5;
  c.focus_reset = 0;
  // Only the first member feeds tag 4, giving 1250. Any of the others would show up as 7000.
  c.zoom_ratio_pre = BOKZoomRatio{1.25f, 7.0f, 7.0f, 7.0f};
  c.zoom_ratio = BOKZoomRatio{1.5f, 2.0f, 3.0f, 4.0f};
  c.width = 1920;
  c.height = 1080;
  // Input record in field order: 1, 2, ... with zoomRatio 6.0.
  QELVOProcInfo& p = rig.fx.proc;
  p.action = 1;
  p.frameId = 2;
  p.dof = 3;
  p.boost = 4;
  p.kernelID = 5;
  p.zoomRatio = 6.0f;
  p.sensorCrop = BOKSensorCrop{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  p.yuvoR1Crop = BOKYuvoCrop{19, 20, 21, 22, 23, 24, 25, 26};
  p.bokFocusIn = BOKFocusInfo{27, {28, 29}, {30, 31}, 32};
  // Result record: fields in record order 1..8; the tags list them by name.
  rig.fx.result.bokparams = BOKParams{1, 2, 3, 4, 5, 6, 7, 8, BOKZoomRatio{9.0f, 9.0f, 9.0f, 9.0f}};
  rig.fx.result.isKeyFrame = 0;
  rig.build();

  const uint32_t header[] = {11, 12, 2500, 0, 1250, 172, 173, 174, 175, 176, 1920, 1080};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(rig.tag(i), header[i]) << i;
  // Tags 12 to 43 follow the input record, so tag 12 + i holds i + 1. The exception is i = 5, the
  // zoom ratio at tag 17, where 6.0 is encoded as 6000.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rig.tag(12 + i), i == 5 ? 6000u : i + 1) << 12 + i;
  // bm_clear_range, bm_en, bm_focus, bm_gain_bg, bm_gain_fg, bm_max_blur_bg, bm_max_blur_fg, bm_single_side
  const uint32_t bm[] = {6, 1, 2, 4, 5, 7, 8, 3};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rig.tag(61 + i), bm[i]) << 61 + i;
  // The last entry is not a ratio but tag 73, the key-frame flag, set to 0 above to differ from
  // its preset 1.
  const uint32_t zoom[] = {1500, 2000, 3000, 4000, 0};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(rig.tag(69 + i), zoom[i]) << 69 + i;
  for (uint32_t w = 0; w < qelvo::kTuningWordCount; ++w) EXPECT_EQ(rig.tag(kTuningBase + w), rig.fx.tuning[w]);
}

// Every record word but the five untagged fields (ndg_en, itune_*) lands in
// exactly one tag of its own pass, and RENDER_GAUSS stays 0.
TEST(DumpSwtag, RegisterTagsCoverTheirPassRecord) {
  Rig rig;
  constexpr uint32_t kWords = sizeof(QELVOCore::bok_csr) / 4;
  for (uint32_t p = 0; p < 3; ++p) {
    uint32_t w[kWords];
    // Each word carries its pass and its index: word 7 of pass 1 is 200007. A tag value can
    // therefore be traced back to the one record word it was read from.
    for (uint32_t j = 0; j < kWords; ++j) w[j] = 100000u * (p + 1) + j;
    std::memcpy(static_cast<void*>(&rig.core.bok_f[p]), w, sizeof w);
  }
  rig.build();

  const QELVOCore::bok_csr& f0 = rig.core.bok_f[0];
  // Turns a field address into its word index by its byte distance from the start of the pass 0
  // record, so the test follows the record layout without hard-coded offsets.
  auto word_of = [&](const void* field) {
    return static_cast<uint32_t>((static_cast<const unsigned char*>(field) -
                                  reinterpret_cast<const unsigned char*>(&f0)) / 4);
  };
  const std::set<uint32_t> untagged = {
      word_of(&f0.ndg_en), word_of(&f0.itune_rand_lut), word_of(&f0.itune_rand_seed),
      word_of(&f0.itune_dither_en), word_of(&f0.itune_hfg_method_sel)};
  for (uint32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    std::set<uint32_t> seen;
    for (uint32_t k = 0; k < kPassTags; ++k) {
      const uint32_t v = rig.tag(kPassBase + kPassTags * p + k);
      if (k == kRenderGauss) {
        EXPECT_EQ(v, 0u);
        continue;
      }
      // Must hold before the subtraction below, which would wrap for a smaller value. A value from
      // an earlier pass stops here, and one from a later pass gives an index of 100000 or more and
      // fails the next assertion.
      ASSERT_GE(v, 100000u * (p + 1));
      const uint32_t j = v - 100000u * (p + 1);
      ASSERT_LT(j, kWords);
      EXPECT_TRUE(seen.insert(j).second) << "record word " << j << " in two tags";
      EXPECT_EQ(untagged.count(j), 0u) << "untagged record word " << j << " in tag " << k;
    }
    // The tags seen are distinct and none is in the untagged set, so equal totals mean that each
    // record word is accounted for. With 131 tags read from the record and five untagged fields,
    // the record must have 136 words.
    EXPECT_EQ(seen.size() + untagged.size(), kWords);
  }
  // A few places where tag order and record order part ways.
  EXPECT_EQ(rig.tag(99), 100000u + word_of(&f0.boost_y_c_gain));
  EXPECT_EQ(rig.tag(128), 100000u + word_of(&f0.erode_lut_y[0]));
  EXPECT_EQ(rig.tag(134), 100000u + word_of(&f0.erode_lut_slope[0]));
  EXPECT_EQ(rig.tag(153), 100000u + word_of(&f0.dilate_lut_slope[1]));
  EXPECT_EQ(rig.tag(173), 100000u + word_of(&f0.jbf_guide));
  EXPECT_EQ(rig.tag(204), 100000u + word_of(&f0.hfg_noise_seed2));
  EXPECT_EQ(rig.tag(205), 100000u + word_of(&f0.hfg_noise_seed1));
}

// Fills the refocus record with values unlike the presets, then expects tags 44 to 60 to ignore
// them, since their rows have no source.
TEST(DumpSwtag, RefocusTagsKeepPresetsAndRenderGaussIsZero) {
  Rig rig;
  BOKRefocusInfo& r = rig.fx.proc.refocusIn;
  r.keyframeList.push_back(BOKKeyFrame{77, 9});
  r.isKeyFrame = 0;
  r.frameId = 12345;
  r.dof = 99;
  r.focusInfo = BOKFocusInfo{5, {6, 7}, {8, 9}, 3};
  r.bokparams = BOKParams{1, 2, 1, 3, 4, 5, 6, 7, BOKZoomRatio{2.0f, 2.0f, 2.0f, 2.0f}};
  rig.build();
  const uint32_t presets[17] = {1, 1, 50, 1, 0, 0, 0, 0, 100, 20, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(rig.tag(44 + i), presets[i]) << 44 + i;
  for (uint32_t t : {95u, 227u, 359u}) EXPECT_EQ(rig.tag(t), 0u) << t;
}

struct EncodingCase {
  const char* what;
  void (*set)(Rig&);
  uint32_t tag;
  uint32_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.what; }

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

// Each case changes one source of a preset rig and reads one tag. Warnings are not checked, so a
// case may use a value outside the tag's range.
TEST_P(Encoding, GivesTheDocumentedWord) {
  Rig rig;
  GetParam().set(rig);
  rig.build();
  EXPECT_EQ(rig.tag(GetParam().tag), GetParam().expected);
}

// The ratio cases fix results for inputs where a plain float-to-integer conversion would be
// undefined: negatives and NaN give 0, and 5.0e6 x 1000 and infinity give the largest word.
// Integers are copied or widened instead, so -5 becomes 4294967291.
const EncodingCase kEncodingCases[] = {
    {"zoom_1_5", [](Rig& r) { r.fx.proc.zoomRatio = 1.5f; }, 17, 1500},
    {"zoom_truncates", [](Rig& r) { r.fx.proc.zoomRatio = 0.9999999f; }, 17, 999},
    // 1.005f x 1000 is 1004.99999... exactly but 1005 in single precision.
    {"zoom_single_product", [](Rig& r) { r.fx.proc.zoomRatio = 1.005f; }, 17, 1005},
    {"zoom_negative", [](Rig& r) { r.fx.proc.zoomRatio = -2.0f; }, 17, 0},
    {"zoom_nan", [](Rig& r) { r.fx.proc.zoomRatio = std::nanf(""); }, 17, 0},
    {"zoom_saturates", [](Rig& r) { r.fx.proc.zoomRatio = 5.0e6f; }, 17, 4294967295u},
    {"zoom_inf", [](Rig& r) { r.fx.proc.zoomRatio = INFINITY; }, 17, 4294967295u},
    {"ratio_sensor", [](Rig& r) { r.core.zoom_ratio.sensor = 2.0f; }, 70, 2000},
    {"first_frame_focus_pre", [](Rig& r) { r.core.focus_pre = -1.0; }, 2, 0},
    // 1.005 x 1000 stays below 1005 in double precision.
    {"focus_pre_double_product", [](Rig& r) { r.core.focus_pre = 1.005; }, 2, 1004},
    {"focus_pre_nan", [](Rig& r) { r.core.focus_pre = std::nan(""); }, 2, 0},
    {"focus_reset_byte", [](Rig& r) { r.core.focus_reset = 0xFF; }, 3, 255},
    {"box_corner_negative", [](Rig& r) { r.fx.proc.bokFocusIn.box0[0] = -5; }, 39, 4294967291u},
    {"crop_zero_extended", [](Rig& r) { r.fx.proc.sensorCrop.sensor_size_h1 = 65535; }, 29, 65535},
    {"result_negative_word", [](Rig& r) { r.fx.result.bokparams.bm_focus = -1; }, 63, 4294967295u},
    {"signed_register_pattern", [](Rig& r) { r.core.bok_f[2].plt_r_ofst = -7; }, 355, 4294967289u},
    {"tuning_word", [](Rig& r) { r.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 5; }, 472, 5},
};

// The case name becomes part of the test name, so it must be unique within the suite and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DumpSwtag, Encoding, ::testing::ValuesIn(kEncodingCases),
                         [](const ::testing::TestParamInfo<EncodingCase>& i) { return std::string(i.param.what); });

// ---- range checks ----

struct RangeCase {
  const char* what;
  void (*set)(Rig&);
  const char* line;  // the one expected warning, or null for none
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

class RangeCheck : public ::testing::TestWithParam<RangeCase> {};

// Compares the whole log, so a missing line, a second line or a warning about an untouched tag
// fails. Without an expected line the log must be empty.
TEST_P(RangeCheck, WarnsOnlyOutsideTheRange) {
  Rig rig;
  GetParam().set(rig);
  rig.build();
  std::vector<std::string> expected;
  if (GetParam().line != nullptr) expected.push_back(GetParam().line);
  EXPECT_EQ(rig.lines(), expected);
}

// These strings must be defined before kRangeCases, which stores their c_str() pointers: objects
// in one source file are initialised in order of definition. They last for the whole run, so the
// pointers remain valid when the tests execute.
const std::string kHistEn5 = warning("QEL_VO_FOCUS_ROI_HIST_EN", "5", "0", "3");
const std::string kPltOfst20 = warning("QEL_VO_F0_PLT_R_OFST", "-20", "-18", "18");
const std::string kPltOfst19 = warning("QEL_VO_F2_PLT_R_OFST", "19", "-18", "18");
// The row is unsigned, so a corner of -5 is both checked and printed as 4294967291. The signed
// offset rows above print -20 with its sign.
const std::string kBox = warning("QEL_VO_proc_focus_box0_x", "4294967291", "0", "65536");
const std::string kMaxBlur = warning("QEL_VO_result_bm_max_blur_bg", "256", "0", "255");
const std::string kSlope = warning("QEL_VO_result_F1_BOK_D1A_DILATE_LUT_SLOPE0", "1", "-65520", "0");
const std::string kLutR = warning("QEL_VO_result_F2_BOK_D1A_JBF_LUT_R00", "255", "256", "1023");
// The limits apply to the encoded word, not the source: a ratio of 0.0 gives 0, below the low
// limit 1, while 0.001 gives exactly 1 and passes.
const std::string kZoomP2 = warning("QEL_VO_result_zoom_ratio_p2", "0", "1", "2147483647");
const std::string kFocusPre = warning("QEL_VO_FOCUS_PRE", "256000", "0", "255000");
const std::string kRsv63 = warning("QEL_VO_RSV63", "2147483648", "0", "2147483647");

// Both limits belong to the range, so cases at a limit expect silence and cases beyond it expect
// one line. For the focus, 255.0 encodes to 255000 and passes, and 256.0 encodes to 256000 and
// warns.
const RangeCase kRangeCases[] = {
    {"tuning_above", [](Rig& r) { r.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 5; }, kHistEn5.c_str()},
    {"tuning_at_high", [](Rig& r) { r.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 3; }, nullptr},
    {"tuning_at_low", [](Rig& r) { r.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 0; }, nullptr},
    {"tuning_signed_below",
     [](Rig& r) { r.fx.tuning[qelvo::pass_word(0, qelvo::PF_PLT_R_OFST)] = bits(-20); }, kPltOfst20.c_str()},
    {"tuning_signed_at_low",
     [](Rig& r) { r.fx.tuning[qelvo::pass_word(2, qelvo::PF_PLT_R_OFST)] = bits(-18); }, nullptr},
    {"tuning_signed_above", [](Rig& r) { r.fx.tuning[qelvo::pass_word(2, qelvo::PF_PLT_R_OFST)] = 19; },
     kPltOfst19.c_str()},
    {"reserved_word_not_copied_still_checked",
     [](Rig& r) { r.fx.tuning[qelvo::TUN_RSV63] = 0x80000000u; }, kRsv63.c_str()},
    {"reserved_word_in_range", [](Rig& r) { r.fx.tuning[qelvo::TUN_RSV63] = 7; }, nullptr},
    {"box_corner_negative", [](Rig& r) { r.fx.proc.bokFocusIn.box0[0] = -5; }, kBox.c_str()},
    {"box_corner_at_high", [](Rig& r) { r.fx.proc.bokFocusIn.box1[1] = 65536; }, nullptr},
    {"result_at_high", [](Rig& r) { r.fx.result.bokparams.bm_max_blur_bg = 255; }, nullptr},
    {"result_above", [](Rig& r) { r.fx.result.bokparams.bm_max_blur_bg = 256; }, kMaxBlur.c_str()},
    {"register_signed_above", [](Rig& r) { r.core.bok_f[1].dilate_lut_slope[0] = 1; }, kSlope.c_str()},
    {"register_signed_at_high", [](Rig& r) { r.core.bok_f[1].dilate_lut_slope[0] = 0; }, nullptr},
    {"register_signed_at_low", [](Rig& r) { r.core.bok_f[0].erode_lut_slope[3] = -65520; }, nullptr},
    {"register_below_low", [](Rig& r) { r.core.bok_f[2].jbf_lut_r[0] = 255; }, kLutR.c_str()},
    {"register_at_low", [](Rig& r) { r.core.bok_f[2].jbf_lut_r[0] = 256; }, nullptr},
    {"zoom_below_low", [](Rig& r) { r.core.zoom_ratio.p2 = 0.0f; }, kZoomP2.c_str()},
    {"zoom_at_low", [](Rig& r) { r.core.zoom_ratio.p2 = 0.001f; }, nullptr},
    {"focus_pre_at_high", [](Rig& r) { r.core.focus_pre = 255.0; }, nullptr},
    {"focus_pre_above", [](Rig& r) { r.core.focus_pre = 256.0; }, kFocusPre.c_str()},
    {"refocus_input_ignored", [](Rig& r) { r.fx.proc.refocusIn.focusInfo.box0[0] = -5; }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(DumpSwtag, RangeCheck, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.what); });

// The check only reports: an out-of-range word is neither clamped nor replaced by its preset, in
// the block or in the source. One unsigned and one signed tag are tried.
TEST(DumpSwtag, OutOfRangeTagKeepsItsValue) {
  Rig rig;
  rig.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 5;
  rig.core.bok_f[0].plt_r_ofst = -20;
  rig.build();
  EXPECT_EQ(rig.tag(472), 5u);
  EXPECT_EQ(rig.tag(91), bits(-20));
  EXPECT_EQ(rig.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN], 5u);
  EXPECT_EQ(rig.core.bok_f[0].plt_r_ofst, -20);
}

// The fields are changed in descending tag order, 472, 78, 40, 3, while the lines are expected in
// ascending order, so the order of the warnings must come from the table walk.
TEST(DumpSwtag, WarningsComeInTagOrderOneLineEach) {
  Rig rig;
  rig.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 5;  // tag 472
  rig.core.bok_f[0].bm_en = 2;                      // tag 78
  rig.fx.proc.bokFocusIn.box0[1] = -1;              // tag 40
  rig.core.focus_reset = 2;                         // tag 3
  rig.build();
  const std::vector<std::string> expected = {
      warning("QEL_VO_FOCUS_RESET", "2", "0", "1"),
      warning("QEL_VO_proc_focus_box0_y", "4294967295", "0", "65536"),
      warning("QEL_VO_result_F0_BOK_D1A_BM_EN", "2", "0", "1"),
      kHistEn5,
  };
  EXPECT_EQ(rig.lines(), expected);
}

// The first value lies one above its limit and would look like -1 in a signed 32-bit comparison.
// The two calls with 9 are below the range and stay silent only because the name is empty or null;
// the last value equals its limit.
TEST(WarnIfOutOfRange, PrintsUnsignedAndNeedsAName) {
  qelvo_test::LogCapture log;
  qelvo::warn_if_out_of_range(4294967295u, 0, 4294967294u, "QEL_VO_X");
  qelvo::warn_if_out_of_range(9, 10, 20, "");
  qelvo::warn_if_out_of_range(9, 10, 20, nullptr);
  qelvo::warn_if_out_of_range(4294967295u, 0, 4294967295u, "QEL_VO_Y");
  EXPECT_EQ(log.texts(), (std::vector<std::string>{warning("QEL_VO_X", "4294967295", "0", "4294967294")}));
}

// ---- the caller's copy ----

struct CopyRig : Rig {
  CopyRig() {
    // Each status word carries its own index in the low bits, so a copy taken from the wrong
    // position is visible.
    for (uint32_t i = 0; i < kAdbParamWords; ++i) core.lib_status.word[i] = 0x5A000000u + i;
    // Tuning words RSV32 to RSV63 are tags 748 to 779, the part of the caller's buffer that the
    // status replaces. The value 7 is within their range and differs from every status word.
    for (uint32_t w = qelvo::TUN_RSV32; w <= qelvo::TUN_RSV63; ++w) fx.tuning[w] = 7;
    // The buffer must get its full size before its address is stored, because assign may
    // reallocate. The fill value marks words that nothing has written.
    fx.swtag.assign(kSwTagCount, 0xCCCCCCCCu);
    fx.result.swtagBuf = fx.swtag.data();
  }
};

TEST(DumpSwtag, CopyCarriesTagsThenTheStatusSnapshot) {
  CopyRig rig;
  rig.build();
  EXPECT_TRUE(rig.lines().empty()) << rig.log.joined();
  for (uint32_t i = 0; i < 748; ++i) EXPECT_EQ(rig.fx.swtag[i], rig.tag(i)) << i;
  const AdbParam& s = rig.core.lib_status;
  // The snapshot leaves out status word 3: tag 748 takes word 2 and tag 749 + k takes word 4 + k,
  // ending with word 34 at tag 779.
  EXPECT_EQ(rig.fx.swtag[748], s.word[2]);
  for (uint32_t k = 0; k < 31; ++k) EXPECT_EQ(rig.fx.swtag[749 + k], s.word[4 + k]) << 749 + k;
  // The internal block keeps the reserved tuning words; the copy never sees them.
  for (uint32_t i = 748; i < kSwTagCount; ++i) {
    EXPECT_EQ(rig.tag(i), 7u);
    EXPECT_NE(rig.fx.swtag[i], 7u);
    EXPECT_NE(rig.fx.swtag[i], s.word[3]);
  }
}

// Clears only the pointer in the result record, so the fixture's vector remains as a witness that
// nothing was copied, while tag 13 and the warning show that the build and the checks still ran.
TEST(DumpSwtag, NoDebugBufferBuildsAndChecksButCopiesNothing) {
  CopyRig rig;
  rig.fx.result.swtagBuf = nullptr;
  rig.fx.proc.frameId = 42;
  rig.fx.tuning[qelvo::TUN_FOCUS_ROI_HIST_EN] = 5;
  rig.build();
  EXPECT_EQ(rig.tag(13), 42u);
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{kHistEn5}));
  EXPECT_EQ(rig.fx.swtag, std::vector<uint32_t>(kSwTagCount, 0xCCCCCCCCu));
}

TEST(WriteLibStatus, ChangesTheLast32WordsOnly) {
  CopyRig rig;
  std::vector<uint32_t> buf(kSwTagCount);
  // The multiplication wraps modulo 2^32, and because the factor is odd each index gets a
  // different word. A write that moved or repeated existing words would therefore show up.
  for (uint32_t i = 0; i < kSwTagCount; ++i) buf[i] = 0xA0000000u ^ (i * 2654435761u);
  const std::vector<uint32_t> before = buf;
  const std::vector<uint8_t> working = rig.fx.working;
  rig.fx.result.swtagBuf = buf.data();
  rig.log.clear();
  // Called without a preceding build, so any change in the buffer comes from this method alone.
  rig.core.write_lib_status(&rig.fx.result);
  EXPECT_TRUE(rig.lines().empty());
  for (uint32_t i = 0; i < 748; ++i) EXPECT_EQ(buf[i], before[i]) << i;
  EXPECT_EQ(buf[748], rig.core.lib_status.word[2]);
  for (uint32_t k = 0; k < 31; ++k) EXPECT_EQ(buf[749 + k], rig.core.lib_status.word[4 + k]) << 749 + k;
  EXPECT_EQ(rig.fx.working, working) << "the internal block is not touched";
}

// ---- when a frame builds the block ----

// A whole first frame: the block is built (and checked) when the debug level
// is non-zero or a debug buffer is named, copied only into a named buffer.
struct GateCase {
  const char* what;
  uint32_t debug_level;
  bool buffer;
  bool built;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.what; }

class FrameGate : public ::testing::TestWithParam<GateCase> {};

// Runs a whole frame through Main instead of calling dump_swtag, so it tests the decision to
// build. The fill patterns in the block and in the caller's buffer show afterwards which of them
// was written.
TEST_P(FrameGate, BuildsChecksAndCopiesAsTheFrameAsks) {
  const GateCase& c = GetParam();
  qelvo_test::ScopedProperty xpu_off("vendor.qelvo.xpu", "0");
  qelvo_test::FrameFixture fx;
  QELVOCore core;
  QELVOInitInfo init{fx.inF1.width(), fx.inF1.height()};
  core.Init(&init);
  QELVOBufferInfo wb = fx.working_info(core.GetWorkingBufSize());
  core.SetWorkingBufAddr(&wb);
  core.adbParam.debugLevel = c.debug_level;
  // Must come after the working buffer is attached, since swtag_block points into it, and before
  // Main, so that an unbuilt block still reads 0xEEEEEEEE.
  std::memset(core.swtag_block, 0xEE, kSwTagBlockBytes);
  fx.swtag.assign(kSwTagCount, 0xCCCCCCCCu);
  fx.result.swtagBuf = c.buffer ? fx.swtag.data() : nullptr;
  fx.tuning[qelvo::TUN_RSV63] = 0x80000000u;  // read by nothing, only checked
  fx.proc.frameId = 42;

  // Capture starts after the setup, so the counts below cover only what Main logs.
  qelvo_test::LogCapture log;
  ASSERT_EQ(core.Main(&fx.proc, &fx.result), 0);

  uint32_t block[kSwTagCount];
  // Copies into a local array so that the words can be indexed whatever the alignment of the
  // block.
  std::memcpy(block, core.swtag_block, sizeof block);
  const std::string rsv63 = warning("QEL_VO_RSV63", "2147483648", "0", "2147483647");
  if (c.built) {
    EXPECT_EQ(block[13], 42u);
    EXPECT_EQ(block[2], 0u) << "first frame: previous focus -1.0";
    EXPECT_EQ(block[3], 1u) << "first frame: focus reset";
    EXPECT_EQ(block[779], 0x80000000u);
    // Counts this one message instead of comparing the whole log, because a full frame may log
    // other lines.
    EXPECT_EQ(log.count(rsv63), 1u);
  } else {
    // Asserts instead of expecting, so a block built by mistake gives one failure and not one per
    // tag.
    for (uint32_t i = 0; i < kSwTagCount; ++i) ASSERT_EQ(block[i], 0xEEEEEEEEu) << i;
    EXPECT_EQ(log.count("is out of range"), 0u);
  }
  if (c.buffer) {
    for (uint32_t i = 0; i < 748; ++i) ASSERT_EQ(fx.swtag[i], block[i]) << i;
    EXPECT_EQ(fx.swtag[748], core.lib_status.word[2]);
    for (uint32_t k = 0; k < 31; ++k) EXPECT_EQ(fx.swtag[749 + k], core.lib_status.word[4 + k]) << 749 + k;
  } else {
    EXPECT_EQ(fx.swtag, std::vector<uint32_t>(kSwTagCount, 0xCCCCCCCCu));
  }
}

INSTANTIATE_TEST_SUITE_P(DumpSwtag, FrameGate,
                         ::testing::Values(GateCase{"level0_no_buffer", 0, false, false},
                                           GateCase{"level1_no_buffer", 1, false, true},
                                           GateCase{"level0_buffer", 0, true, true},
                                           GateCase{"level_max_buffer", 0xFFFFFFFFu, true, true}),
                         [](const ::testing::TestParamInfo<GateCase>& i) { return std::string(i.param.what); });

// ---- missing inputs ----

TEST(DumpSwtag, WithoutWorkingBufferBuildsAndCopiesNothing) {
  CopyRig rig;
  // An empty buffer description leaves the core without a block. The assertion that follows
  // confirms this before the build, and tag() is not used in this test because it would read
  // through the null pointer.
  QELVOBufferInfo none{};
  rig.core.SetWorkingBufAddr(&none);
  ASSERT_EQ(rig.core.swtag_block, nullptr);
  rig.build();
  ASSERT_EQ(rig.lines().size(), 1u);
  // Checks only the level and the method tag, so the wording of the message may change without
  // breaking the test.
  EXPECT_NE(rig.lines()[0].find("[warning][dump_swtag]"), std::string::npos) << rig.lines()[0];
  EXPECT_EQ(rig.fx.swtag, std::vector<uint32_t>(kSwTagCount, 0xCCCCCCCCu));
}

TEST(DumpSwtag, NullRecordsAreRefusedWithOneWarning) {
  CopyRig rig;
  const std::vector<uint8_t> working = rig.fx.working;
  // Round 0 passes a null input record and round 1 a null result record. Each must give exactly
  // one warning, which is why the log is cleared at the start of every round.
  for (int which = 0; which < 2; ++which) {
    rig.log.clear();
    rig.core.dump_swtag(which == 0 ? nullptr : &rig.fx.proc, which == 0 ? &rig.fx.result : nullptr);
    ASSERT_EQ(rig.lines().size(), 1u);
    EXPECT_NE(rig.lines()[0].find("[warning][dump_swtag]"), std::string::npos);
  }
  // Compares the entire working buffer, so a refusal that came after part of the block had been
  // written would be caught.
  EXPECT_EQ(rig.fx.working, working);
  EXPECT_EQ(rig.fx.swtag, std::vector<uint32_t>(kSwTagCount, 0xCCCCCCCCu));

  rig.log.clear();
  rig.core.write_lib_status(nullptr);
  // Works on a copy so that clearing the pointer leaves the fixture's record intact. A missing
  // record and a record without a buffer must each give one warning, hence the count of 2.
  QELVOResultInfo no_buf = rig.fx.result;
  no_buf.swtagBuf = nullptr;
  rig.core.write_lib_status(&no_buf);
  EXPECT_EQ(rig.log.count("[warning][write_lib_status]"), 2u);
}

// A missing tuning database is not a reason to give up the block: one warning is logged, the other
// tags are still filled, and the tuning tags get their presets. The block held 0xEE bytes
// beforehand, so the presets must have been written by this build.
TEST(DumpSwtag, WithoutTuningDatabaseTheTuningTagsKeepPresets) {
  Rig rig;
  rig.core.tuningDB = nullptr;
  rig.fx.proc.frameId = 42;
  rig.build();
  ASSERT_EQ(rig.lines().size(), 1u);
  EXPECT_NE(rig.lines()[0].find("[warning][dump_swtag]"), std::string::npos);
  EXPECT_EQ(rig.tag(13), 42u);
  for (uint32_t w = 0; w < qelvo::kTuningWordCount; ++w) EXPECT_EQ(rig.tag(kTuningBase + w), qelvo::kTuningPresets[w]);
}

}  // namespace
