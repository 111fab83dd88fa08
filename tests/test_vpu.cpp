// The vision-processor offload: construction, runtime set-up, memories,
// teardown, the per-frame job and its failure lines, the fallback decisions,
// the job's outputs against the CPU refinement chain, failure injection over
// every runtime call, and the offload object's place in QELVOCore.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "QELVOCoreVPU.h"
#include "ZYNQELVO.h"
#include "frame_fixture.h"
#include "kernels.h"
#include "log_capture.h"
#include "pernox_host.h"
#include "tuning_db.h"
#include "xelp_host.h"
#include "xelp_package.h"

using qelvo_test::LogCapture;
using qelvo_test::ScopedProperty;

namespace {

// ---------------------------------------------------------------------------
// Planes shared by file descriptor, as the camera pipeline hands them over.

using qelvo_test::FdPlane;

// A near subject with a soft edge in front of a far ramp, with a little
// noise, so that the edge marking finds pixels in the transition.
void fill_depth(FdPlane& p, uint32_t seed) {
  EXPECT_TRUE(p.shared());
  qelvo_test::fill_depth_scene(qelvo_test::DepthScene::kSoftDisc, p.data(), p.width(), p.height(), p.stride(), seed);
}

struct Geometry {
  // pad is the base for the row padding; the scene derives the four strides from it.
  uint32_t w1, h1, w2, h2, pad;
};

// One frame's planes and records.
struct Scene {
  // The padding differs between planes (pad, pad + 1, 2 * pad, pad), so a stride taken from the
  // wrong plane usually shows. The outputs start at 0x33 and 0x44, which makes written bytes and
  // untouched padding easy to tell apart.
  explicit Scene(const Geometry& g, uint32_t seed = 1)
      : in1(g.w1, g.h1, g.w1 + g.pad, 0),
        in2(g.w2, g.h2, g.w2 + g.pad + 1, 0),
        out1(g.w1, g.h1, g.w1 + 2 * g.pad, 0x33),
        out2(g.w2, g.h2, g.w2 + g.pad, 0x44) {
    fill_depth(in1, seed);
    fill_depth(in2, seed);
    bind();
  }
  // Can be called again to restore the buffer records after a test has put another descriptor into
  // them.
  void bind() {
    proc.inputF1 = in1.info();
    proc.inputF2 = in2.info();
    result.outputF1 = out1.info();
    result.outputF2 = out2.info();
  }
  FdPlane in1, in2, out1, out2;
  QELVOProcInfo proc{};
  QELVOResultInfo result{};
};

// Blur-map settings, weights and refinement words as the frame driver
// leaves them in the engine before the refinement stage.
void set_frame_state(QELVOCore& core, uint32_t focus, int32_t lpf_sel, int32_t alpha) {
  // Refinement works on passes 1 and 2, so pass 0 is left as it was. Both passes get equal
  // settings; a test that needs them apart changes one afterwards.
  for (int p = 1; p <= 2; ++p) {
    QELVOCore::bok_csr& r = core.bok_f[p];
    r.bm_focus = focus;
    r.bm_single_side = 0;
    r.bm_gain_bg = 48;
    r.bm_gain_fg = 40;
    r.bm_clear_range = 10;
    r.bm_max_blur_bg = 200;
    r.bm_max_blur_fg = 180;
  }
  core.lpf_sel = lpf_sel;
  core.alpha = alpha;
  const float sigma = 30.0f;
  for (int i = 0; i < 256; ++i) {
    // A Gaussian of the depth difference, scaled to 3 and rounded. Difference 0 gives 3, 30 gives
    // 3 * exp(-0.5) = 1.8, so 2, and from 57 on the weight is 0. The values fit into the single
    // byte that the offload keeps of each.
    const float q = -static_cast<float>(i * i) / (sigma * (sigma + sigma));
    core.jbf_range_lut[i] = static_cast<uint16_t>(std::lround(3.0f * std::exp(q)));
  }
}

struct Outputs {
  // Copies of the whole output planes with their padding, to be compared directly with
  // FdPlane::copy().
  std::vector<uint8_t> f1, f2;
  int32_t marked = 0;
};

// What the engine's CPU path writes for the frame, with the package's
// windows (edge marking 5, joint bilateral 7) and a mask-ratio threshold of
// 0, from the frame's current output bytes, into copies; and how many F2
// pixels it marked.
Outputs cpu_chain(const Scene& sc, const QELVOCore& state) {
  Outputs o;
  o.f1 = sc.out1.copy();
  o.f2 = sc.out2.copy();
  const uint32_t w2 = sc.in2.width(), h2 = sc.in2.height();
  QELVOCore cpu;
  cpu.xpu = 0;
  QELVOInitInfo init{std::max(sc.in1.width(), w2), std::max(sc.in1.height(), h2)};  // room for the F2 maps
  cpu.Init(&init);
  std::vector<uint8_t> working(cpu.GetWorkingBufSize());
  QELVOBufferInfo wb{};
  wb.va = working.data();
  cpu.SetWorkingBufAddr(&wb);
  std::vector<uint32_t> tuning = qelvo_test::preset_tuning();
  tuning[qelvo::TUN_REFINE_EN] = 1;
  tuning[qelvo::TUN_FG_MARK_SIZE] = qelvo::vpu::kMarkWindow;
  tuning[qelvo::TUN_JBF_SIZE] = qelvo::vpu::kJbfWindow;
  tuning[qelvo::TUN_LPF_SEL_HOLD] = static_cast<uint32_t>(state.lpf_sel);
  tuning[qelvo::TUN_FG_MASK_TH] = 0;
  tuning[qelvo::TUN_REFINE_ALPHA] = static_cast<uint32_t>(state.alpha);
  cpu.tuningDB = tuning.data();
  cpu.first_frame_done = 1;
  cpu.bok_f[1] = state.bok_f[1];
  cpu.bok_f[2] = state.bok_f[2];
  std::memcpy(cpu.jbf_range_lut, state.jbf_range_lut, sizeof cpu.jbf_range_lut);
  cpu.jbf_lut_pending = 0;
  QELVOProcInfo proc = sc.proc;
  QELVOResultInfo result = sc.result;
  result.outputF1.va = o.f1.data();
  result.outputF2.va = o.f2.data();
  cpu.refine_blur_maps(&proc, &result);
  const uint8_t* mask = reinterpret_cast<const uint8_t*>(cpu.fg_mask_buf);
  o.marked = static_cast<int32_t>(std::count(mask, mask + static_cast<size_t>(w2) * h2, 1));
  return o;
}

std::vector<std::string> journal() {
  std::vector<std::string> out;
  char buf[512];
  // Stops at the first index for which the host reports no entry.
  for (int32_t i = 0; xelp_host_journal_entry(i, buf, sizeof buf) != 0; ++i) out.push_back(buf);
  return out;
}

// Compares the start of each entry, so a caller can leave off the end of a line, such as a new
// handle's number or a status.
size_t journal_count(const std::string& prefix) {
  size_t n = 0;
  for (const std::string& e : journal()) n += e.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

// The journal writes a handle as h and its value in decimal, so this gives the text under which a
// handle appears there.
std::string hname(const void* h) { return "h" + std::to_string(reinterpret_cast<uintptr_t>(h)); }

struct Decl {
  // The argument's number and size as declared in a package; its name travels separately, in the
  // name list.
  uint32_t id;
  uint64_t size;
};

void put32(std::vector<uint8_t>& v, uint32_t x) {
  // Lowest byte first on any machine: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Builds a header of six words, then 16 bytes for each declaration, then the names separated by
// semicolons. The number of declarations and the number of names are independent, which the
// argument-table test uses.
std::vector<uint8_t> make_package(const std::vector<Decl>& decls, const std::string& names) {
  std::vector<uint8_t> p;
  put32(p, kXelpPackageMagic);
  put32(p, kXelpPackageVersion);
  put32(p, kXelpProgramQelvoRefine);
  put32(p, static_cast<uint32_t>(decls.size()));
  // The length counts the closing zero byte that is appended at the end.
  put32(p, static_cast<uint32_t>(names.size() + 1));
  put32(p, 0);
  for (const Decl& d : decls) {
    put32(p, d.id);
    put32(p, 0);
    // The 64-bit size goes in as two words, low half first.
    put32(p, static_cast<uint32_t>(d.size));
    put32(p, static_cast<uint32_t>(d.size >> 32));
  }
  p.insert(p.end(), names.begin(), names.end());
  p.push_back(0);
  return p;
}

class Vpu : public ::testing::Test {
 protected:
  // Properties and the runtime host are global to the process, so each test starts by clearing
  // them.
  void SetUp() override {
    pernox_property_clear_all();
    xelp_host_reset();
    // Handle counts are compared with this starting point rather than with zero, since a test may
    // end with handles that an injected failure left alive.
    for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) live_before_[k] = xelp_host_live_handles(static_cast<XelpHostKind>(k));
    stale_before_ = xelp_host_stale_handle_calls();
    core_.reset(new QELVOCore());
    core_->xpu = 0;  // the engine does not own the offload objects of these tests
  }
  void TearDown() override {
    // The engine goes first, while the host is still in the state the test gave it.
    core_.reset();
    xelp_host_reset();
    pernox_property_clear_all();
  }
  int32_t live(XelpHostKind k) const { return xelp_host_live_handles(k) - live_before_[k]; }
  // Checks both sides of ownership: a positive count is a handle not released, and a stale call is
  // one used or released after its end.
  void expect_nothing_live(const std::string& what) const {
    for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) EXPECT_EQ(live(static_cast<XelpHostKind>(k)), 0) << what << " kind " << k;
    EXPECT_EQ(xelp_host_stale_handle_calls(), stale_before_) << what;
  }
  // Init comes first because the working memory is sized from it: 128 by 96 gives (128 + 96) * 6 +
  // 256 = 1600 bytes. That limits the width plus height of F1 in later frames to 224.
  std::unique_ptr<QELVOCoreVPU> make_ready(uint32_t w = 128, uint32_t h = 96) {
    std::unique_ptr<QELVOCoreVPU> v(new QELVOCoreVPU());
    QELVOInitInfo init{w, h};
    v->Init(&init);
    QELVOBufferInfo wb;
    // The record can stay empty, since the offload creates memories of its own and needs no
    // address from the caller.
    std::memset(&wb, 0, sizeof wb);
    v->SetWorkingBufAddr(&wb);
    return v;
  }

  std::unique_ptr<QELVOCore> core_;
  int32_t live_before_[XELP_HOST_KIND_COUNT] = {};
  int32_t stale_before_ = 0;
};

// ---------------------------------------------------------------------------
// Construction, Init and the argument table

TEST_F(Vpu, ConstructionReadsTheDetailLogProperty) {
  struct Case {
    const char* value;  // null: absent
    uint8_t expected;
  };
  // The number is cut to eight bits: 300 becomes 300 - 256 = 44 and -1 becomes 255. Text without a
  // number counts as 0.
  const Case cases[] = {{nullptr, 0}, {"300", 44}, {"7", 7}, {"abc", 0}, {"-1", 255}};
  for (const Case& c : cases) {
    pernox_property_clear_all();
    xelp_host_reset();
    if (c.value != nullptr) pernox_property_set("vendor.qelvo.detailLog", c.value);
    LogCapture log;
    QELVOCoreVPU v;
    EXPECT_EQ(v.detailLog, c.expected) << (c.value ? c.value : "(absent)");
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"QELVOCoreVPU Constructor++\n", "QELVOCoreVPU Constructor--\n"}));
    EXPECT_EQ(v.firstFrame, 1);
    EXPECT_EQ(v.player, nullptr);
    EXPECT_TRUE(v.fdMap.empty());
    EXPECT_EQ(xelp_host_journal_count(), 0);  // nothing exists in the runtime yet
  }
}

TEST_F(Vpu, InitBuildsTheRuntimeObjectsAndTheArgumentTable) {
  QELVOCoreVPU v;
  QELVOInitInfo init{640, 480};
  LogCapture log;
  EXPECT_EQ(v.Init(&init), 0);
  const std::vector<std::string> expected = {
      "QELVOCoreVPU Init++\n",
      "[host] pattern arg[0]: id=1, size=0, name=inDepthF1\n",
      "[host] pattern arg[1]: id=2, size=0, name=inDepthF2\n",
      "[host] pattern arg[2]: id=3, size=0, name=outF1\n",
      "[host] pattern arg[3]: id=4, size=0, name=outF2\n",
      "[host] pattern arg[4]: id=5, size=256, name=wrkBuf\n",
      "[host] pattern arg[5]: id=6, size=72, name=argBuf\n",
      "[host] pattern arg[6]: id=7, size=4, name=inpaintCount\n",
      "QELVOCoreVPU Init--\n"};
  EXPECT_EQ(log.texts(), expected);
  for (const auto& l : log.lines()) EXPECT_EQ(l.tag, "AppQELVO");
  EXPECT_EQ(v.width, 640u);
  EXPECT_EQ(v.height, 480u);
  const uint32_t ids[7] = {1, 2, 3, 4, 5, 6, 7};
  // An image argument has size 0; the others declare the bytes the job expects. 72 is the 18 words
  // of the argument block.
  const uint64_t sizes[7] = {0, 0, 0, 0, 256, 72, 4};
  EXPECT_EQ(std::memcmp(v.argIds, ids, sizeof ids), 0);
  EXPECT_EQ(std::memcmp(v.argSizes, sizes, sizeof sizes), 0);
  EXPECT_EQ(xelp_host_node_option(v.patternNodeHdl, 0), 13);
  EXPECT_NE(journal_count("xelpCreatePlayer name=Camera QELVO Player -> h"), 0u);
  EXPECT_NE(journal_count("xelpCreatePattern player=" + hname(v.player) + " len=19420 name=qelvoBatch -> h"), 0u);
  EXPECT_NE(journal_count("xelpCreatePatternGraph player=" + hname(v.player) + " name=qelvo -> h"), 0u);
  EXPECT_NE(journal_count("xelpAddPattern graph=" + hname(v.patternGraph) + " pattern=" + hname(v.pattern) +
                          " deps=0 name=qelvo -> 0"),
            0u);
  EXPECT_FALSE(v.IsReady());  // no memories yet

  // The working memory is sized from the Init size.
  EXPECT_EQ(v.GetWorkingBufSize(), (640u + 480u) * 6u + 256u);
  log.clear();
  QELVOBufferInfo wb;
  std::memset(&wb, 0, sizeof wb);
  EXPECT_EQ(v.SetWorkingBufAddr(&wb), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(v.workingBufSize, 6976u);
  EXPECT_EQ(xelp_host_mem_size(v.workingBufMem), 6976u);
  EXPECT_EQ(journal_count("xelpCreateMem player=" + hname(v.player) + " size=72 name=qelvoArg -> h"), 1u);
  EXPECT_EQ(journal_count("xelpCreateMem player=" + hname(v.player) + " size=6976 name=qelvoWrk -> h"), 1u);
  EXPECT_EQ(journal_count("xelpCreateMem player=" + hname(v.player) + " size=4 name=inpaintCount -> h"), 1u);
  EXPECT_NE(v.argVA, nullptr);
  EXPECT_NE(v.wrkVA, nullptr);
  EXPECT_NE(v.inpaintCountVA, nullptr);
  // Readiness needs the argument table and the graph from Init as well as the three mapped
  // memories.
  EXPECT_TRUE(v.IsReady());
}

TEST_F(Vpu, ArgumentTablesAreReadNameByName) {
  const std::string slots = "inDepthF1;inDepthF2;outF1;outF2;wrkBuf;argBuf;inpaintCount";
  struct Case {
    const char* name;
    std::vector<Decl> decls;
    std::string names;
    // Slot order is the fixed order of the slots string, not the order in the package. In the
    // first case inDepthF1 is the third name, so slot 0 gets id 12.
    std::vector<uint32_t> ids;  // argIds in slot order
    size_t lines;               // "[host] pattern arg" lines
    bool ready;
  };
  // Ids from 10 and sizes in steps of 8, so that an id mistaken for a position, or a size from
  // another slot, shows up.
  std::vector<Decl> seven;
  for (uint32_t i = 0; i < 7; ++i) seven.push_back({10 + i, 8u * i});
  std::vector<Decl> nine = seven;
  nine.push_back({17, 0});
  nine.push_back({18, 0});
  std::vector<Decl> eight = seven;
  eight.push_back({17, 0});
  // An id belongs to a name by position, so an unknown or empty name still uses one up and shifts
  // the names behind it. A slot whose name is absent keeps id 0, and the object does not become
  // ready.
  const Case cases[] = {
      {"another order", seven, "outF2;outF1;inDepthF1;wrkBuf;argBuf;inDepthF2;inpaintCount",
       {12, 15, 11, 10, 13, 14, 16}, 7, true},
      {"count 9, seven names", nine, slots, {10, 11, 12, 13, 14, 15, 16}, 7, true},
      {"a name of no slot", eight, "inDepthF1;inDepthF2;outF1;extra;outF2;wrkBuf;argBuf;inpaintCount",
       {10, 11, 12, 14, 15, 16, 17}, 8, true},
      {"a name twice: the later wins", eight, slots + ";outF1", {10, 11, 17, 13, 14, 15, 16}, 8, true},
      {"an empty name counts", eight, "inDepthF1;;inDepthF2;outF1;outF2;wrkBuf;argBuf;inpaintCount",
       {10, 12, 13, 14, 15, 16, 17}, 8, true},
      {"a missing name", seven, "inDepthF1;inDepthF2;outF1;outF2;wrkBuf;argBuf", {10, 11, 12, 13, 14, 15, 0}, 6,
       false},
      {"no names", seven, "", {0, 0, 0, 0, 0, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> pkg = make_package(c.decls, c.names);
    xelp_host_override_package(pkg.data(), static_cast<uint32_t>(pkg.size()));
    std::unique_ptr<QELVOCoreVPU> v(new QELVOCoreVPU());
    QELVOInitInfo init{64, 48};
    LogCapture log;
    v->Init(&init);
    EXPECT_EQ(log.count("[host] pattern arg["), c.lines) << c.name;
    // An incomplete table does not stop Init, which still runs to its last line; it is IsReady()
    // that reports the difference.
    EXPECT_EQ(log.texts().back(), "QELVOCoreVPU Init--\n") << c.name;
    EXPECT_EQ(std::vector<uint32_t>(v->argIds, v->argIds + 7), c.ids) << c.name;
    QELVOBufferInfo wb{};
    v->SetWorkingBufAddr(&wb);
    EXPECT_EQ(v->IsReady(), c.ready) << c.name;
    xelp_host_override_package(nullptr, 0);
  }
  // The reordered table logs each name with its own id and size.
  const std::vector<uint8_t> pkg =
      make_package(seven, "outF2;outF1;inDepthF1;wrkBuf;argBuf;inDepthF2;inpaintCount");
  xelp_host_override_package(pkg.data(), static_cast<uint32_t>(pkg.size()));
  QELVOCoreVPU v;
  QELVOInitInfo init{64, 48};
  LogCapture log;
  v.Init(&init);
  // The object was built before the capture began, so this is the opening line, seven arguments
  // and the closing line.
  ASSERT_EQ(log.texts().size(), 9u);
  EXPECT_EQ(log.texts()[1], "[host] pattern arg[0]: id=10, size=0, name=outF2\n");
  EXPECT_EQ(log.texts()[4], "[host] pattern arg[3]: id=13, size=24, name=wrkBuf\n");
  // wrkBuf is the fourth name but belongs to slot 4: the id and size follow the name into its
  // slot.
  EXPECT_EQ(v.argSizes[4], 24u);
  EXPECT_EQ(v.argSizes[3], 0u);
}

TEST_F(Vpu, InitStopsAtItsFirstFailureWithItsLine) {
  struct Case {
    const char* function;
    uint32_t nth;
    const char* line;
    bool after_names;  // the argument lines come before the failure
  };
  // The first info query asks for the number of arguments. After it come three pairs of a size
  // query and an info query, so the fourth info call is the last before the graph is built.
  const Case cases[] = {
      {"xelpCreatePlayer", 1, "xelpCreatePlayer fail\n", false},
      {"xelpCreatePattern", 1, "xelpCreatePattern qelvoBatch fail\n", false},
      {"xelpGetPatternArgInfo", 1, "Failed to get pattern argument number\n", false},
      {"xelpGetPatternArgInfoSize", 1, "Failed to get pattern argument info size of type\n", false},
      {"xelpGetPatternArgInfo", 2, "Failed to get pattern argument info of type\n", false},
      {"xelpGetPatternArgInfoSize", 2, "Failed to get pattern argument info size of type\n", false},
      {"xelpGetPatternArgInfo", 3, "Failed to get pattern argument info of type\n", false},
      {"xelpGetPatternArgInfoSize", 3, "Failed to get pattern argument info size of type\n", false},
      {"xelpGetPatternArgInfo", 4, "Failed to get pattern argument info of type\n", false},
      {"xelpCreatePatternGraph", 1, "Failed to create pattern graph\n", true},
      {"xelpAddPattern", 1, "Failed to add pattern to graph\n", true},
      {"xelpBuildPatternGraph", 1, "Failed to build pattern graph\n", true},
      {"xelpSetPatternNodeOption", 1, "Failed to set pattern node option\n", true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.function) + " #" + std::to_string(c.nth);
    xelp_host_reset();
    // Fails one call, the nth since the reset. With a status of 0 the host picks the code itself.
    xelp_host_fail_calls(c.function, c.nth, 1, 0);
    std::unique_ptr<QELVOCoreVPU> v(new QELVOCoreVPU());
    QELVOInitInfo init{64, 48};
    {
      LogCapture log;
      // Init returns 0 even on failure, so its result says nothing about success; IsReady() has to
      // be asked.
      EXPECT_EQ(v->Init(&init), 0) << what;
      const std::vector<std::string> t = log.texts();
      // Without the argument lines there are the opening line and the failure; with them, seven
      // more. The closing line does not appear after a failure.
      ASSERT_EQ(t.size(), c.after_names ? 9u : 2u) << what;
      EXPECT_EQ(t.front(), "QELVOCoreVPU Init++\n") << what;
      EXPECT_EQ(t.back(), c.line) << what;
    }
    QELVOBufferInfo wb{};
    v->SetWorkingBufAddr(&wb);
    EXPECT_FALSE(v->IsReady()) << what;
    // A frame then makes no runtime call at all.
    Scene sc({16, 8, 8, 4, 0});
    const int32_t calls = xelp_host_journal_count();
    // A value from an earlier frame. Core() has to clear it even when it does nothing else, or the
    // engine would carry on with an old count.
    core_->inpaint_count = 5;
    EXPECT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kNotOffloaded) << what;
    EXPECT_EQ(xelp_host_journal_count(), calls) << what;
    EXPECT_EQ(core_->inpaint_count, 0u) << what;
    v.reset();
    expect_nothing_live(what);
  }
}

TEST_F(Vpu, NullPlayerStillGetsEveryReleaseCalledAtTeardown) {
  xelp_host_fail_calls("xelpCreatePlayer", 1, 1, 0);
  LogCapture log;
  std::unique_ptr<QELVOCoreVPU> v(new QELVOCoreVPU());
  QELVOInitInfo init{64, 48};
  EXPECT_EQ(v->Init(&init), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"QELVOCoreVPU Constructor++\n", "QELVOCoreVPU Constructor--\n",
                                                    "QELVOCoreVPU Init++\n", "xelpCreatePlayer fail\n"}));
  log.clear();
  // Drops the entries of the set-up, so the journal below holds the teardown alone.
  xelp_host_reset();
  v.reset();
  const std::vector<std::string> calls = journal();
  // Each release is attempted although no handle exists, and the order goes from dependent to
  // owner: mappings, memories, node, graph, pattern and the player last.
  const std::vector<std::string> expected_calls = {
      "xelpUnmapMem mem=null -> -1",          "xelpUnmapMem mem=null -> -1",
      "xelpUnmapMem mem=null -> -1",          "xelpDestroyMem mem=null -> -1",
      "xelpDestroyMem mem=null -> -1",        "xelpDestroyMem mem=null -> -1",
      "xelpDestroyPatternNode node=null -> -1", "xelpDestroyPatternGraph graph=null -> -1",
      "xelpDestroyPattern pattern=null -> -1", "xelpDestroyPlayer player=null -> -1"};
  EXPECT_EQ(calls, expected_calls);
  const std::vector<std::string> t = log.texts();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t.front(), "QELVOCoreVPU Destructor++\n");
  EXPECT_EQ(t.back(), "QELVOCoreVPU Destructor--\n");
  EXPECT_EQ(log.count("Failed to destroy player\n"), 1u);
}

TEST_F(Vpu, MemorySetUpTriesEveryStepAndLogsEachFailure) {
  struct Case {
    const char* function;
    uint32_t nth;
    std::vector<std::string> lines;
  };
  // A failed creation leaves no memory to map, so its mapping fails as well and gives a second
  // line. A failed mapping alone gives one.
  const Case cases[] = {
      {"xelpCreateMem", 1, {"xelpCreateMem argMem failed\n", "xelpMapMem argVA failed\n"}},
      {"xelpCreateMem", 2, {"xelpCreateMem workingBufMem failed\n", "xelpMapMem wrkVA failed\n"}},
      {"xelpCreateMem", 3, {"xelpCreateMem inpaintJBFBypassMem failed\n", "inpaintJBFBypassMem wrkVA failed\n"}},
      {"xelpMapMem", 1, {"xelpMapMem argVA failed\n"}},
      {"xelpMapMem", 2, {"xelpMapMem wrkVA failed\n"}},
      {"xelpMapMem", 3, {"inpaintJBFBypassMem wrkVA failed\n"}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.function) + " #" + std::to_string(c.nth);
    xelp_host_reset();
    std::unique_ptr<QELVOCoreVPU> v(new QELVOCoreVPU());
    QELVOInitInfo init{64, 48};
    v->Init(&init);
    // Armed after Init, which creates and maps no memory, so nth counts the three memories in
    // their order: arguments, working tables, result word.
    xelp_host_fail_calls(c.function, c.nth, 1, 0);
    LogCapture log;
    QELVOBufferInfo wb{};
    EXPECT_EQ(v->SetWorkingBufAddr(&wb), 0) << what;
    EXPECT_EQ(log.texts(), c.lines) << what;
    // One failure does not end the set-up: the remaining memories are still created and mapped,
    // and are released again at teardown.
    EXPECT_EQ(xelp_host_call_count("xelpCreateMem"), 3) << what;
    EXPECT_EQ(xelp_host_call_count("xelpMapMem"), 3) << what;
    EXPECT_FALSE(v->IsReady()) << what;
    log.clear();
    v.reset();
    expect_nothing_live(what);
  }
}

TEST_F(Vpu, SecondWorkingBufferReplacesTheMemoriesAndRewritesTheTables) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 2});
  set_frame_state(*core_, 120, 1, 32);
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  EXPECT_EQ(v->firstFrame, 0);
  // Kept so that the old handle can be looked up after its replacement.
  const XelpMem old_wrk = v->workingBufMem;
  QELVOBufferInfo wb{};
  v->SetWorkingBufAddr(&wb);
  EXPECT_EQ(live(XELP_HOST_MEM), 3);
  EXPECT_EQ(xelp_host_mem_size(old_wrk), 0u);  // released
  // The new memory has no tables yet, so the next frame has to count as a first frame and write
  // them again.
  EXPECT_EQ(v->firstFrame, 1);
  // Computed before the second job, since the chain takes the current output bytes as its start.
  const Outputs want = cpu_chain(sc, *core_);
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  EXPECT_EQ(sc.out1.copy(), want.f1);
  EXPECT_EQ(sc.out2.copy(), want.f2);
  v.reset();
  expect_nothing_live("after the second working buffer");
}

// ---------------------------------------------------------------------------
// Teardown

TEST_F(Vpu, TeardownAttemptsEveryReleaseAndLogsEachFailure) {
  struct Case {
    const char* function;
    uint32_t nth;
    std::string line;  // "%fd" stands for the second descriptor in ascending order
    // An unmapping that fails leaves no extra handle, because the memory is still destroyed;
    // XELP_HOST_KIND_COUNT matches no kind and stands for that.
    XelpHostKind left;  // kind of the handle the failure leaves behind
  };
  const Case cases[] = {
      {"xelpUnimportMem", 2, "xelpUnimportMem qelvo Failed, Err Code -7, fd %fd\n", XELP_HOST_IMPORTED},
      {"xelpUnmapMem", 1, "Failed to xelpUnmapMem workingBufMem\n", XELP_HOST_KIND_COUNT},
      {"xelpUnmapMem", 2, "Failed to xelpUnmapMem argMem\n", XELP_HOST_KIND_COUNT},
      {"xelpUnmapMem", 3, "Failed to xelpUnmapMem inpaintJBFBypassMem\n", XELP_HOST_KIND_COUNT},
      {"xelpDestroyMem", 1, "Failed to xelpDestroyMem workingBufMem\n", XELP_HOST_MEM},
      {"xelpDestroyMem", 2, "Failed to xelpDestroyMem argMem\n", XELP_HOST_MEM},
      {"xelpDestroyMem", 3, "Failed to xelpDestroyMem inpaintJBFBypassMem\n", XELP_HOST_MEM},
      {"xelpDestroyPatternNode", 1, "Failed to destroy patternNodeHdl\n", XELP_HOST_NODE},
      {"xelpDestroyPatternGraph", 1, "Failed to destroy patternGraph\n", XELP_HOST_GRAPH},
      {"xelpDestroyPattern", 1, "Failed to destroy pattern\n", XELP_HOST_PATTERN},
      {"xelpDestroyPlayer", 1, "Failed to destroy player\n", XELP_HOST_PLAYER},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.function) + " #" + std::to_string(c.nth);
    // Taken anew for each case, because every failed release before it has left a handle behind
    // for good.
    int32_t before[XELP_HOST_KIND_COUNT];
    for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) before[k] = xelp_host_live_handles(static_cast<XelpHostKind>(k));
    std::unique_ptr<QELVOCoreVPU> v = make_ready();
    Scene sc({16, 8, 8, 4, 0});
    set_frame_state(*core_, 120, 1, 32);
    ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded) << what;
    ASSERT_EQ(v->fdMap.size(), 4u);
    std::vector<int> fds = {sc.in1.fd(), sc.in2.fd(), sc.out1.fd(), sc.out2.fd()};
    // The map is ordered by descriptor, so sorting gives the order of the unimports, and the
    // second entry is the one that fails.
    std::sort(fds.begin(), fds.end());
    std::string line = c.line;
    const size_t at = line.find("%fd");
    if (at != std::string::npos) line.replace(at, 3, std::to_string(fds[1]));

    // Restarts the call counts after the frame, so nth refers to calls of the teardown. The frame
    // itself also destroys a job and would blur the counts.
    xelp_host_reset();
    xelp_host_fail_calls(c.function, c.nth, 1, -7);
    LogCapture log;
    v.reset();
    const std::vector<std::string> t = log.texts();
    ASSERT_EQ(t.size(), 3u) << what;
    EXPECT_EQ(t[0], "QELVOCoreVPU Destructor++\n") << what;
    EXPECT_EQ(t[1], line) << what;
    EXPECT_EQ(t[2], "QELVOCoreVPU Destructor--\n") << what;
    const std::pair<const char*, int32_t> counts[] = {
        {"xelpUnimportMem", 4},        {"xelpUnmapMem", 3},       {"xelpDestroyMem", 3},
        {"xelpDestroyPatternNode", 1}, {"xelpDestroyPatternGraph", 1}, {"xelpDestroyPattern", 1},
        {"xelpDestroyPlayer", 1}};
    // A failure must not cut the sequence short: the counts are those of a teardown in which
    // everything works.
    for (const auto& n : counts) EXPECT_EQ(xelp_host_call_count(n.first), n.second) << what << " " << n.first;
    // Unimports go in ascending order of the descriptor.
    std::vector<std::string> unimports;
    for (const std::string& e : journal()) {
      if (e.compare(0, 15, "xelpUnimportMem") == 0) unimports.push_back(e);
    }
    ASSERT_EQ(unimports.size(), 4u);
    for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) {
      const int32_t left = xelp_host_live_handles(static_cast<XelpHostKind>(k)) - before[k];
      EXPECT_EQ(left, k == c.left ? 1 : 0) << what << " kind " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// The per-frame job

TEST_F(Vpu, FirstCallWritesTheWorkingTables) {
  // The smallest useful case: (4 + 2) * 6 + 256 = 292 bytes, filled to the last byte by the tables
  // of a 4 by 2 map.
  std::unique_ptr<QELVOCoreVPU> v = make_ready(4, 2);
  ASSERT_EQ(v->workingBufSize, 292u);
  Scene sc({4, 2, 2, 1, 0});
  set_frame_state(*core_, 120, 0, 64);
  // Sets bit 8 in each weight, so the table matches only if the weights are narrowed to their low
  // byte.
  for (int i = 0; i < 256; ++i) core_->jbf_range_lut[i] = static_cast<uint16_t>(0x100 | (i % 4));
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  const uint8_t* w = v->wrkVA;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(w[i], i % 4) << i;  // the low 8 bits of each weight
  float xm[4], ym[2];
  uint16_t xi[4], yi[2];
  // The tables follow each other without gaps: weights at 0, column positions at 256, row
  // positions at 272, column indexes at 280, row indexes at 288.
  std::memcpy(xm, w + 256, sizeof xm);
  std::memcpy(ym, w + 272, sizeof ym);
  std::memcpy(xi, w + 280, sizeof xi);
  std::memcpy(yi, w + 288, sizeof yi);
  // Each position is the centre of an F1 pixel in F2 coordinates, (x + 0.5) * 2 / 4 - 0.5. Column
  // 0 lands at -0.25, outside the map, and gets index 0; column 3 lands at 1.25 and gets index 1.
  EXPECT_EQ(std::vector<float>(xm, xm + 4), (std::vector<float>{-0.25f, 0.25f, 0.75f, 1.25f}));
  EXPECT_EQ(std::vector<float>(ym, ym + 2), (std::vector<float>{-0.25f, 0.25f}));
  EXPECT_EQ(std::vector<uint16_t>(xi, xi + 4), (std::vector<uint16_t>{0, 0, 0, 1}));
  EXPECT_EQ(std::vector<uint16_t>(yi, yi + 2), (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(v->firstFrame, 0);
  EXPECT_EQ(journal_count("xelpFlushMem mem=" + hname(v->workingBufMem) + " -> "), 1u);
  // Later frames of the same geometry leave the tables alone.
  core_->jbf_range_lut[0] = 3;
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(journal_count("xelpFlushMem mem=" + hname(v->workingBufMem) + " -> "), 1u);
}

TEST_F(Vpu, TablesThatDoNotFitTheWorkingMemoryKeepTheFrameOnTheCpu) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready(4, 2);  // room for F1 width + height 6
  Scene big({5, 2, 2, 1, 0});
  set_frame_state(*core_, 120, 0, 64);
  core_->inpaint_count = 9;
  const std::vector<uint8_t> out1 = big.out1.copy();
  {
    LogCapture log;
    EXPECT_EQ(v->Core(&big.proc, &big.result, core_.get()), QELVOCoreVPU::kNotOffloaded);
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "[warning][vpu] working tables of 298 bytes for an F1 map of 5x2 exceed the 292-byte "
                               "working memory sized at Init; refining on the CPU\n"});
  }
  {
    // Said once per object: the next frame of the cause falls back quietly.
    LogCapture log;
    EXPECT_EQ(v->Core(&big.proc, &big.result, core_.get()), QELVOCoreVPU::kNotOffloaded);
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_EQ(core_->inpaint_count, 0u);
  EXPECT_EQ(v->firstFrame, 1);
  EXPECT_EQ(xelp_host_call_count("xelpImportMem"), 0);
  EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), 0);
  EXPECT_EQ(big.out1.copy(), out1);
  for (int i = 256; i < 292; ++i) ASSERT_EQ(v->wrkVA[i], 0) << i;
  // An F2 map wider than the 16-bit indexes reach stays on the CPU too.
  Scene wide({4, 2, 65537, 1, 0});
  for (int f = 0; f < 2; ++f) {
    LogCapture log;
    EXPECT_EQ(v->Core(&wide.proc, &wide.result, core_.get()), QELVOCoreVPU::kNotOffloaded);
    EXPECT_EQ(log.texts(), f == 0 ? std::vector<std::string>{"[warning][vpu] F2 map 65537x1 is beyond the working "
                                                             "tables' 16-bit indexes (at most 65536 a side); "
                                                             "refining on the CPU\n"}
                                  : std::vector<std::string>{});
  }
  EXPECT_EQ(v->firstFrame, 1);
  // A frame that fits goes through, and a later frame of another geometry
  // gets tables of its own.
  Scene fits({4, 2, 2, 1, 0});
  EXPECT_EQ(v->Core(&fits.proc, &fits.result, core_.get()), QELVOCoreVPU::kOffloaded);
  Scene other({2, 3, 1, 3, 1});
  const Outputs want = cpu_chain(other, *core_);
  EXPECT_EQ(v->Core(&other.proc, &other.result, core_.get()), QELVOCoreVPU::kOffloaded);
  EXPECT_EQ(v->tableGeometry[1], 3u);
  EXPECT_EQ(other.out1.copy(), want.f1);
  EXPECT_EQ(other.out2.copy(), want.f2);
}

TEST_F(Vpu, PlanesAreImportedOncePerDescriptor) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 3});
  set_frame_state(*core_, 120, 1, 32);
  LogCapture log;
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  const std::string in1 = std::to_string(sc.in1.fd()), in2 = std::to_string(sc.in2.fd()),
                    o1 = std::to_string(sc.out1.fd()), o2 = std::to_string(sc.out2.fd());
  // A new plane logs its size when it is measured and its descriptor when it enters the map, in
  // the order F1 input, F2 input, F1 output, F2 output.
  const std::vector<std::string> expected = {
      "inputF1 dma-buf " + in1 + " size : " + std::to_string(sc.in1.bytes()) + " bytes\n",
      "QEL_VO_INPUT_DEPTH_F1 add fd " + in1 + " into map\n",
      "inputF2 dma-buf " + in2 + " size : " + std::to_string(sc.in2.bytes()) + " bytes\n",
      "QEL_VO_INPUT_DEPTH_F2 add fd " + in2 + " into map\n",
      "outputF1 dma-buf " + o1 + " size : " + std::to_string(sc.out1.bytes()) + " bytes\n",
      "QEL_VO_OUTPUT_DEPTH_F1 add fd " + o1 + " into map\n",
      "outputF2 dma-buf " + o2 + " size : " + std::to_string(sc.out2.bytes()) + " bytes\n",
      "QEL_VO_OUTPUT_DEPTH_F2 add fd " + o2 + " into map\n"};
  EXPECT_EQ(log.texts(), expected);
  EXPECT_EQ(journal_count("xelpImportMem player=" + hname(v->player) + " fd=" + in1 + " size=" +
                          std::to_string(sc.in1.bytes()) + " name=qelvoInDepthF1" + in1 + " -> h"),
            1u);
  EXPECT_EQ(journal_count("xelpImportMem player=" + hname(v->player) + " fd=" + o2 + " size=" +
                          std::to_string(sc.out2.bytes()) + " name=qelvoOutDepthF2" + o2 + " -> h"),
            1u);
  EXPECT_EQ(v->fdMap.size(), 4u);
  EXPECT_EQ(v->fdMap.at(static_cast<uint32_t>(sc.out1.fd())), v->outDepthF1Mem);

  // All four known: no lseek (the descriptors' offsets stay put), no import,
  // no plane line.
  for (int fd : {sc.in1.fd(), sc.in2.fd(), sc.out1.fd(), sc.out2.fd()}) lseek(fd, 0, SEEK_SET);
  xelp_host_reset();
  log.clear();
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(xelp_host_call_count("xelpImportMem"), 0);
  for (int fd : {sc.in1.fd(), sc.in2.fd(), sc.out1.fd(), sc.out2.fd()}) EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  // The seven slots are bound in slot order with the memories of the map.
  const XelpMem mems[7] = {v->inDepthF1Mem, v->inDepthF2Mem,  v->outDepthF1Mem,     v->outDepthF2Mem,
                           v->workingBufMem, v->argMem, v->inpaintJBFBypassMem};
  const uint64_t sizes[7] = {0, 0, 0, 0, 256, 72, 4};
  std::vector<std::string> binds;
  for (const std::string& e : journal()) {
    if (e.compare(0, 21, "xelpSetPatternNodeArg") == 0) binds.push_back(e);
  }
  ASSERT_EQ(binds.size(), 7u);
  for (int s = 0; s < 7; ++s) {
    // Arguments are bound on each frame, even when all planes are known. Slot s has id s + 1 in
    // the built-in package.
    EXPECT_EQ(binds[s], "xelpSetPatternNodeArg node=" + hname(v->patternNodeHdl) + " id=" + std::to_string(s + 1) +
                            " mem=" + hname(mems[s]) + " size=" + std::to_string(sizes[s]) + " -> 0");
  }
}

TEST_F(Vpu, DescriptorNumberReusedForAnotherBufferIsImportedAgain) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 1});
  set_frame_state(*core_, 120, 1, 32);
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  const XelpMem old_out1 = v->outDepthF1Mem;
  // The caller closes its F1 output and gets the same number for a new buffer.
  FdPlane fresh(16, 8, 18, 0x33);
  // dup2 closes the old file behind this number and puts the new one in its place in one step.
  // sc.out1 keeps its mapping of the old memory, so the number is the same but the buffer is not.
  ASSERT_EQ(dup2(fresh.fd(), sc.out1.fd()), sc.out1.fd());
  // Looks at the new buffer through the reused number, independently of the mapping in sc.out1.
  uint8_t* view = static_cast<uint8_t*>(mmap(nullptr, fresh.bytes(), PROT_READ, MAP_SHARED, sc.out1.fd(), 0));
  ASSERT_NE(view, MAP_FAILED);
  // The chain rewrites every row; between the rows both buffers hold 0x33.
  const Outputs want = cpu_chain(sc, *core_);
  LogCapture log;
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  EXPECT_EQ(log.count("QEL_VO_OUTPUT_DEPTH_F1 add fd " + std::to_string(sc.out1.fd()) + " into map\n"), 1u);
  EXPECT_EQ(xelp_host_mem_size(old_out1), 0u);  // the old import is released
  // A map that went by the number alone would return the old import, and the frame would land in a
  // buffer the caller has given up.
  EXPECT_NE(v->outDepthF1Mem, old_out1);
  EXPECT_EQ(v->fdMap.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(view, view + fresh.bytes()), want.f1);  // the new buffer got the frame
  munmap(view, fresh.bytes());
  v.reset();
  expect_nothing_live("reused descriptor");
}

TEST_F(Vpu, TwoPlanesOnOneDescriptorShareOneImport) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 0});
  set_frame_state(*core_, 120, 1, 32);
  // The F2 output is written over the F2 input's own buffer.
  sc.result.outputF2 = sc.in2.info();
  LogCapture log;
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  // One import also means one release at teardown; a second import under the same key would lose
  // the first handle.
  EXPECT_EQ(xelp_host_call_count("xelpImportMem"), 3);
  EXPECT_EQ(v->fdMap.size(), 3u);
  EXPECT_EQ(v->outDepthF2Mem, v->inDepthF2Mem);
  EXPECT_EQ(log.count("outputF2 dma-buf"), 0u);
  EXPECT_EQ(log.count("QEL_VO_OUTPUT_DEPTH_F2"), 0u);
}

TEST_F(Vpu, ArgumentBlockFollowsEachFrame) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 5});
  struct Frame {
    int32_t lpf_sel, alpha;
    uint32_t focus;
  };
  const Frame frames[] = {{0, 64, 120}, {4, 17, 100}, {2, 0, 130}};
  for (const Frame& f : frames) {
    set_frame_state(*core_, f.focus, f.lpf_sel, f.alpha);
    // Sets pass 1 apart from pass 2, which keeps 180, 200 and 0. The block below must show the
    // values of pass 1.
    core_->bok_f[1].bm_max_blur_fg = 181;
    core_->bok_f[1].bm_max_blur_bg = 201;
    core_->bok_f[1].bm_single_side = 1;
    ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
    uint32_t words[18];
    std::memcpy(words, v->argVA, sizeof words);
    // Sizes of F1 and F2, then the strides: 16 + 5, 8 + 5 + 1, 16 + 2 * 5 and 8 + 5. The near
    // limit 181 comes before the far limit 201, while the two gains go the other way round.
    const uint32_t want[18] = {16, 8, 8, 4, 21, 14, 26, 13, f.focus, 1, 10, 48, 40, 181, 201, 0,
                               static_cast<uint32_t>(f.lpf_sel), static_cast<uint32_t>(f.alpha)};
    EXPECT_EQ(std::vector<uint32_t>(words, words + 18), std::vector<uint32_t>(want, want + 18));
    // The staging copy in the object has to match the block in the mapped memory word for word.
    EXPECT_EQ(std::memcmp(v->argStaging, want, sizeof want), 0);
  }
}

TEST_F(Vpu, JobOutputsEqualTheCpuChainOverFramesAndGeometries) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready(200, 100);
  const Geometry geometries[] = {
      {64, 48, 16, 12, 16}, {63, 37, 21, 13, 5}, {40, 30, 40, 30, 3}, {33, 17, 11, 6, 0}, {1, 1, 1, 1, 2}, {64, 48, 16, 12, 0},
  };
  const struct {
    uint32_t focus;
    int32_t lpf_sel, alpha;
  } settings[] = {{120, 2, 40}, {110, 0, 64}, {125, 4, 1}};
  int32_t offloaded_with_marks = 0;
  uint32_t seed = 1;
  for (const Geometry& g : geometries) {
    Scene a(g, seed), b(g, seed + 1);  // the caller alternates two sets of planes
    for (int f = 0; f < 3; ++f) {
      Scene& sc = (f % 2 == 0) ? a : b;
      fill_depth(sc.in1, seed + 10 * f);
      fill_depth(sc.in2, seed + 10 * f);
      set_frame_state(*core_, settings[f].focus, settings[f].lpf_sel, settings[f].alpha);
      const Outputs want = cpu_chain(sc, *core_);
      ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
      const std::string what = std::to_string(g.w1) + "x" + std::to_string(g.h1) + " frame " + std::to_string(f);
      EXPECT_EQ(sc.out1.copy(), want.f1) << what;
      EXPECT_EQ(sc.out2.copy(), want.f2) << what;
      EXPECT_EQ(core_->inpaint_count, want.marked == 0 ? 1u : 0u) << what;
      offloaded_with_marks += want.marked > 0 ? 1 : 0;
    }
    ++seed;
  }
  EXPECT_GE(offloaded_with_marks, 10);  // the scenes exercise the inpainting
}

// ---------------------------------------------------------------------------
// Failures inside a frame

TEST_F(Vpu, PlaneThatCannotBeSizedOrImportedKeepsTheFrameOnTheCpu) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 0});
  set_frame_state(*core_, 120, 1, 32);

  // A descriptor without a size (a pipe): one line, no import of it.
  int pipefd[2];
  // A pipe has no position, so seeking in it fails; the descriptor is valid, but no size can be
  // found for it.
  ASSERT_EQ(pipe(pipefd), 0);
  sc.proc.inputF2.fd = pipefd[0];
  {
    LogCapture log;
    EXPECT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kNotOffloaded);
    EXPECT_EQ(log.count(std::to_string(pipefd[0]) + " lseek error\n"), 1u);
    EXPECT_EQ(log.count("inputF2 dma-buf"), 0u);
    // The plane without a size does not stop the loop. The other three are imported now and are
    // already known in the next frame.
    EXPECT_EQ(xelp_host_call_count("xelpImportMem"), 3);  // the other three planes
    // Nothing is bound or played unless all four planes have a memory.
    EXPECT_EQ(xelp_host_call_count("xelpSetPatternNodeArg"), 0);
    EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), 0);
    EXPECT_EQ(v->fdMap.count(static_cast<uint32_t>(pipefd[0])), 0u);
  }
  close(pipefd[0]);
  close(pipefd[1]);
  sc.bind();

  // A failed import is logged with the last status and tried again later.
  xelp_host_reset();
  // The import's message prints the stored status of an earlier call, so the test plants a value
  // it can recognise.
  v->lastErrCode = static_cast<uint32_t>(-4);
  // F2's input is the one plane still unknown, so the first import from here on is its own.
  xelp_host_fail_calls("xelpImportMem", 1, 1, 0);
  {
    LogCapture log;
    EXPECT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kNotOffloaded);
    EXPECT_EQ(log.count("xelpImportMem inDepthF2Mem failed -4\n"), 1u);
    EXPECT_EQ(log.count("QEL_VO_INPUT_DEPTH_F2"), 0u);
    EXPECT_EQ(core_->inpaint_count, 0u);
  }
  {
    LogCapture log;
    const Outputs want = cpu_chain(sc, *core_);
    // The failed plane was not entered into the map, which is why this frame tries it again and
    // succeeds.
    EXPECT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
    EXPECT_EQ(log.count("QEL_VO_INPUT_DEPTH_F2 add fd " + std::to_string(sc.in2.fd()) + " into map\n"), 1u);
    EXPECT_EQ(sc.out1.copy(), want.f1);
  }
}

TEST_F(Vpu, FailedRuntimeCallsOfAFrameAreLoggedAndTheRestRuns) {
  struct Case {
    const char* name;
    const char* function;
    uint32_t nth;  // counted over two frames
    std::vector<std::string> lines;
    int32_t frame2;  // result of the second frame
    int32_t plays, waits, destroys, invalidates;  // calls over both frames
  };
  const Case cases[] = {
      // A failed bind or update starts no job: no play, wait or destroy.
      {"bind", "xelpSetPatternNodeArg", 11, {"xelpSetPatternNodeArg fail -99\n"}, QELVOCoreVPU::kNotOffloaded, 1, 1, 1, 1},
      {"update", "xelpUpdatePatternNode", 2, {"xelpUpdatePatternNode fail -99\n"}, QELVOCoreVPU::kNotOffloaded, 1, 1, 1,
       1},
      {"play", "xelpPlayPatternGraph", 2, {"xelpPlayPatternGraph fail -99\n"}, QELVOCoreVPU::kNotOffloaded, 2, 1, 1, 1},
      {"wait", "xelpWaitPatternJob", 2, {"xelpWaitPatternJob fail -99\n"}, QELVOCoreVPU::kNotOffloaded, 2, 2, 2, 2},
      {"job destroy", "xelpDestroyPatternJob", 2, {"Failed to destroy patternJobHdlPre\n"}, QELVOCoreVPU::kOffloaded,
       2, 2, 2, 2},
      {"invalidate", "xelpInvalidateMem", 2, {"Failed to invalidate inpaintJBFBypassMem\n"}, QELVOCoreVPU::kOffloaded,
       2, 2, 2, 2},
      {"flush", "xelpFlushMem", 3, {}, QELVOCoreVPU::kOffloaded, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    xelp_host_reset();
    std::unique_ptr<QELVOCoreVPU> v = make_ready();
    Scene sc({32, 24, 16, 12, 1});
    set_frame_state(*core_, 120, 1, 32);
    ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded) << c.name;
    xelp_host_fail_calls(c.function, c.nth, 1, 0);
    fill_depth(sc.in1, 7);
    fill_depth(sc.in2, 7);
    const Outputs want = cpu_chain(sc, *core_);
    ASSERT_GT(want.marked, 0) << c.name;
    core_->inpaint_count = 12345;
    LogCapture log;
    EXPECT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), c.frame2) << c.name;
    EXPECT_EQ(log.texts(), c.lines) << c.name;
    EXPECT_EQ(xelp_host_call_count("xelpSetPatternNodeArg"), 14) << c.name;
    EXPECT_EQ(xelp_host_call_count("xelpUpdatePatternNode"), 2) << c.name;
    EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), c.plays) << c.name;
    EXPECT_EQ(xelp_host_call_count("xelpWaitPatternJob"), c.waits) << c.name;
    EXPECT_EQ(xelp_host_call_count("xelpDestroyPatternJob"), c.destroys) << c.name;
    EXPECT_EQ(xelp_host_call_count("xelpInvalidateMem"), c.invalidates) << c.name;
    if (c.frame2 == QELVOCoreVPU::kOffloaded) {
      EXPECT_EQ(sc.out1.copy(), want.f1) << c.name;
      EXPECT_EQ(sc.out2.copy(), want.f2) << c.name;
      // The result word reaches the engine even when the invalidate failed.
      EXPECT_EQ(core_->inpaint_count, 0u) << c.name;
    } else if (c.waits == 1) {
      EXPECT_EQ(core_->inpaint_count, 0u) << c.name;  // no job this frame
    }
    EXPECT_EQ(v->patternJobHdlPre, nullptr) << c.name;
  }
}

TEST_F(Vpu, FailedBindOnTheFirstFrameStartsNoJob) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 0});
  set_frame_state(*core_, 120, 1, 32);
  xelp_host_fail_calls("xelpSetPatternNodeArg", 3, 1, -8);
  LogCapture log;
  EXPECT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kNotOffloaded);
  const std::vector<std::string> t = log.texts();
  ASSERT_EQ(t.size(), 10u);  // eight plane lines, then the two failures
  EXPECT_EQ(t[8], "xelpSetPatternNodeArg fail -8\n");
  EXPECT_EQ(t[9], "xelpUpdatePatternNode fail -4\n");
  EXPECT_EQ(v->lastErrCode, static_cast<uint32_t>(-4));
  EXPECT_EQ(xelp_host_call_count("xelpSetPatternNodeArg"), 7);
  EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), 0);
  EXPECT_EQ(xelp_host_call_count("xelpWaitPatternJob"), 0);
  EXPECT_EQ(xelp_host_call_count("xelpDestroyPatternJob"), 0);
  // The trace sections stay balanced on every path.
  EXPECT_EQ(pernox_trace_depth(), 0);
}

// Prints a pointer with the same format as the journal, so that the text can be compared.
std::string address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// A frame whose planes are all known makes exactly these runtime calls, in
// this order: the argument block's flush, the seven binds, the update, the
// play (which hands the runtime the address of patternJobHdlPre for the new
// job), the wait for and the destruction of that job, and the invalidate of
// the result word.
TEST_F(Vpu, FrameMakesItsRuntimeCallsInOrderWithTheirArguments) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 1});
  set_frame_state(*core_, 120, 1, 32);
  // Set-up calls are dropped here, so entry 0 of the journal is the first call of the frame.
  xelp_host_reset();
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  // The first frame flushes the working tables before the argument block,
  // then imports the four planes in their order.
  std::vector<std::string> first;
  // Keeps the function name alone, up to the first space.
  for (const std::string& e : journal()) first.push_back(e.substr(0, e.find(' ')));
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 6),
            (std::vector<std::string>{"xelpFlushMem", "xelpFlushMem", "xelpImportMem", "xelpImportMem",
                                      "xelpImportMem", "xelpImportMem"}));
  EXPECT_EQ(journal()[0], "xelpFlushMem mem=" + hname(v->workingBufMem) + " -> 0");
  // Two flushes and four imports, then seven binds and the five calls from update to invalidate: 6
  // + 7 + 5 = 18.
  EXPECT_EQ(first.size(), 18u);  // then the binds, update, play, wait, destroy, invalidate
  xelp_host_reset();
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  const std::vector<std::string> calls = journal();
  // Five fewer than before: the tables' flush and the four imports fall away.
  ASSERT_EQ(calls.size(), 13u);
  const std::string node = hname(v->patternNodeHdl);
  const XelpMem mems[7] = {v->inDepthF1Mem,  v->inDepthF2Mem, v->outDepthF1Mem,      v->outDepthF2Mem,
                           v->workingBufMem, v->argMem,       v->inpaintJBFBypassMem};
  const uint64_t sizes[7] = {0, 0, 0, 0, 256, 72, 4};
  std::vector<std::string> want = {"xelpFlushMem mem=" + hname(v->argMem) + " -> 0"};
  for (int s = 0; s < 7; ++s) {
    want.push_back("xelpSetPatternNodeArg node=" + node + " id=" + std::to_string(v->argIds[s]) +
                   " mem=" + hname(mems[s]) + " size=" + std::to_string(sizes[s]) + " -> 0");
  }
  want.push_back("xelpUpdatePatternNode node=" + node + " -> 0");
  const std::string play = "xelpPlayPatternGraph player=" + hname(v->player) + " graph=" + hname(v->patternGraph) +
                           " options=" + address(nullptr) + " job_out=" + address(&v->patternJobHdlPre) +
                           " -> 0 job=";
  ASSERT_EQ(calls[9].compare(0, play.size(), play), 0) << calls[9];
  // The job's handle exists only from the play on, so it is cut out of that entry and used to
  // check that the wait and the destruction name the same job.
  const std::string job = calls[9].substr(play.size(), calls[9].find(' ', play.size()) - play.size());
  // Taken over as it is, since its fixed part was compared above and its job number cannot be
  // known beforehand.
  want.push_back(calls[9]);
  want.push_back("xelpWaitPatternJob job=" + job + " -> 0");
  want.push_back("xelpDestroyPatternJob job=" + job + " -> 0");
  want.push_back("xelpInvalidateMem mem=" + hname(v->inpaintJBFBypassMem) + " -> 0");
  EXPECT_EQ(calls, want);
}

TEST_F(Vpu, FrameOpensItsFourTraceSectionsInOrder) {
  std::unique_ptr<QELVOCoreVPU> v = make_ready();
  Scene sc({16, 8, 8, 4, 0});
  set_frame_state(*core_, 120, 1, 32);
  // Clears what the set-up may have traced, so event 0 belongs to the frame.
  pernox_trace_reset();
  ASSERT_EQ(v->Core(&sc.proc, &sc.result, core_.get()), QELVOCoreVPU::kOffloaded);
  std::vector<std::string> ev;
  char buf[64];
  for (int32_t i = 0; pernox_trace_event(i, buf, sizeof buf) != 0; ++i) ev.push_back(buf);
  // Each section ends before the next begins; none is nested in another.
  EXPECT_EQ(ev, (std::vector<std::string>{"B:QELVO_CHECK_FDMAP", "E", "B:QELVO_SET_ARG", "E",
                                          "B:QELVO_PLAY_PATTERN_GRAPH", "E", "B:QELVO_DESTROY_PATTERN_JOB", "E"}));
}

// ---------------------------------------------------------------------------
// Failure injection over every call of a whole life

// Construction, set-up, three frames (the third on new output planes) and
// teardown; each frame's outputs must equal the CPU chain's when it was
// offloaded. Returns the log texts.
std::vector<std::string> run_life(QELVOCore& core, int32_t* offloaded) {
  LogCapture log;
  *offloaded = 0;
  {
    std::unique_ptr<QELVOCoreVPU> v(new QELVOCoreVPU());
    QELVOInitInfo init{64, 48};
    v->Init(&init);
    QELVOBufferInfo wb{};
    v->SetWorkingBufAddr(&wb);
    Scene sc({32, 24, 16, 12, 2});
    Scene fresh({32, 24, 16, 12, 4});
    for (int f = 0; f < 3; ++f) {
      Scene& s = f < 2 ? sc : fresh;
      fill_depth(s.in1, 3 + f);
      fill_depth(s.in2, 3 + f);
      set_frame_state(core, 118 + f, f, 40);
      const Outputs want = cpu_chain(s, core);
      if (v->Core(&s.proc, &s.result, &core) == QELVOCoreVPU::kOffloaded) {
        ++*offloaded;
        EXPECT_EQ(s.out1.copy(), want.f1) << "frame " << f;
        EXPECT_EQ(s.out2.copy(), want.f2) << "frame " << f;
        EXPECT_EQ(core.inpaint_count, want.marked == 0 ? 1u : 0u) << "frame " << f;
      }
    }
  }
  return log.texts();
}

TEST_F(Vpu, AnyFailingRuntimeCallIsSurvivedAndEveryHandleReleasedOnce) {
  int32_t offloaded = 0;
  const std::vector<std::string> clean = run_life(*core_, &offloaded);
  EXPECT_EQ(offloaded, 3);
  expect_nothing_live("clean life");
  // Read before the next reset: how often a life calls each function decides how many failures are
  // tried for it below.
  std::vector<int32_t> calls(xelp_host_function_count());
  for (int32_t f = 0; f < xelp_host_function_count(); ++f) calls[f] = xelp_host_call_count(xelp_host_function_name(f));

  // The functions whose failure leaves a handle alive. The list of kinds below runs parallel to
  // it, entry by entry.
  const std::vector<std::string> releases = {"xelpDestroyPlayer", "xelpDestroyPattern", "xelpDestroyPatternGraph",
                                             "xelpDestroyPatternNode", "xelpDestroyPatternJob", "xelpDestroyMem",
                                             "xelpUnimportMem"};
  const XelpHostKind release_kind[] = {XELP_HOST_PLAYER, XELP_HOST_PATTERN, XELP_HOST_GRAPH, XELP_HOST_NODE,
                                       XELP_HOST_JOB,    XELP_HOST_MEM,     XELP_HOST_IMPORTED};
  int32_t runs = 0;
  for (int32_t f = 0; f < xelp_host_function_count(); ++f) {
    const std::string fn = xelp_host_function_name(f);
    // One run per call, so each place from which a function is called fails once. Calls beyond the
    // count of an undisturbed life are not tried.
    for (int32_t n = 1; n <= calls[f]; ++n) {
      const std::string what = fn + " #" + std::to_string(n);
      int32_t before[XELP_HOST_KIND_COUNT];
      // A new starting point for each run, because runs with a failed release leave a handle
      // behind.
      for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) before[k] = xelp_host_live_handles(static_cast<XelpHostKind>(k));
      xelp_host_reset();
      xelp_host_fail_calls(fn.c_str(), static_cast<uint32_t>(n), 1, 0);
      const std::vector<std::string> texts = run_life(*core_, &offloaded);
      ++runs;
      EXPECT_EQ(xelp_host_stale_handle_calls(), 0) << what;
      // -1 matches no kind, so for functions that are not releases every kind has to return to its
      // starting count.
      int leaked_kind = -1;
      for (size_t r = 0; r < releases.size(); ++r) {
        if (fn == releases[r]) leaked_kind = release_kind[r];
      }
      for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) {
        const int32_t left = xelp_host_live_handles(static_cast<XelpHostKind>(k)) - before[k];
        EXPECT_EQ(left, k == leaked_kind ? 1 : 0) << what << " kind " << k;
      }
      // Every failure but a flush's (whose status is not read) shows in the log.
      if (fn != "xelpFlushMem") {
        EXPECT_NE(texts, clean) << what;
      }
    }
  }
  // Guards against empty loops: had the counts been read as zero, the test would pass without
  // injecting anything.
  EXPECT_GT(runs, 50);
}

// ---------------------------------------------------------------------------
// The offload object in the engine

TEST_F(Vpu, EngineCreatesReplacesForwardsAndReleasesTheOffload) {
  // An engine of its own, with the offload on by default, since the fixture's engine has it
  // switched off.
  std::unique_ptr<QELVOCore> core(new QELVOCore());
  QELVOInitInfo init{64, 48};
  {
    LogCapture log;
    core->Init(&init);
    ASSERT_NE(core->vpuInstance, nullptr);
    EXPECT_EQ(log.count("QELVOCoreVPU Constructor++\n"), 1u);
    EXPECT_EQ(log.count("QELVOCoreVPU Init--\n"), 1u);
    EXPECT_EQ(core->vpuInstance->width, 64u);
  }
  EXPECT_EQ(live(XELP_HOST_PLAYER), 1);
  // A second Init replaces the object: still exactly one.
  const QELVOCoreVPU* first = core->vpuInstance;
  {
    LogCapture log;
    core->Init(&init);
    // The old object is destroyed during Init. The line about the deletion belongs to the engine's
    // destructor and must not appear here.
    EXPECT_EQ(log.count("QELVOCoreVPU Destructor--\n"), 1u);
    EXPECT_EQ(log.count("delete vpuInstance \n"), 0u);
  }
  EXPECT_NE(core->vpuInstance, nullptr);
  EXPECT_EQ(live(XELP_HOST_PLAYER), 1);
  EXPECT_EQ(live(XELP_HOST_PATTERN), 1);
  (void)first;

  // Memory for the engine itself. The offload makes its own three memories when the same call is
  // forwarded to it.
  std::vector<uint8_t> work(core->GetWorkingBufSize());
  QELVOBufferInfo wb;
  std::memset(&wb, 0, sizeof wb);
  wb.va = work.data();
  core->SetWorkingBufAddr(&wb);
  EXPECT_EQ(live(XELP_HOST_MEM), 3);
  EXPECT_TRUE(core->vpuInstance->IsReady());

  {
    LogCapture log;
    core.reset();
    const std::vector<std::string> t = log.texts();
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[0], "QELVOCore destructor++\n");
    EXPECT_EQ(t[1], "delete vpuInstance \n");
    EXPECT_EQ(t[2], "QELVOCoreVPU Destructor++\n");
    // Lines of the offload's teardown may stand in between, so its end is looked up from the back.
    EXPECT_EQ(t[t.size() - 2], "QELVOCoreVPU Destructor--\n");
    EXPECT_EQ(t.back(), "QELVOCore destructor--\n");
  }
  expect_nothing_live("engine teardown");

  // With the switch off, Init removes an earlier object and makes none;
  // SetWorkingBufAddr then forwards nothing.
  core.reset(new QELVOCore());
  core->Init(&init);
  ASSERT_NE(core->vpuInstance, nullptr);
  {
    // The engine was built before the property was set, so the switch must be read by Init. It
    // goes back to its former value at the end of the block.
    ScopedProperty off("vendor.qelvo.xpu", "0");
    core->Init(&init);
  }
  EXPECT_EQ(core->vpuInstance, nullptr);
  core->SetWorkingBufAddr(&wb);
  EXPECT_EQ(live(XELP_HOST_MEM), 0);
  {
    LogCapture log;
    core.reset();
    EXPECT_EQ(log.count("delete vpuInstance \n"), 0u);
  }
  expect_nothing_live("switch off");
}


// Whole frames through the engine: with the windows 5 and 7, a mask-ratio
// threshold of 0 and no hold, an engine with the offload and one without it
// give the same blur maps.
TEST_F(Vpu, EngineFramesThroughTheOffloadEqualTheCpuChain) {
  struct Engine {
    qelvo_test::FrameFixture fx;
    std::unique_ptr<QELVOCore> core{new QELVOCore()};
    std::unique_ptr<FdPlane> out1, out2;
  };
  const Geometry g{64, 48, 16, 12, 8};
  FdPlane in1(g.w1, g.h1, g.w1 + g.pad, 0), in2(g.w2, g.h2, g.w2 + 3, 0);
  Engine engines[2];
  for (int e = 0; e < 2; ++e) {
    Engine& en = engines[e];
    ScopedProperty xpu("vendor.qelvo.xpu", e == 0 ? "1" : "0");
    QELVOInitInfo init{g.w1, g.h1};
    en.core->Init(&init);
    QELVOBufferInfo wb = en.fx.working_info(en.core->GetWorkingBufSize());
    en.core->SetWorkingBufAddr(&wb);
    en.out1.reset(new FdPlane(g.w1, g.h1, g.w1 + 5, 0x21));
    en.out2.reset(new FdPlane(g.w2, g.h2, g.w2 + 2, 0x22));
    std::vector<uint32_t>& t = en.fx.tuning;
    t[qelvo::TUN_RSV15] = 1;
    t[qelvo::TUN_RSV16] = 5;
    t[qelvo::TUN_RSV17] = 7;
    t[qelvo::TUN_RSV23] = 0;  // the hold's focus test never passes
    t[qelvo::TUN_RSV24] = 0;
    t[qelvo::TUN_RSV25] = 40;
  }
  ASSERT_NE(engines[0].core->vpuInstance, nullptr);
  ASSERT_TRUE(engines[0].core->vpuInstance->IsReady());
  ASSERT_EQ(engines[1].core->vpuInstance, nullptr);
  int32_t marked_frames = 0;
  for (uint32_t f = 0; f < 4; ++f) {
    fill_depth(in1, 20 + f);
    fill_depth(in2, 20 + f);
    const int32_t plays = xelp_host_call_count("xelpPlayPatternGraph");
    for (Engine& en : engines) {
      en.fx.tuning[qelvo::TUN_RSV21] = f % 5;
      en.fx.tuning[qelvo::TUN_RSV25] = 40 + 8 * f;
      en.fx.proc.frameId = f;
      en.fx.proc.inputF1 = in1.info();
      en.fx.proc.inputF2 = in2.info();
      en.fx.result.outputF1 = en.out1->info();
      en.fx.result.outputF2 = en.out2->info();
      ASSERT_EQ(en.core->Main(&en.fx.proc, &en.fx.result), 0);
    }
    EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), plays + 1) << "frame " << f;
    EXPECT_EQ(engines[0].out1->copy(), engines[1].out1->copy()) << "frame " << f;
    EXPECT_EQ(engines[0].out2->copy(), engines[1].out2->copy()) << "frame " << f;
    marked_frames += engines[0].core->inpaint_count == 0 ? 1 : 0;  // refined, not bypassed
  }
  EXPECT_GT(marked_frames, 0);
}

// ---------------------------------------------------------------------------
// Through the public interface: an instance with the offload beside one
// without, fed the same frames.

class PublicPair : public ::testing::Test {
 protected:
  // One instance and the caller's buffers: its own tuning, kernel database,
  // registers and working buffer, and two sets of output planes it
  // alternates.
  struct Instance {
    ZYNQELVO* app = nullptr;
    qelvo_test::FrameFixture fx;
    std::unique_ptr<FdPlane> out1[2], out2[2];
  };

  void SetUp() override {
    pernox_property_clear_all();
    xelp_host_reset();
  }
  void TearDown() override {
    for (Instance& in : inst_) {
      if (in.app != nullptr) in.app->DestroyInstance(in.app);
      in.app = nullptr;
    }
    xelp_host_reset();
    pernox_property_clear_all();
  }

  // Instance 0 offloads, instance 1 refines on the CPU. Windows 5 and 7, no
  // mask-ratio threshold, the given hold count and focus threshold.
  void start(const Geometry& g, uint32_t hold_word, uint32_t focus_threshold) {
    g_ = g;
    in1_.reset(new FdPlane(g.w1, g.h1, g.w1 + g.pad, 0));
    in2_.reset(new FdPlane(g.w2, g.h2, g.w2 + g.pad + 3, 0));
    for (int e = 0; e < 2; ++e) {
      Instance& in = inst_[e];
      ScopedProperty xpu("vendor.qelvo.xpu", e == 0 ? "1" : "0");
      in.app = ZYNQELVO::CreateInstance();
      QELVOInitInfo init{g.w1, g.h1};
      ASSERT_EQ(in.app->Init(&init), 0);
      QELVOBufferInfo wb = in.fx.working_info(in.app->GetWorkingBufSize());
      ASSERT_EQ(in.app->SetWorkingBufAddr(&wb), 0);
      for (int k = 0; k < 2; ++k) {
        in.out1[k].reset(new FdPlane(g.w1, g.h1, g.w1 + 2 * g.pad + k, static_cast<uint8_t>(0x21 + k)));
        in.out2[k].reset(new FdPlane(g.w2, g.h2, g.w2 + g.pad + 1 + k, static_cast<uint8_t>(0x31 + k)));
      }
      std::vector<uint32_t>& t = in.fx.tuning;
      t[qelvo::TUN_RSV15] = 1;
      t[qelvo::TUN_RSV16] = 5;
      t[qelvo::TUN_RSV17] = 7;
      t[qelvo::TUN_RSV21] = hold_word;
      t[qelvo::TUN_RSV23] = focus_threshold;
      t[qelvo::TUN_RSV24] = 0;
      t[qelvo::TUN_RSV25] = 40;
      t[qelvo::TUN_FOCUS_ROI_ABS_SIZE] = 0;  // the focus box as given
    }
  }

  // Runs frame f on instance e into output set f % 2, with the focus box
  // at (bx, by) on the F1 map.
  void frame(int e, uint32_t f, int32_t bx, int32_t by) {
    Instance& in = inst_[e];
    in.fx.proc.frameId = f;
    in.fx.proc.inputF1 = in1_->info();
    in.fx.proc.inputF2 = in2_->info();
    in.fx.proc.bokFocusIn.box0[0] = bx;
    in.fx.proc.bokFocusIn.box0[1] = by;
    in.fx.proc.bokFocusIn.box1[0] = bx + 2;
    in.fx.proc.bokFocusIn.box1[1] = by + 2;
    in.fx.result.outputF1 = in.out1[f % 2]->info();
    in.fx.result.outputF2 = in.out2[f % 2]->info();
    ASSERT_EQ(in.app->Main(&in.fx.proc, &in.fx.result), 0);
  }

  Geometry g_{};
  std::unique_ptr<FdPlane> in1_, in2_;
  Instance inst_[2];
};

// With the windows of the package and no mask-ratio threshold, a run whose
// frames all have marked edges is refined on every frame on both paths, so
// the offload gives the CPU chain's outputs frame for frame, whatever the
// focus does against the hold's threshold.
TEST_F(PublicPair, OffloadGivesTheCpuChainsFramesWhenEveryFrameHasEdges) {
  const Geometry geometries[] = {{64, 48, 16, 12, 8}, {63, 37, 21, 13, 5}, {40, 30, 40, 30, 3}};
  for (const Geometry& g : geometries) {
    const std::string what = std::to_string(g.w1) + "x" + std::to_string(g.h1);
    start(g, 3, 6);
    ASSERT_NE(inst_[0].fx.working.size(), 0u);
    int32_t small_steps = 0, large_steps = 0, prev_focus = -1;
    for (uint32_t f = 0; f < 12; ++f) {
      fill_depth(*in1_, 20 + f);
      fill_depth(*in2_, 20 + f);
      // The box slides along the subject a pixel at a time, then moves to
      // the background ramp, where the median of recent focus depths follows
      // it a few frames later.
      const int32_t bx = static_cast<int32_t>(f < 5 ? g.w1 / 2 - 1 + f % 2 : 1 + f % 2);
      const int32_t by = static_cast<int32_t>(f < 5 ? g.h1 / 2 - 1 : 1);
      const int32_t plays = xelp_host_call_count("xelpPlayPatternGraph");
      for (int e = 0; e < 2; ++e) frame(e, f, bx, by);
      EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), plays + 1) << what << " frame " << f;
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(inst_[0].out1[k]->copy(), inst_[1].out1[k]->copy()) << what << " frame " << f;
        EXPECT_EQ(inst_[0].out2[k]->copy(), inst_[1].out2[k]->copy()) << what << " frame " << f;
      }
      const int32_t focus = inst_[1].fx.result.bokparams.bm_focus;
      if (prev_focus >= 0) (std::abs(focus - prev_focus) < 6 ? small_steps : large_steps) += 1;
      prev_focus = focus;
    }
    // The focus moved both within and beyond the hold's threshold.
    EXPECT_GT(small_steps, 0) << what;
    EXPECT_GT(large_steps, 0) << what;
    TearDown();
  }
}

TEST_F(PublicPair, EdgeFreeFrameStartsTheHoldOnTheOffloadPath) {
  start({64, 48, 16, 12, 8}, 3, 6);
  std::memset(in1_->data(), 100, in1_->bytes());
  std::memset(in2_->data(), 100, in2_->bytes());
  // The first frame runs the job, which finds nothing to refill; the three
  // frames of the hold map the depth maps without a job; then jobs again.
  const int32_t expected_plays[] = {1, 1, 1, 1, 2};
  for (uint32_t f = 0; f < 5; ++f) {
    frame(0, f, 30, 22);
    EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), expected_plays[f]) << "frame " << f;
  }
}

// A failed bind leaves the slot bound to an earlier frame's plane: no job
// may run on it.
TEST_F(PublicPair, FailedOutputBindLeavesTheEarlierFramesPlaneAlone) {
  start({64, 48, 16, 12, 8}, 3, 6);
  fill_depth(*in1_, 5);
  fill_depth(*in2_, 5);
  for (int e = 0; e < 2; ++e) frame(e, 0, 30, 22);
  const std::vector<uint8_t> kept1 = inst_[0].out1[0]->copy(), kept2 = inst_[0].out2[0]->copy();
  // Frame 1's third bind, the F1 output's slot (seven binds a frame).
  xelp_host_fail_calls("xelpSetPatternNodeArg", 7 + 3, 1, -5);
  fill_depth(*in1_, 6);
  fill_depth(*in2_, 6);
  {
    LogCapture log;
    frame(0, 1, 31, 22);
    EXPECT_EQ(log.count("xelpSetPatternNodeArg fail -5\n"), 1u);
  }
  frame(1, 1, 31, 22);
  EXPECT_EQ(xelp_host_call_count("xelpPlayPatternGraph"), 1);
  EXPECT_EQ(inst_[0].out1[0]->copy(), kept1);
  EXPECT_EQ(inst_[0].out2[0]->copy(), kept2);
  EXPECT_EQ(inst_[0].out1[1]->copy(), inst_[1].out1[1]->copy());
  EXPECT_EQ(inst_[0].out2[1]->copy(), inst_[1].out2[1]->copy());
}

}  // namespace
