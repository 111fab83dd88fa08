// Whole frames at the reference geometry (F1 1920x1080, F2 480x270, working
// size 1920x1080) with blur-map refinement on and the CPU chain running, next
// to a plain memcpy of the planes a frame reads and writes (both depth maps
// into both outputs). The scene (frame_scene.h) puts a few percent of the F2
// pixels on marked foreground edges. Compare BM_FrameRefined with
// BM_MemcpyPlanes of the same run; BM_FramePassThrough shows the frame with
// refinement off.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "frame_scene.h"

namespace {

using qelvo_bench::kFrameBytes;

void run_frames(benchmark::State& state, bool refine) {
  qelvo_bench::Frame f(refine);
  f.run();  // first frame: tables built
  for (auto _ : state) {
    f.run();
    benchmark::DoNotOptimize(f.out1.data());
    benchmark::ClobberMemory();
  }
  if (refine) state.counters["marked_pct"] = 100.0 * f.marked_share();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

void BM_FrameRefined(benchmark::State& state) { run_frames(state, true); }
void BM_FramePassThrough(benchmark::State& state) { run_frames(state, false); }

void BM_MemcpyPlanes(benchmark::State& state) {
  qelvo_bench::CopyPlanes c;
  for (auto _ : state) {
    c.run();
    benchmark::DoNotOptimize(c.out1.data());
    benchmark::DoNotOptimize(c.out2.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

}  // namespace

BENCHMARK(BM_MemcpyPlanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRefined)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePassThrough)->Unit(benchmark::kMicrosecond);
