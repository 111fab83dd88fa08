/*
 * Drives the ZYNQELVO interface and the QELVOCore behind it from creation through Init,
 * working-buffer hand-over and Main to destruction, checking return codes, core fields, captured
 * log lines and trace events. Tests of the interface create an instance and give it back through
 * DestroyInstance, while tests of internal state put a QELVOCore on the stack and read its fields
 * directly. Init has to come before the buffer is sized and handed over, because the size depends
 * on the width and height it stores. Properties are state shared by all tests, so each one must be
 * in place before the Init that reads it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AppQELVO.h"
#include "QELVOCore.h"
#include "ZYNQELVO.h"
#include "frame_fixture.h"
#include "log_capture.h"
#include "pernox_host.h"

using qelvo_test::LogCapture;
using qelvo_test::ScopedProperty;

namespace {

// Clearing on both sides keeps a test from reading a property left by an earlier one, and leaves
// nothing behind for tests that do not use this fixture.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { pernox_property_clear_all(); }
  void TearDown() override { pernox_property_clear_all(); }
};

TEST_F(Lifecycle, CreateThenDestroyWithoutInitLogsPairsInOrder) {
  // The capture has to exist before CreateInstance, since the version line and the constructor
  // lines are part of the expected list.
  LogCapture log;
  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  ASSERT_NE(inst, nullptr);
  inst->DestroyInstance(inst);
  // The nesting is the point: the core's lines fall between the ++ and -- lines of AppQELVO, both
  // when building and when tearing down. Moving the core's creation or release outside those
  // bodies would reorder the list.
  const std::vector<std::string> expected = {
      "getInstance VERSION V4.5.15.20250627 \n", "AppQELVO constructor++\n", "QELVOCore Constructor++\n",
      "QELVOCore Constructor--\n",               "AppQELVO constructor--\n", "AppQELVO destructor++\n",
      "QELVOCore destructor++\n",                "QELVOCore destructor--\n", "AppQELVO destructor--\n"};
  EXPECT_EQ(log.texts(), expected);
  for (const auto& l : log.lines()) {
    EXPECT_EQ(l.tag, "AppQELVO");
    EXPECT_EQ(l.module, 0x10004002u);
  }
}

TEST_F(Lifecycle, DestroyInstanceOfNullDoesNothing) {
  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  // Capturing starts after creation, so the constructor lines do not count and an empty log proves
  // that the null call ran no destructor.
  LogCapture log;
  inst->DestroyInstance(nullptr);
  EXPECT_TRUE(log.lines().empty());
  // The null call left the instance alive, so it still has to be released here.
  inst->DestroyInstance(inst);
}

// A bare implementation shows the base operations' own behaviour.
class Bare : public ZYNQELVO {
 public:
  void DestroyInstance(ZYNQELVO*) override {}
};

TEST_F(Lifecycle, BaseOperationsLogTheirNameAndReturnOne) {
  Bare bare;
  LogCapture log;
  QELVOInitInfo init{4, 4};
  // The qualified name bypasses virtual dispatch, so the base body runs whatever a derived class
  // overrides. Its result of 1 differs from both the 0 of a successful call and the 2 of a
  // rejected null argument in the other tests.
  EXPECT_EQ(bare.ZYNQELVO::Init(&init), 1);
  EXPECT_EQ(bare.ZYNQELVO::Main(nullptr, nullptr), 1);
  EXPECT_EQ(bare.ZYNQELVO::GetWorkingBufSize(), 1u);
  EXPECT_EQ(bare.ZYNQELVO::SetWorkingBufAddr(nullptr), 1);
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines()[0].text, "ZYNQELVO Init \n");
  EXPECT_EQ(log.lines()[1].text, "ZYNQELVO Main \n");
  EXPECT_EQ(log.lines()[2].text, "ZYNQELVO GetWorkingBufSize \n");
  EXPECT_EQ(log.lines()[3].text, "ZYNQELVO SetWorkingBufAddr \n");
  for (const auto& l : log.lines()) EXPECT_EQ(l.tag, "ZYNQELVO");
}

// A caller compiled against its own copy of the interface reaches every
// operation by its virtual slot: 0 DestroyInstance, 1 the destructor, 2 the
// deleting destructor, 3 Init, 4 Main, 5 GetWorkingBufSize, 6 SetWorkingBufAddr.
TEST_F(Lifecycle, VirtualSlotsAreInInterfaceOrder) {
  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  // Reads the first word of the object as its virtual table pointer, as the Itanium C++ ABI lays
  // it out. Each entry is then called as a plain function with the object as explicit first
  // argument, so inserting or reordering virtual methods makes these calls land on the wrong
  // function.
  void* const* slots = *reinterpret_cast<void* const* const*>(inst);
  using DestroyFn = void (*)(ZYNQELVO*, ZYNQELVO*);
  using DeleteFn = void (*)(ZYNQELVO*);
  using InitFn = int32_t (*)(ZYNQELVO*, QELVOInitInfo*);
  using MainFn = int32_t (*)(ZYNQELVO*, QELVOProcInfo*, QELVOResultInfo*);
  using SizeFn = uint32_t (*)(ZYNQELVO*);
  using BufFn = int32_t (*)(ZYNQELVO*, QELVOBufferInfo*);

  LogCapture log;
  // Null is passed as the object to destroy, so inst survives for the calls below.
  reinterpret_cast<DestroyFn>(slots[0])(inst, nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(reinterpret_cast<InitFn>(slots[3])(inst, nullptr), 2);
  EXPECT_EQ(reinterpret_cast<MainFn>(slots[4])(inst, nullptr, nullptr), 2);
  // Before any Init only the fixed 3120 bytes are reported. This call logs nothing, which is why
  // four calls leave three lines in the list below.
  EXPECT_EQ(reinterpret_cast<SizeFn>(slots[5])(inst), 3120u);
  EXPECT_EQ(reinterpret_cast<BufFn>(slots[6])(inst, nullptr), 2);
  const std::vector<std::string> rejected = {"initInfo is NULL\n", "bokProcInfo or bokResultInfo is NULL\n",
                                             "workingBuf address is NULL\n"};
  EXPECT_EQ(log.texts(), rejected);

  // The deleting destructor runs the destructors and frees the object (the
  // leak check of the sanitizer build would report the complete one).
  log.clear();
  // This ends the life of inst, so neither it nor its slots may be used afterwards, and no
  // DestroyInstance follows.
  reinterpret_cast<DeleteFn>(slots[2])(inst);
  const std::vector<std::string> destroyed = {"AppQELVO destructor++\n", "QELVOCore destructor++\n",
                                              "QELVOCore destructor--\n", "AppQELVO destructor--\n"};
  EXPECT_EQ(log.texts(), destroyed);
}

TEST_F(Lifecycle, WorkingBufferSizeFollowsInit) {
  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  EXPECT_EQ(inst->GetWorkingBufSize(), 3120u);
  QELVOInitInfo init{1920, 1080};
  LogCapture log;
  EXPECT_EQ(inst->Init(&init), 0);
  EXPECT_TRUE(log.contains("Init width(1920), height(1080)\n"));
  // Seven bytes per pixel plus the fixed tail: 1920 x 1080 x 7 + 3120 = 14518320.
  EXPECT_EQ(inst->GetWorkingBufSize(), 1920u * 1080u * 7u + 3120u);
  inst->DestroyInstance(inst);
}

// With 8 x 6 = 48 pixels the regions start at bytes 0, 192, 240, 288 and 336. The first takes four
// bytes per pixel, the next three take one each, and the last has the remaining 3120 of 3456
// bytes. Any change to one region's size must move all those after it and the reported total
// together.
TEST_F(Lifecycle, WorkingBufferIsCarvedIntoRegions) {
  QELVOCore core;
  QELVOInitInfo init{8, 6};
  pernox_property_set("vendor.qelvo.xpu", "0");
  core.Init(&init);
  // The size is only right after Init, so the buffer cannot be allocated earlier.
  std::vector<uint8_t> buf(core.GetWorkingBufSize());
  QELVOBufferInfo info;
  std::memset(&info, 0, sizeof info);
  info.va = buf.data();
  EXPECT_EQ(core.SetWorkingBufAddr(&info), 0);
  const uint8_t* base = buf.data();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(core.lpf_temp_buf), base);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(core.fg_mask_buf), base + 4 * 48);
  EXPECT_EQ(core.blur_buf_a, base + 5 * 48);
  EXPECT_EQ(core.blur_buf_b, base + 6 * 48);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(core.swtag_block), base + 7 * 48);
  EXPECT_EQ(buf.size(), 7u * 48u + 3120u);
}

// Here the info struct is valid and only its address is null, unlike the null struct pointer that
// is rejected with 2. The region pointers must stay null rather than become small offsets from
// address zero.
TEST_F(Lifecycle, NullWorkingBufferAddressLeavesRegionsUnset) {
  QELVOCore core;
  QELVOBufferInfo info;
  std::memset(&info, 0, sizeof info);
  core.SetWorkingBufAddr(&info);
  EXPECT_EQ(core.lpf_temp_buf, nullptr);
  EXPECT_EQ(core.fg_mask_buf, nullptr);
  EXPECT_EQ(core.blur_buf_a, nullptr);
  EXPECT_EQ(core.blur_buf_b, nullptr);
  EXPECT_EQ(core.swtag_block, nullptr);
}

TEST_F(Lifecycle, XpuPropertyIsReadAtEveryInit) {
  struct Case {
    const char* value;  // null: property absent
    int32_t before;
    int32_t expected;
  };
  // Where a value is given, the field starts at the opposite of the expected result, so the case
  // passes only if Init really writes it. Text that is not a number counts as 0, and "2" is
  // reduced to 1. The two absent cases start from 1 and 0 to show that Init then leaves the field
  // alone.
  const Case cases[] = {{"0", 1, 0}, {"abc", 1, 0}, {"2", 0, 1}, {"1", 0, 1}, {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    // Without this, the absent cases would still see the "1" set by the case before them.
    pernox_property_clear_all();
    if (c.value != nullptr) pernox_property_set("vendor.qelvo.xpu", c.value);
    QELVOCore core;
    core.xpu = c.before;
    QELVOInitInfo init{4, 4};
    core.Init(&init);
    EXPECT_EQ(core.xpu, c.expected) << (c.value ? c.value : "(absent)");
  }
}

TEST_F(Lifecycle, LevelsComeFromPropertiesAndPersistAcrossInit) {
  QELVOCore core;
  EXPECT_EQ(core.adbParam.logLevel, 0u);
  EXPECT_EQ(core.adbParam.debugLevel, 0u);
  QELVOInitInfo init{4, 4};
  {
    // The inner block limits the life of both properties, so the second Init below runs without
    // them.
    ScopedProperty log_level("vendor.qelvo.logLevel", "-1");
    ScopedProperty debug_level("vendor.qelvo.debugLevel", "2");
    core.Init(&init);
  }
  // The text "-1" ends up in an unsigned 32-bit field and reads back as 2^32 - 1.
  EXPECT_EQ(core.adbParam.logLevel, 4294967295u);
  EXPECT_EQ(core.adbParam.debugLevel, 2u);
  core.Init(&init);  // properties gone: the levels stay
  EXPECT_EQ(core.adbParam.logLevel, 4294967295u);
  EXPECT_EQ(core.adbParam.debugLevel, 2u);
  // Only words 0 and 1 change; the snapshot keeps its defaults.
  EXPECT_EQ(core.lib_status.logLevel, 0u);
  EXPECT_EQ(core.adbParam.word[4], 1000u);
}

TEST_F(Lifecycle, PropertiesCanBeSeededFromTheEnvironmentForm) {
  ScopedProperty p("vendor.qelvo.debugLevel", "7");
  QELVOCore core;
  QELVOInitInfo init{4, 4};
  core.Init(&init);
  EXPECT_EQ(core.adbParam.debugLevel, 7u);
}

TEST_F(Lifecycle, NullArgumentsAreRejectedWithTheirLine) {
  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  // The cast gives access to the core, whose fields show whether a rejected call changed anything.
  auto* app = static_cast<AppQELVO*>(inst);
  QELVOInitInfo init{32, 24};
  inst->Init(&init);
  const uint32_t size_before = inst->GetWorkingBufSize();
  qelvo_test::FrameFixture fx;

  struct Case {
    const char* name;
    std::function<int32_t()> call;
    const char* line;
  };
  // Each copy lacks just one database, so either null pointer alone must cause the rejection. The
  // lambdas below capture by reference, which requires these copies and the fixture to outlive the
  // loop.
  QELVOProcInfo no_tuning = fx.proc;
  no_tuning.tuningDB = nullptr;
  QELVOProcInfo no_kernels = fx.proc;
  no_kernels.kernelDB = nullptr;
  const Case cases[] = {
      {"init", [&] { return inst->Init(nullptr); }, "initInfo is NULL\n"},
      {"main result", [&] { return inst->Main(&fx.proc, nullptr); }, "bokProcInfo or bokResultInfo is NULL\n"},
      {"main proc", [&] { return inst->Main(nullptr, &fx.result); }, "bokProcInfo or bokResultInfo is NULL\n"},
      {"working buf", [&] { return inst->SetWorkingBufAddr(nullptr); }, "workingBuf address is NULL\n"},
      {"tuning db", [&] { return inst->Main(&no_tuning, &fx.result); }, "tuningDB or kernelDB is NULL\n"},
      {"kernel db", [&] { return inst->Main(&no_kernels, &fx.result); }, "tuningDB or kernelDB is NULL\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(c.call(), 2) << c.name;
    ASSERT_EQ(log.lines().size(), 1u) << c.name;
    EXPECT_EQ(log.lines()[0].text, c.line) << c.name;
    EXPECT_EQ(app->core->width, 32u) << c.name;
    EXPECT_EQ(app->core->first_frame_done, 0) << c.name;
    // In the kernel db case the tuning pointer is valid, yet it must not have been stored: Main
    // has to check both pointers before it keeps either.
    EXPECT_EQ(app->core->tuningDB, nullptr) << c.name;
  }
  EXPECT_EQ(inst->GetWorkingBufSize(), size_before);
  inst->DestroyInstance(inst);
}

TEST_F(Lifecycle, ConstructorGivesDocumentedValues) {
  QELVOCore core;
  EXPECT_EQ(core.action, 2);
  EXPECT_EQ(core.xpu, 1);
  EXPECT_EQ(core.vpuInstance, nullptr);
  EXPECT_EQ(core.dof_norm, 40u);
  EXPECT_EQ(core.focus, -1.0);
  EXPECT_EQ(core.focus_pre, -1.0);
  EXPECT_EQ(core.focus_reset, 1);
  EXPECT_EQ(core.isz_active, 1);
  EXPECT_EQ(core.jbf_lut_pending, 1);
  EXPECT_FLOAT_EQ(core.optim_bg_depth_weight, 0.74f);
  EXPECT_FLOAT_EQ(core.optim_fg_depth_weight, 0.775f);
  EXPECT_EQ(core.isz_mag, 2.0f);
  EXPECT_EQ(core.zoom_ratio.p2, 1.0f);
  EXPECT_EQ(core.zoom_ratio_pre.app, 1.0f);
  EXPECT_EQ(core.bok_params.zoomRatio.sensor, 1.0f);
  EXPECT_EQ(core.bok_params.bm_gain_bg, 0);
  // Each row sums to 16, for example 1 + 4 + 6 + 4 + 1, so the three kernels share one
  // normalisation. An edited row has to keep that sum.
  const int32_t kernels[3][5] = {{0, 0, 16, 0, 0}, {0, 4, 8, 4, 0}, {1, 4, 6, 4, 1}};
  EXPECT_EQ(std::memcmp(core.lpf_kernels, kernels, sizeof kernels), 0);
  for (uint8_t b : core.focus_bank) EXPECT_EQ(b, 0);
  // Looking at raw bytes covers every field of the records, padding included. The assertion stops
  // at the first nonzero byte instead of reporting each one.
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(core.bok_f);
  for (size_t i = 0; i < sizeof core.bok_f; ++i) ASSERT_EQ(rec[i], 0);
  EXPECT_EQ(std::memcmp(&core.adbParam, &core.lib_status, sizeof core.adbParam), 0);
}

TEST_F(Lifecycle, ShowLogSplitsLongTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> pieces;
  };
  std::string exactly(1024, 'a');
  std::string nl950(1500, 'b');
  nl950[950] = '\n';
  std::string nl899(1500, 'c');
  nl899[899] = '\n';
  nl899[1200] = '\n';
  std::string none(2500, 'd');
  std::string short_text = "short\n";
  std::string empty;
  // The cut is not simply at 1024. A newline at 950 ends the first piece there, while one at 899
  // comes too early and is passed over, so the cut falls at 1200 and the piece exceeds 1024.
  // Without a newline the cut is at 1024. An empty text still gives one empty line.
  const Case cases[] = {
      {"exactly 1024", exactly, {1024}},
      {"newline at 950", nl950, {950, 550}},
      {"newline at 899 and 1200", nl899, {1200, 300}},
      {"no newline", none, {1024, 1024, 452}},
      {"short", short_text, {6}},
      {"empty", empty, {0}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    QELVOCore::showLog(c.text);
    ASSERT_EQ(log.lines().size(), c.pieces.size()) << c.name;
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(log.lines()[i].text.size(), c.pieces[i]) << c.name << " piece " << i;
      joined += log.lines()[i].text;
    }
    // Joining the pieces must restore the text, so a cut neither drops nor adds a character.
    EXPECT_EQ(joined, c.text) << c.name;
  }
  LogCapture log;
  QELVOCore::showLog(nl950);
  ASSERT_EQ(log.lines().size(), 2u);
  // The newline at the cut opens the next piece instead of closing the previous one.
  EXPECT_EQ(log.lines()[1].text[0], '\n');
}

TEST_F(Lifecycle, MainOpensAndClosesItsTraceSectionAndWarnsOnSizes) {
  ZYNQELVO* inst = ZYNQELVO::CreateInstance();
  QELVOInitInfo init{64, 48};
  pernox_property_set("vendor.qelvo.xpu", "0");
  inst->Init(&init);
  qelvo_test::FrameFixture fx;
  QELVOBufferInfo wb = fx.working_info(inst->GetWorkingBufSize());
  inst->SetWorkingBufAddr(&wb);
  // One size is four bytes short and the other four bytes over. A mismatch in either direction
  // only warns, and Main still returns 0.
  fx.proc.tuningDBSize = 1236;
  fx.proc.kernelDBSize = 7544;
  // Resetting right before Main makes event 0 the one that Main opens.
  pernox_trace_reset();
  LogCapture log;
  EXPECT_EQ(inst->Main(&fx.proc, &fx.result), 0);
  EXPECT_EQ(log.count("[warning][core_main] tuningDB size mismatch, expected 1240, actual 1236\n"), 1u);
  EXPECT_EQ(log.count("[warning][core_main] kernelDB size mismatch, expected 7540, actual 7544\n"), 1u);
  ASSERT_GE(pernox_trace_event_count(), 2);
  char ev[64];
  pernox_trace_event(0, ev, sizeof ev);
  EXPECT_STREQ(ev, "B:QELVO_MAIN");
  // Depth zero means every section opened was closed again, including any nested inside
  // QELVO_MAIN.
  EXPECT_EQ(pernox_trace_depth(), 0);
  inst->DestroyInstance(inst);
}

}  // namespace

namespace {

TEST(WorkingBuffer, SizeThatThirtyTwoBitsCannotHoldIsNeverWrapped) {
  qelvo_test::ScopedProperty no_offload("vendor.qelvo.xpu", "0");
  QELVOCore core;
  QELVOInitInfo init{0xFFFFFFFFu, 46};
  core.Init(&init);
  // 7 x W x H + 3120 wraps to 2798 in 32 bits; the size is reported whole.
  EXPECT_EQ(core.GetWorkingBufSize(), 0xFFFFFFFFu);
  // The buffer has exactly the wrapped size: 0xFFFFFFFF acts as -1 modulo 2^32, so -1 x 46 x 7 +
  // 3120 = 2798. Code that wrapped would accept it and set region pointers far outside it.
  std::vector<uint8_t> small(2798);
  QELVOBufferInfo info;
  std::memset(&info, 0, sizeof info);
  info.va = small.data();
  LogCapture log;
  core.SetWorkingBufAddr(&info);
  EXPECT_EQ(log.count("[warning][working_buf] working size 4294967295x46 too large, working buffer not used\n"), 1u);
  EXPECT_EQ(core.lpf_temp_buf, nullptr);
  EXPECT_EQ(core.swtag_block, nullptr);
  // The largest size that fits is still carved.
  QELVOInitInfo fits{613566756, 1};  // 7 x 613566756 + 3120 = 4294970412 > 2^32 - 1
  core.Init(&fits);
  EXPECT_EQ(core.GetWorkingBufSize(), 0xFFFFFFFFu);
  // 613566300 x 7 + 3120 = 4294967220, which is 75 below the 32-bit limit, so the exact size is
  // returned instead of the saturated one.
  QELVOInitInfo ok{613566300, 1};
  core.Init(&ok);
  EXPECT_EQ(core.GetWorkingBufSize(), 613566300u * 7u + 3120u);
}

}  // namespace
