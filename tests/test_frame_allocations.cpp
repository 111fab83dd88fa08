// A frame allocates no memory once the instance is set up: the camera
// pipeline calls it on its own thread once a frame, where a heap allocation
// may wait on a lock. This program counts every allocation made through the
// global operator new, so it has a file of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "AppQELVO.h"
#include "QELVOCore.h"
#include "ZYNQELVO.h"
#include "frame_fixture.h"
#include "pernox_host.h"
#include "tuning_db.h"

namespace {
std::atomic<size_t> g_allocations{0};
}  // namespace

// The replacements allocate with malloc and free with free; GCC takes the
// free of a pointer operator new returned for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Refined frames at the reference geometry on the CPU chain, a few percent
// of F2 marked, and plain frames with refinement off.
TEST(FrameAllocations, FramesAfterTheFirstAllocateNothing) {
  for (const bool refine : {true, false}) {
    qelvo_test::FrameFixture f(1920, 1080, 480, 270);
    qelvo_test::fill_scene_depth(f.inF1, 1, qelvo_test::DepthScene::kPersonAndLeaves);
    qelvo_test::fill_scene_depth(f.inF2, 1, qelvo_test::DepthScene::kPersonAndLeaves);
    f.tuning[qelvo::TUN_RSV25] = refine ? 64 : 0;
    f.tuning[qelvo::TUN_RSV24] = 0;
    f.bind();
    pernox_property_set("vendor.qelvo.xpu", "0");
    ZYNQELVO* app = ZYNQELVO::CreateInstance();
    QELVOInitInfo init{1920, 1080};
    app->Init(&init);
    pernox_property_clear("vendor.qelvo.xpu");
    QELVOBufferInfo wb = f.working_info(app->GetWorkingBufSize());
    app->SetWorkingBufAddr(&wb);
    ASSERT_EQ(app->Main(&f.proc, &f.result), 0);

    const size_t before = g_allocations.load();
    for (int frame = 1; frame < 4; ++frame) {
      f.proc.frameId = frame;
      ASSERT_EQ(app->Main(&f.proc, &f.result), 0);
    }
    EXPECT_EQ(g_allocations.load() - before, 0u) << (refine ? "refined" : "plain") << " frames";
    if (refine) {
      // The scene must reach the whole chain: marked pixels in F2.
      const uint8_t* mask = reinterpret_cast<const uint8_t*>(static_cast<AppQELVO*>(app)->core->fg_mask_buf);
      EXPECT_GT(std::count(mask, mask + 480 * 270, 1), 1000);
    }
    app->DestroyInstance(app);
  }
}

}  // namespace
