// The host stand-in of the vision-processor pattern runtime: packages and
// their argument tables, memories (created and imported), the graph/node/job
// state rules, failure injection, handle accounting, and the refinement
// program's checks of its memories.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelvo_batch.h"
#include "xelp_host.h"
#include "xelp_package.h"
#include "xelp_pattern.h"

namespace {

struct Decl {
  uint32_t id;
  uint64_t size;
};

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> make_package(const std::vector<Decl>& decls, const std::string& names,
                                  uint32_t program = kXelpProgramQelvoRefine, uint32_t body = 0) {
  std::vector<uint8_t> p;
  put32(p, kXelpPackageMagic);
  put32(p, kXelpPackageVersion);
  put32(p, program);
  put32(p, static_cast<uint32_t>(decls.size()));
  put32(p, static_cast<uint32_t>(names.size() + 1));
  put32(p, body);
  for (const Decl& d : decls) {
    put32(p, d.id);
    put32(p, 0);
    put32(p, static_cast<uint32_t>(d.size));
    put32(p, static_cast<uint32_t>(d.size >> 32));
  }
  p.insert(p.end(), names.begin(), names.end());
  p.push_back(0);
  p.insert(p.end(), body, 0xa5);
  return p;
}

// Bytes of the process's heap in use (small chunks and mapped ones). Under a
// sanitizer's allocator this does not see the test's allocations at all.
size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

std::vector<std::string> journal() {
  std::vector<std::string> out;
  char buf[512];
  for (int32_t i = 0; xelp_host_journal_entry(i, buf, sizeof buf) != 0; ++i) out.push_back(buf);
  return out;
}

class XelpRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    xelp_host_reset();
    for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) live_before_[k] = xelp_host_live_handles(static_cast<XelpHostKind>(k));
    player_ = xelpCreatePlayer("test");
    ASSERT_NE(player_, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(xelpDestroyPlayer(player_), XELP_OK);
    for (int k = 0; k < XELP_HOST_KIND_COUNT; ++k) {
      EXPECT_EQ(xelp_host_live_handles(static_cast<XelpHostKind>(k)), live_before_[k]) << "kind " << k;
    }
    xelp_host_reset();
  }
  int32_t live(XelpHostKind k) const { return xelp_host_live_handles(k) - live_before_[k]; }

  XelpPlayer player_ = nullptr;
  int32_t live_before_[XELP_HOST_KIND_COUNT] = {};
};

TEST_F(XelpRuntime, ProductPackageAnswersItsArgumentTable) {
  // 195 bytes of header and argument table, then the program body.
  EXPECT_EQ(qelvoBatch_len, 19420u);
  uint32_t body = 0;
  std::memcpy(&body, qelvoBatch + 20, 4);
  EXPECT_EQ(body, 19420u - 195u);
  XelpPattern pat = xelpCreatePattern(player_, qelvoBatch, qelvoBatch_len, "qelvoBatch");
  ASSERT_NE(pat, nullptr);

  uint64_t count = 0;
  ASSERT_EQ(xelpGetPatternArgInfo(pat, XELP_ARG_INFO_COUNT, &count, 8), XELP_OK);
  EXPECT_EQ(count, 7u);
  uint64_t bytes[3] = {};
  ASSERT_EQ(xelpGetPatternArgInfoSize(pat, XELP_ARG_INFO_IDS, &bytes[0]), XELP_OK);
  ASSERT_EQ(xelpGetPatternArgInfoSize(pat, XELP_ARG_INFO_SIZES, &bytes[1]), XELP_OK);
  ASSERT_EQ(xelpGetPatternArgInfoSize(pat, XELP_ARG_INFO_NAMES, &bytes[2]), XELP_OK);
  EXPECT_EQ(bytes[0], 28u);
  EXPECT_EQ(bytes[1], 56u);
  EXPECT_EQ(bytes[2], 59u);

  uint32_t ids[7];
  uint64_t sizes[7];
  char names[59];
  ASSERT_EQ(xelpGetPatternArgInfo(pat, XELP_ARG_INFO_IDS, ids, sizeof ids), XELP_OK);
  ASSERT_EQ(xelpGetPatternArgInfo(pat, XELP_ARG_INFO_SIZES, sizes, sizeof sizes), XELP_OK);
  ASSERT_EQ(xelpGetPatternArgInfo(pat, XELP_ARG_INFO_NAMES, names, sizeof names), XELP_OK);
  const uint32_t want_ids[7] = {1, 2, 3, 4, 5, 6, 7};
  const uint64_t want_sizes[7] = {0, 0, 0, 0, 256, 72, 4};
  EXPECT_EQ(std::memcmp(ids, want_ids, sizeof ids), 0);
  EXPECT_EQ(std::memcmp(sizes, want_sizes, sizeof sizes), 0);
  EXPECT_STREQ(names, "inDepthF1;inDepthF2;outF1;outF2;wrkBuf;argBuf;inpaintCount");

  // Unknown kinds, short buffers and a missing answer slot are refused.
  uint64_t small = 0;
  EXPECT_EQ(xelpGetPatternArgInfo(pat, 3, &small, 8), XELP_ERR_BAD_ARG);
  EXPECT_EQ(xelpGetPatternArgInfo(pat, XELP_ARG_INFO_IDS, ids, 27), XELP_ERR_BAD_ARG);
  EXPECT_EQ(xelpGetPatternArgInfo(pat, XELP_ARG_INFO_NAMES, nullptr, 59), XELP_ERR_BAD_ARG);
  EXPECT_EQ(xelpGetPatternArgInfoSize(pat, 5, &small), XELP_ERR_BAD_ARG);
  EXPECT_EQ(xelpGetPatternArgInfoSize(pat, XELP_ARG_INFO_IDS, nullptr), XELP_ERR_BAD_ARG);
  EXPECT_EQ(xelpDestroyPattern(pat), XELP_OK);
}

TEST_F(XelpRuntime, MalformedPackagesAreRefused) {
  const std::vector<Decl> decls = {{1, 0}, {2, 4}};
  const std::vector<uint8_t> good = make_package(decls, "a;b");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto with = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  cases.push_back({"magic", with(0, 0)});
  cases.push_back({"version", with(4, 9)});
  cases.push_back({"program", make_package(decls, "a;b", 77)});
  cases.push_back({"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  cases.push_back({"one byte long", longer});
  cases.push_back({"names without NUL", with(good.size() - 1, 'x')});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
  cases.push_back({"too many arguments", make_package(std::vector<Decl>(65, Decl{1, 0}), "")});
  const std::vector<uint8_t> bodied = make_package(decls, "a;b", kXelpProgramQelvoRefine, 40);
  cases.push_back({"body one byte short", std::vector<uint8_t>(bodied.begin(), bodied.end() - 1)});
  std::vector<uint8_t> undeclared = bodied;
  undeclared[20] = 0;
  cases.push_back({"body not declared", undeclared});
  for (const Case& c : cases) {
    EXPECT_EQ(xelpCreatePattern(player_, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), "p"), nullptr)
        << c.name;
  }
  EXPECT_EQ(xelpCreatePattern(player_, nullptr, 10, "p"), nullptr);
  XelpPattern ok = xelpCreatePattern(player_, good.data(), static_cast<uint32_t>(good.size()), "p");
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(xelpDestroyPattern(ok), XELP_OK);
  // A body is skipped: the argument table is the same.
  ok = xelpCreatePattern(player_, bodied.data(), static_cast<uint32_t>(bodied.size()), "p");
  ASSERT_NE(ok, nullptr);
  uint64_t names_bytes = 0;
  EXPECT_EQ(xelpGetPatternArgInfoSize(ok, XELP_ARG_INFO_NAMES, &names_bytes), XELP_OK);
  EXPECT_EQ(names_bytes, 4u);
  EXPECT_EQ(xelpDestroyPattern(ok), XELP_OK);
  EXPECT_EQ(live(XELP_HOST_PATTERN), 0);
}

TEST_F(XelpRuntime, CreatedMemoriesAreZeroedStableHostAllocations) {
  XelpMem m = xelpCreateMem(player_, 100, "m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(xelp_host_mem_size(m), 100u);
  uint8_t* va = static_cast<uint8_t*>(xelpMapMem(m));
  ASSERT_NE(va, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(va[i], 0);
  va[99] = 7;
  EXPECT_EQ(xelpMapMem(m), va);
  EXPECT_EQ(xelpFlushMem(m), XELP_OK);
  EXPECT_EQ(xelpInvalidateMem(m), XELP_OK);
  EXPECT_EQ(xelpUnmapMem(m), XELP_OK);
  EXPECT_EQ(xelpUnmapMem(m), XELP_ERR_STATE);  // not mapped any more
  EXPECT_EQ(xelpUnimportMem(m), XELP_ERR_BAD_HANDLE);  // created, not imported
  EXPECT_EQ(xelpDestroyMem(m), XELP_OK);
  EXPECT_EQ(xelpCreateMem(player_, 0, "empty"), nullptr);
  EXPECT_EQ(xelpCreateMem(nullptr, 4, "orphan"), nullptr);
  EXPECT_EQ(live(XELP_HOST_MEM), 0);
}

TEST_F(XelpRuntime, ImportMapsTheDescriptorAndRefusesMoreThanItsFileHolds) {
  const int fd = memfd_create("plane", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  uint8_t* own = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(own, MAP_FAILED);

  EXPECT_EQ(xelpImportMem(player_, fd, 4097, "big"), nullptr);
  EXPECT_EQ(xelpImportMem(player_, fd, 0, "empty"), nullptr);
  EXPECT_EQ(xelpImportMem(player_, -1, 16, "bad fd"), nullptr);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  EXPECT_EQ(xelpImportMem(player_, pipefd[0], 16, "pipe"), nullptr);
  close(pipefd[0]);
  close(pipefd[1]);

  XelpMem m = xelpImportMem(player_, fd, 1000, "part");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(xelp_host_mem_size(m), 1000u);
  EXPECT_EQ(live(XELP_HOST_IMPORTED), 1);
  uint8_t* va = static_cast<uint8_t*>(xelpMapMem(m));
  ASSERT_NE(va, nullptr);
  va[999] = 0x5c;  // the caller's buffer sees the runtime's writes
  EXPECT_EQ(own[999], 0x5c);
  own[3] = 0x11;
  EXPECT_EQ(va[3], 0x11);
  EXPECT_EQ(xelpDestroyMem(m), XELP_ERR_BAD_HANDLE);  // imported memories are unimported
  EXPECT_EQ(xelpUnimportMem(m), XELP_OK);
  EXPECT_EQ(live(XELP_HOST_IMPORTED), 0);
  munmap(own, 4096);
  close(fd);
}

TEST_F(XelpRuntime, ReleasedAndNullHandlesFailWithoutTouchingAnything) {
  XelpMem m = xelpCreateMem(player_, 8, "m");
  ASSERT_EQ(xelpDestroyMem(m), XELP_OK);
  const int32_t stale = xelp_host_stale_handle_calls();
  EXPECT_EQ(xelpDestroyMem(m), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelpMapMem(m), nullptr);
  EXPECT_EQ(xelp_host_stale_handle_calls(), stale + 2);
  // A handle of another kind is no memory either.
  EXPECT_EQ(xelpDestroyMem(reinterpret_cast<XelpMem>(player_)), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelp_host_stale_handle_calls(), stale + 3);
  // Null handles are refused and are not counted as stale.
  EXPECT_EQ(xelpDestroyPatternNode(nullptr), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelpDestroyPatternGraph(nullptr), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelpDestroyPattern(nullptr), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelpDestroyPlayer(nullptr), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelpWaitPatternJob(nullptr), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelpUnmapMem(nullptr), XELP_ERR_BAD_HANDLE);
  EXPECT_EQ(xelp_host_stale_handle_calls(), stale + 3);
}

TEST_F(XelpRuntime, InjectedFailuresHitExactlyThePlannedCalls) {
  EXPECT_EQ(xelp_host_fail_calls("xelpCreateMem", 2, 1, -7), 0);
  EXPECT_EQ(xelp_host_fail_calls("xelpFlushMem", 1, 0, 0), 0);
  EXPECT_EQ(xelp_host_fail_calls("xelpNoSuchCall", 1, 1, 0), -1);
  XelpMem a = xelpCreateMem(player_, 4, "a");
  XelpMem b = xelpCreateMem(player_, 4, "b");
  XelpMem c = xelpCreateMem(player_, 4, "c");
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(xelp_host_call_count("xelpCreateMem"), 3);
  // count 0: every call from the first on, with the default status.
  EXPECT_EQ(xelpFlushMem(a), XELP_HOST_INJECTED_STATUS);
  EXPECT_EQ(xelpFlushMem(c), XELP_HOST_INJECTED_STATUS);
  // A failed call does nothing: the memory is still there to destroy.
  EXPECT_EQ(xelp_host_fail_calls("xelpDestroyMem", 1, 1, -3), 0);
  EXPECT_EQ(xelpDestroyMem(a), -3);
  EXPECT_EQ(live(XELP_HOST_MEM), 2);
  EXPECT_EQ(xelpDestroyMem(a), XELP_OK);
  EXPECT_EQ(xelpDestroyMem(c), XELP_OK);

  const std::vector<std::string> j = journal();
  ASSERT_GE(j.size(), 3u);
  EXPECT_EQ(j[1], "xelpCreateMem player=h" + std::to_string(reinterpret_cast<uintptr_t>(player_)) +
                      " size=4 name=a -> h" + std::to_string(reinterpret_cast<uintptr_t>(a)));
  EXPECT_NE(j[2].find("name=b -> null"), std::string::npos);

  xelp_host_reset();
  EXPECT_EQ(xelp_host_call_count("xelpCreateMem"), 0);
  EXPECT_EQ(xelp_host_journal_count(), 0);
  // Every call of the interface can be named; a reset clears all counters
  // and plans.
  ASSERT_EQ(xelp_host_function_count(), 25);
  for (int32_t i = 0; i < xelp_host_function_count(); ++i) {
    EXPECT_EQ(xelp_host_call_count(xelp_host_function_name(i)), 0) << xelp_host_function_name(i);
  }
  EXPECT_EQ(xelp_host_function_name(25), nullptr);
  XelpMem d = xelpCreateMem(player_, 4, "d");
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(xelpFlushMem(d), XELP_OK);
  EXPECT_EQ(xelpDestroyMem(d), XELP_OK);
}

// A long run keeps only the last calls in the journal and counts the ones it
// dropped, forgets the failure plans whose calls have gone by, and stops
// growing the heap once the journal is full.
TEST_F(XelpRuntime, LongRunsKeepTheLastCallsInABoundedHeap) {
  XelpMem m = xelpCreateMem(player_, 4, "m");
  ASSERT_NE(m, nullptr);
  const std::string flush = "xelpFlushMem mem=h" + std::to_string(reinterpret_cast<uintptr_t>(m)) + " -> ";
  constexpr uint32_t kCalls = 300000;
  constexpr uint32_t kKeep = XELP_HOST_JOURNAL_KEEP;
  size_t heap_full = 0;
  for (uint32_t n = 1; n <= kCalls; ++n) {
    if (n == 2 * kKeep) heap_full = heap_in_use();
    // Every 100th call is planned to fail, just before it is made.
    if (n % 100 == 0) {
      ASSERT_EQ(xelp_host_fail_calls("xelpFlushMem", n, 1, -5), 0);
    }
    ASSERT_EQ(xelpFlushMem(m), n % 100 == 0 ? -5 : XELP_OK) << n;
  }
  EXPECT_LE(heap_in_use(), heap_full + 4096);
  EXPECT_EQ(xelp_host_call_count("xelpFlushMem"), static_cast<int32_t>(kCalls));
  ASSERT_EQ(xelp_host_journal_count(), static_cast<int32_t>(kKeep));
  // The player and the memory were made before the loop.
  EXPECT_EQ(xelp_host_journal_dropped(), kCalls + 2 - kKeep);
  const std::vector<std::string> j = journal();
  ASSERT_EQ(j.size(), kKeep);
  for (uint32_t i = 0; i < kKeep; ++i) {
    const uint32_t n = kCalls - kKeep + 1 + i;
    ASSERT_EQ(j[i], flush + (n % 100 == 0 ? "-5" : "0")) << i;
  }
  EXPECT_EQ(j.back(), flush + "-5");
  EXPECT_EQ(xelpDestroyMem(m), XELP_OK);
  EXPECT_EQ(journal().back(), "xelpDestroyMem mem=h" + std::to_string(reinterpret_cast<uintptr_t>(m)) + " -> 0");

  // A reset empties the journal and its dropped count: entries read from the
  // start again.
  xelp_host_reset();
  EXPECT_EQ(xelp_host_journal_count(), 0);
  EXPECT_EQ(xelp_host_journal_dropped(), 0u);
  XelpMem d = xelpCreateMem(player_, 4, "d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(journal(), std::vector<std::string>{"xelpCreateMem player=h" +
                                                std::to_string(reinterpret_cast<uintptr_t>(player_)) +
                                                " size=4 name=d -> h" + std::to_string(reinterpret_cast<uintptr_t>(d))});
  EXPECT_EQ(xelpDestroyMem(d), XELP_OK);
}

// The runtime's calls carry the symbol version of the device's runtime, so
// the library binds to them as it does there; the host controls do not.
TEST(XelpSymbols, CallsCarryThePatternRuntimeVersion) {
  for (int32_t i = 0; i < xelp_host_function_count(); ++i) {
    const char* name = xelp_host_function_name(i);
    void* versioned = dlvsym(RTLD_DEFAULT, name, "XELP_PATTERN");
    EXPECT_NE(versioned, nullptr) << name;
    EXPECT_EQ(versioned, dlsym(RTLD_DEFAULT, name)) << name;
  }
  EXPECT_EQ(dlvsym(RTLD_DEFAULT, "xelp_host_reset", "XELP_PATTERN"), nullptr);
  EXPECT_NE(dlvsym(RTLD_DEFAULT, "xelp_host_reset", "XELP_HOST"), nullptr);
}

// A node running the product package over memories of the test's own.
class XelpJobTest : public XelpRuntime {
 protected:
  static constexpr uint32_t W1 = 8, H1 = 4, W2 = 4, H2 = 2;

  void SetUp() override {
    XelpRuntime::SetUp();
    pattern_ = xelpCreatePattern(player_, qelvoBatch, qelvoBatch_len, "qelvoBatch");
    graph_ = xelpCreatePatternGraph(player_, "g");
    ASSERT_EQ(xelpAddPattern(graph_, pattern_, 0, nullptr, &node_, "n"), XELP_OK);
    ASSERT_EQ(xelpBuildPatternGraph(graph_), XELP_OK);
    const uint32_t sizes[7] = {W1 * H1, W2 * H2, W1 * H1, W2 * H2, 256 + 6 * (W1 + H1), 72, 4};
    for (int i = 0; i < 7; ++i) {
      mem_[i] = xelpCreateMem(player_, sizes[i], "m");
      va_[i] = static_cast<uint8_t*>(xelpMapMem(mem_[i]));
    }
    uint32_t args[18] = {W1, H1, W2, H2, W1, W2, W1, W2, 100, 0, 10, 32, 32, 255, 255, 0, 0, 64};
    std::memcpy(va_[5], args, sizeof args);
    std::memset(va_[2], 0xee, W1 * H1);
    std::memset(va_[3], 0xee, W2 * H2);
    std::memset(va_[6], 0xee, 4);
  }
  void TearDown() override {
    for (XelpMem m : mem_) {
      xelpUnmapMem(m);
      EXPECT_EQ(xelpDestroyMem(m), XELP_OK);
    }
    EXPECT_EQ(xelpDestroyPatternNode(node_), XELP_OK);
    EXPECT_EQ(xelpDestroyPatternGraph(graph_), XELP_OK);
    EXPECT_EQ(xelpDestroyPattern(pattern_), XELP_OK);
    XelpRuntime::TearDown();
  }
  XelpStatus bind_all() {
    const uint64_t sizes[7] = {0, 0, 0, 0, 256, 72, 4};
    for (uint32_t i = 0; i < 7; ++i) {
      const XelpStatus s = xelpSetPatternNodeArg(node_, i + 1, mem_[i], sizes[i]);
      if (s != XELP_OK) return s;
    }
    return xelpUpdatePatternNode(node_);
  }
  // Plays and waits; returns the job's status.
  XelpStatus run() {
    XelpJob job = nullptr;
    const XelpStatus played = xelpPlayPatternGraph(player_, graph_, nullptr, &job);
    if (played != XELP_OK) return played;
    const XelpStatus status = xelpWaitPatternJob(job);
    EXPECT_EQ(xelpWaitPatternJob(job), status);  // waiting again gives the same status
    EXPECT_EQ(xelpDestroyPatternJob(job), XELP_OK);
    EXPECT_EQ(xelpWaitPatternJob(job), XELP_ERR_BAD_HANDLE);
    return status;
  }
  bool outputs_untouched() const {
    for (uint32_t i = 0; i < W1 * H1; ++i) {
      if (va_[2][i] != 0xee) return false;
    }
    for (uint32_t i = 0; i < W2 * H2; ++i) {
      if (va_[3][i] != 0xee) return false;
    }
    return va_[6][0] == 0xee;
  }

  XelpPattern pattern_ = nullptr;
  XelpGraph graph_ = nullptr;
  XelpNode node_ = nullptr;
  XelpMem mem_[7] = {};
  uint8_t* va_[7] = {};
};

TEST_F(XelpJobTest, NodeMustBeBoundAndUpdatedBeforeItPlays) {
  XelpJob job = nullptr;
  EXPECT_EQ(xelpPlayPatternGraph(player_, graph_, nullptr, &job), XELP_ERR_STATE);
  EXPECT_EQ(xelpUpdatePatternNode(node_), XELP_ERR_STATE);  // nothing bound yet
  EXPECT_EQ(xelpSetPatternNodeArg(node_, 99, mem_[0], 0), XELP_ERR_BAD_ARG);  // unknown id
  EXPECT_EQ(xelpSetPatternNodeArg(node_, 6, mem_[5], 71), XELP_ERR_BAD_ARG);  // not the declared size
  EXPECT_EQ(xelpSetPatternNodeArg(node_, 7, mem_[6], 4), XELP_OK);
  EXPECT_EQ(xelpSetPatternNodeArg(node_, 6, mem_[6], 72), XELP_ERR_BAD_ARG);  // memory smaller than the size
  ASSERT_EQ(bind_all(), XELP_OK);
  EXPECT_EQ(xelpPlayPatternGraph(player_, graph_, &job, &job), XELP_ERR_BAD_ARG);  // options are not known
  EXPECT_EQ(xelpPlayPatternGraph(player_, graph_, nullptr, nullptr), XELP_ERR_BAD_ARG);
  // A change of binding needs another update.
  EXPECT_EQ(xelpSetPatternNodeArg(node_, 1, mem_[0], 0), XELP_OK);
  EXPECT_EQ(xelpPlayPatternGraph(player_, graph_, nullptr, &job), XELP_ERR_STATE);
  EXPECT_EQ(xelpUpdatePatternNode(node_), XELP_OK);
  EXPECT_EQ(run(), XELP_OK);
  EXPECT_EQ(live(XELP_HOST_JOB), 0);
  // A graph takes no nodes once built, and is built once.
  XelpNode extra = nullptr;
  EXPECT_EQ(xelpAddPattern(graph_, pattern_, 0, nullptr, &extra, "x"), XELP_ERR_STATE);
  EXPECT_EQ(xelpBuildPatternGraph(graph_), XELP_ERR_STATE);
  EXPECT_EQ(xelpSetPatternNodeOption(node_, 0, 13), XELP_OK);
  EXPECT_EQ(xelp_host_node_option(node_, 0), 13);
  EXPECT_EQ(xelp_host_node_option(node_, 1), -1);
}

TEST_F(XelpJobTest, JobFailsRatherThanReachOutsideAMemory) {
  ASSERT_EQ(bind_all(), XELP_OK);
  struct Case {
    const char* name;
    int word;  // argument word to change
    uint32_t value;
  };
  const Case cases[] = {
      {"F1 taller than its planes", 1, H1 + 1},
      {"F2 wider than its planes", 2, W2 + 1},
      {"input F1 stride past the plane", 4, W1 + 1},
      {"output F2 stride past the plane", 7, W2 + 1},
      {"stride below the width", 5, W2 - 1},
      {"stride beyond 31 bits", 6, 0x80000000u},
  };
  for (const Case& c : cases) {
    uint32_t saved;
    std::memcpy(&saved, va_[5] + 4 * c.word, 4);
    std::memcpy(va_[5] + 4 * c.word, &c.value, 4);
    EXPECT_EQ(run(), XELP_ERR_OUT_OF_RANGE) << c.name;
    EXPECT_TRUE(outputs_untouched()) << c.name;
    std::memcpy(va_[5] + 4 * c.word, &saved, 4);
  }
  // Working tables shorter than the F1 size needs.
  XelpMem short_wrk = xelpCreateMem(player_, 256 + 6 * (W1 + H1) - 1, "short");
  ASSERT_EQ(xelpSetPatternNodeArg(node_, 5, short_wrk, 256), XELP_OK);
  ASSERT_EQ(xelpUpdatePatternNode(node_), XELP_OK);
  EXPECT_EQ(run(), XELP_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(outputs_untouched());
  ASSERT_EQ(bind_all(), XELP_OK);
  EXPECT_EQ(xelpDestroyMem(short_wrk), XELP_OK);
  // An index table entry past the F2 map.
  const uint16_t bad = W2;
  std::memcpy(va_[4] + 256 + 4 * (W1 + H1), &bad, 2);
  EXPECT_EQ(run(), XELP_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(outputs_untouched());
  const uint16_t zero = 0;
  std::memcpy(va_[4] + 256 + 4 * (W1 + H1), &zero, 2);
  // With every table entry 0 and a flat scene the job runs and writes its
  // outputs, and its result word says the inpainting found nothing to refill.
  EXPECT_EQ(run(), XELP_OK);
  EXPECT_FALSE(outputs_untouched());
  uint32_t word;
  std::memcpy(&word, va_[6], 4);
  EXPECT_NE(word, 0u);
}

TEST_F(XelpJobTest, ReleasedMemoryUnderABoundArgumentStopsThePlay) {
  ASSERT_EQ(bind_all(), XELP_OK);
  XelpMem spare = xelpCreateMem(player_, 4, "spare");
  ASSERT_EQ(xelpSetPatternNodeArg(node_, 7, spare, 4), XELP_OK);
  ASSERT_EQ(xelpUpdatePatternNode(node_), XELP_OK);
  ASSERT_EQ(xelpDestroyMem(spare), XELP_OK);
  XelpJob job = nullptr;
  EXPECT_EQ(xelpPlayPatternGraph(player_, graph_, nullptr, &job), XELP_ERR_STATE);
  EXPECT_EQ(xelpUpdatePatternNode(node_), XELP_ERR_STATE);
}

}  // namespace
