// The platform stand-in: property store seeded from the environment, the
// default log sink, property reads into the caller's buffer, trace sections.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QELVOCore.h"
#include "pernox_host.h"

namespace {

// The store reads PERNOX_PROPERTIES once, at its first use; setting it before
// main makes that first use see it whichever test runs first. No test here
// clears the whole store, so the seeded keys stay for the whole program.
const bool kSeeded = [] {
  setenv("PERNOX_PROPERTIES",
         "vendor.qelvo.debugLevel=5;junk;=nokey;seed.empty=;seed.eq=a=b;seed.last=9", 1);
  return true;
}();

// Bytes of the process's heap in use (small chunks and mapped ones). Under a
// sanitizer's allocator this does not see the test's allocations at all.
size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

std::string get(const char* key, bool* present) {
  char buf[128];
  std::memset(buf, 0, sizeof buf);
  *present = utilPropertyGet(key, buf) != 0;
  return buf;
}

TEST(Platform, EnvironmentSeedsTheProperties) {
  ASSERT_TRUE(kSeeded);
  struct Case {
    const char* key;
    bool present;
    const char* value;
  };
  const Case cases[] = {
      {"vendor.qelvo.debugLevel", true, "5"},
      {"junk", false, ""},        // an item without '=' is skipped
      {"", false, ""},            // so is one without a key
      {"seed.empty", true, ""},   // an empty value still names the key
      {"seed.eq", true, "a=b"},   // the value runs from the first '='
      {"seed.last", true, "9"},   // the last item needs no ';'
  };
  for (const Case& c : cases) {
    bool present = false;
    EXPECT_EQ(get(c.key, &present), c.value) << c.key;
    EXPECT_EQ(present, c.present) << c.key;
  }
  QELVOCore core;
  QELVOInitInfo init{4, 4};
  core.xpu = 0;
  core.Init(&init);
  EXPECT_EQ(core.adbParam.debugLevel, 5u);
}

TEST(Platform, PropertyReadStaysInsideTheCallersBuffer) {
  pernox_property_set("test.long", std::string(300, 'x').c_str());
  char buf[200];
  std::memset(buf, 0x5A, sizeof buf);
  EXPECT_NE(utilPropertyGet("test.long", buf), 0);
  EXPECT_EQ(std::strlen(buf), 127u);
  for (size_t i = 128; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x5A) << i;

  // A missing key reports 0 and leaves the buffer as it was.
  pernox_property_clear("test.long");
  std::memset(buf, 0x5A, sizeof buf);
  EXPECT_EQ(utilPropertyGet("test.long", buf), 0);
  for (size_t i = 0; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x5A) << i;
}

TEST(Platform, DefaultSinkWritesOneLinePerCallOnStandardError) {
  const std::string long_text(5000, 'q');
  testing::internal::CaptureStderr();
  utilLOGD(UTIL_MODULE_QELVO, "AppQELVO", "Init width(%d), height(%d)\n", 1920, 1080);
  utilLOGD(UTIL_MODULE_QELVO, "ZYNQELVO", "ZYNQELVO Init \n");
  utilLOGD(UTIL_MODULE_QELVO, "AppQELVO", "%s", "no newline");
  utilLOGD(UTIL_MODULE_QELVO, "AppQELVO", "%s", long_text.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "D/AppQELVO: Init width(1920), height(1080)\n"
            "D/ZYNQELVO: ZYNQELVO Init \n"
            "D/AppQELVO: no newline\n"
            "D/AppQELVO: " + long_text + "\n");
}

TEST(Platform, TraceSectionsNest) {
  pernox_trace_reset();
  utilTraceBegin("QELVO_MAIN");
  utilTraceBegin("QELVO_SET_ARG");
  EXPECT_EQ(pernox_trace_depth(), 2);
  utilTraceEnd();
  utilTraceEnd();
  EXPECT_EQ(pernox_trace_depth(), 0);
  utilTraceEnd();  // an unmatched end does not go below zero
  EXPECT_EQ(pernox_trace_depth(), 0);
  const char* expected[] = {"B:QELVO_MAIN", "B:QELVO_SET_ARG", "E", "E", "E"};
  ASSERT_EQ(pernox_trace_event_count(), 5);
  char ev[32];
  for (int32_t i = 0; i < 5; ++i) {
    ASSERT_EQ(pernox_trace_event(i, ev, sizeof ev), 1);
    EXPECT_STREQ(ev, expected[i]) << i;
  }
  EXPECT_EQ(pernox_trace_event(5, ev, sizeof ev), 0);
  EXPECT_EQ(pernox_trace_event(-1, ev, sizeof ev), 0);
}

// A long run keeps only the last events, counts the ones it dropped and stops
// growing the heap once the ring is full; the depth counts every level even
// when the nesting goes deeper than the ring holds.
TEST(Platform, LongTraceRunsKeepTheLastEventsInABoundedHeap) {
  pernox_trace_reset();
  constexpr int32_t kSections = 150000;  // 300,000 events
  constexpr int32_t kKeep = PERNOX_TRACE_KEEP;
  char name[16];
  size_t heap_full = 0;
  for (int32_t i = 0; i < kSections; ++i) {
    if (i == kKeep) heap_full = heap_in_use();  // the ring filled at kKeep / 2
    std::snprintf(name, sizeof name, "S%06d", i);
    utilTraceBegin(name);
    utilTraceEnd();
  }
  EXPECT_LE(heap_in_use(), heap_full + 4096);
  EXPECT_EQ(pernox_trace_depth(), 0);
  ASSERT_EQ(pernox_trace_event_count(), kKeep);
  EXPECT_EQ(pernox_trace_dropped(), 2u * kSections - kKeep);
  // Oldest kept first: the begin and end of each of the last kKeep / 2 sections.
  char ev[32];
  for (int32_t i = 0; i < kKeep; ++i) {
    ASSERT_EQ(pernox_trace_event(i, ev, sizeof ev), 1) << i;
    std::snprintf(name, sizeof name, "B:S%06d", kSections - kKeep / 2 + i / 2);
    ASSERT_STREQ(ev, i % 2 == 0 ? name : "E") << i;
  }
  EXPECT_EQ(pernox_trace_event(kKeep, ev, sizeof ev), 0);

  const int32_t deep = 3 * kKeep + 1;
  for (int32_t i = 0; i < deep; ++i) utilTraceBegin("D");
  EXPECT_EQ(pernox_trace_depth(), deep);
  for (int32_t i = 0; i < deep; ++i) utilTraceEnd();
  EXPECT_EQ(pernox_trace_depth(), 0);
  utilTraceEnd();
  EXPECT_EQ(pernox_trace_depth(), 0);
  ASSERT_EQ(pernox_trace_event(kKeep - 1, ev, sizeof ev), 1);
  EXPECT_STREQ(ev, "E");

  // A reset empties the ring and its dropped count: events read from the
  // start again.
  pernox_trace_reset();
  EXPECT_EQ(pernox_trace_event_count(), 0);
  EXPECT_EQ(pernox_trace_dropped(), 0u);
  utilTraceBegin("AFTER");
  ASSERT_EQ(pernox_trace_event_count(), 1);
  ASSERT_EQ(pernox_trace_event(0, ev, sizeof ev), 1);
  EXPECT_STREQ(ev, "B:AFTER");
  EXPECT_EQ(pernox_trace_depth(), 1);
  utilTraceEnd();
  pernox_trace_reset();
}

}  // namespace
