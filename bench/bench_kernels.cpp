// Throughput of the blur-map kernels at the reference geometry (F1 1920 x
// 1080, F2 480 x 270), each next to a plain memcpy of the same planes in the
// same run. Every benchmark reports the bytes of its plane(s) per second, so
// the ratio to the matching memcpy line is read off directly.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "QELVOCore.h"
#include "kernels.h"
#include "qelvo_kernels_api.h"
#include "scene_kit.h"
#include "simd.h"

namespace {

namespace k = qelvo::kernels;

// F1 is four times F2 in each direction, 2,073,600 bytes against 129,600, so the up-resizers write
// 16 destination pixels for every source pixel.
constexpr int kW1 = 1920, kH1 = 1080, kW2 = 480, kH2 = 270;

// The kit's depth scene of the frame benchmarks: far ground, a person at
// mid depth and near leaves with soft edges. With the focus on the person
// the marked edge is a few percent of the map.
std::vector<uint8_t> scene(int w, int h) {
  std::vector<uint8_t> m(static_cast<size_t>(w) * h);
  qelvo_test::fill_depth_scene(qelvo_test::DepthScene::kPersonAndLeaves, m.data(), static_cast<uint32_t>(w),
                               static_cast<uint32_t>(h), static_cast<uint32_t>(w));
  return m;
}

// The memset leaves every field not set below at zero, bm_single_side among them. Both gains fit
// in a byte, which BM_BlurMapRecordWideFields changes on purpose.
QELVOCore::bok_csr record() {
  QELVOCore::bok_csr r;
  std::memset(&r, 0, sizeof r);
  r.bm_focus = 120;
  r.bm_gain_bg = 48;
  r.bm_gain_fg = 40;
  r.bm_clear_range = 15;
  r.bm_max_blur_bg = 200;
  r.bm_max_blur_fg = 180;
  return r;
}

// The initialiser is positional, so this order has to follow the member order of BlurMapFields.
k::BlurMapFields fields(const QELVOCore::bok_csr& r) {
  return k::BlurMapFields{r.bm_focus,       r.bm_single_side, r.bm_gain_bg,   r.bm_gain_fg,
                          r.bm_clear_range, r.bm_max_blur_bg, r.bm_max_blur_fg};
}

// Call it after the timing loop, when iterations() holds the final count. The product is formed in
// 64 bits because at the F1 size 1036 iterations already exceed the 32-bit signed range.
void set_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// ---- baseline ----

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * state.range(1);
  std::vector<uint8_t> src = scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  set_bytes(state, n);
}
BENCHMARK(BM_Memcpy)->Args({kW1, kH1})->Args({kW2, kH2});

// ---- depth-to-blur mapping ----

// The blur-mapping benchmarks take the widest SIMD level they may use as
// their last argument (the levels of k::SimdLevel), so that the AVX2 forms are
// measured also on a machine that has AVX-512.
bool blur_map_level(benchmark::State& state, int arg) {
  const auto level = static_cast<k::SimdLevel>(state.range(arg));
  if (!k::simd_level_supported(level)) {
    state.SkipWithError("SIMD level not supported here");
    return false;
  }
  k::set_simd_level_limit(level);
  return true;
}

constexpr int kAvx2 = static_cast<int>(k::SimdLevel::kAvx2), kAvx512 = static_cast<int>(k::SimdLevel::kAvx512);

void BM_BlurMapRecord(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  if (!blur_map_level(state, 2)) return;
  const auto src = scene(w, h);
  std::vector<uint8_t> dst(src.size());
  const auto f = fields(record());
  for (auto _ : state) {
    k::blur_map_plane(src.data(), dst.data(), w, h, w, w, f);
    benchmark::ClobberMemory();
  }
  k::set_simd_level_limit(k::SimdLevel::kAvx512);
  set_bytes(state, src.size());
}
BENCHMARK(BM_BlurMapRecord)
    ->ArgNames({"w", "h", "level"})
    ->Args({kW1, kH1, kAvx512})
    ->Args({kW2, kH2, kAvx512})
    ->Args({kW1, kH1, kAvx2})
    ->Args({kW2, kH2, kAvx2});

void BM_BlurMapRecordCaps(benchmark::State& state) {
  // Caps that both bind, each at its own value: the per-pixel cap.
  const int w = kW1, h = kH1;
  if (!blur_map_level(state, 0)) return;
  const auto src = scene(w, h);
  std::vector<uint8_t> dst(src.size());
  auto f = fields(record());
  f.max_blur_bg = 100;
  f.max_blur_fg = 60;
  for (auto _ : state) {
    k::blur_map_plane(src.data(), dst.data(), w, h, w, w, f);
    benchmark::ClobberMemory();
  }
  k::set_simd_level_limit(k::SimdLevel::kAvx512);
  set_bytes(state, src.size());
}
BENCHMARK(BM_BlurMapRecordCaps)->ArgName("level")->Arg(kAvx512)->Arg(kAvx2);

void BM_BlurMapRecordWideFields(benchmark::State& state) {
  // Gains above 255: the table form of the same mapping.
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  if (!blur_map_level(state, 2)) return;
  const auto src = scene(w, h);
  std::vector<uint8_t> dst(src.size());
  auto f = fields(record());
  f.gain_bg = 400;
  for (auto _ : state) {
    k::blur_map_plane(src.data(), dst.data(), w, h, w, w, f);
    benchmark::ClobberMemory();
  }
  k::set_simd_level_limit(k::SimdLevel::kAvx512);
  set_bytes(state, src.size());
}
BENCHMARK(BM_BlurMapRecordWideFields)->ArgNames({"w", "h", "level"})->Args({kW1, kH1, kAvx512})->Args({kW1, kH1, kAvx2});

void BM_BlurMapDescriptor(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto src = scene(w, h);
  std::vector<uint8_t> dst(src.size());
  // From the second value on, these repeat the settings of record(): focus 120, single side 0,
  // gains 48 and 40, clear range 15, limits 200 and 180.
  const BOKParams p{1, 120, 0, 48, 40, 15, 200, 180, BOKZoomRatio{1, 1, 1, 1}};
  for (auto _ : state) {
    // The plane goes in as one run of bytes without width or stride, which fits because scene()
    // packs its rows without padding.
    k::blur_map_run(src.data(), dst.data(), static_cast<uint32_t>(src.size()), p, 120.0);
    benchmark::ClobberMemory();
  }
  set_bytes(state, src.size());
}
BENCHMARK(BM_BlurMapDescriptor)->Args({kW1, kH1});

void BM_BlurMapFourPlane(benchmark::State& state) {
  // Both maps through the kept table; bytes are F1 + F2.
  auto in1 = scene(kW1, kH1), in2 = scene(kW2, kH2);
  std::vector<uint8_t> out1(in1.size()), out2(in2.size());
  std::vector<uint32_t> tuning(310, 0);
  tuning[22] = tuning[24] = 255;
  tuning[30] = 255, tuning[31] = 64, tuning[32] = 255, tuning[33] = 64;
  tuning[26] = 255, tuning[27] = 32, tuning[28] = 255, tuning[29] = 32;
  tuning[34] = 255, tuning[35] = 10, tuning[36] = 255, tuning[37] = 10;
  // The engine is driven through its public members, without Init. It keeps a bare pointer to the
  // tuning words, so the vector is declared first and outlives it.
  QELVOCore core;
  core.tuningDB = tuning.data();
  core.dof = 40;
  core.focus = core.focus_pre = 120.0;
  core.adbParam.word[73] = core.adbParam.word[74] = 1;
  // The descriptor borrows the vector's storage, so the vector must not be resized while the
  // descriptor is in use.
  auto desc = [](std::vector<uint8_t>& v, int w, int h) {
    QELVOBufferInfo b;
    std::memset(&b, 0, sizeof b);
    b.width = w, b.height = h, b.stride = w, b.size = static_cast<uint32_t>(v.size()), b.va = v.data();
    return b;
  };
  QELVOBufferInfo i1 = desc(in1, kW1, kH1), i2 = desc(in2, kW2, kH2), o1 = desc(out1, kW1, kH1),
                  o2 = desc(out2, kW2, kH2);
  for (auto _ : state) {
    core.blur_mapping(i1, i2, o1, o2);
    benchmark::ClobberMemory();
  }
  set_bytes(state, in1.size() + in2.size());
}
BENCHMARK(BM_BlurMapFourPlane);

// ---- edge marking and inpainting ----

struct EdgeScene {
  int w, h;
  // The declaration order matters: blur and mask take their size from depth, which must be
  // constructed before them.
  std::vector<uint8_t> depth, blur, mask;
  int32_t marked;
  EdgeScene(int w_, int h_) : w(w_), h(h_), depth(scene(w_, h_)), blur(depth.size()), mask(depth.size()) {
    k::blur_map_plane(depth.data(), blur.data(), w, h, w, w, fields(record()));
    // Focus 120 and range 15 match record(). The focus lies between the background (below 80) and
    // the subject (200 and up), so the soft outline is where the depth crosses it.
    marked = k::mark_edges(depth.data(), w, mask.data(), w, h, 120, 5, 15, 0.5f);
  }
};

// The kernels at one SIMD level: the last argument of these benchmarks
// (0 baseline, 1 NEON, 2 AVX2, 3 AVX-512); a level this machine lacks is
// skipped.
bool limit_level(benchmark::State& state, int arg, std::optional<k::ScopedSimdLimit>& limit) {
  const auto level = static_cast<k::SimdLevel>(state.range(arg));
  if (!k::simd_level_supported(level)) {
    state.SkipWithError("level not supported here");
    return false;
  }
  limit.emplace(level);
  return true;
}

void BM_MarkEdges(benchmark::State& state) {
  std::optional<k::ScopedSimdLimit> limit;
  if (!limit_level(state, 2, limit)) return;
  EdgeScene s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(k::mark_edges(s.depth.data(), s.w, s.mask.data(), s.w, s.h, 120, 5, 15, 0.5f));
    benchmark::ClobberMemory();
  }
  state.counters["marked_pct"] = 100.0 * s.marked / static_cast<double>(s.depth.size());
  set_bytes(state, s.depth.size());
}
BENCHMARK(BM_MarkEdges)
    ->ArgNames({"w", "h", "level"})
    ->Args({kW2, kH2, 0})
    ->Args({kW2, kH2, 2})
    ->Args({kW2, kH2, 3})
    ->Args({kW1, kH1, 2})
    ->Args({kW1, kH1, 3});

void BM_MarkEdgesMinmax(benchmark::State& state) {
  EdgeScene s(kW2, kH2);
  for (auto _ : state) {
    k::mark_edges_minmax(s.depth.data(), s.mask.data(), s.w, s.h, 120, 5, 15, 60);
    benchmark::ClobberMemory();
  }
  set_bytes(state, s.depth.size());
}
BENCHMARK(BM_MarkEdgesMinmax);

// The refill at the frame's window (7 x 7) and range table, with the scene's
// edge mask (full_mask 0), no marks (-1) or every pixel marked (1): the cost
// above the copy follows the marked area.
void BM_JointBilateral(benchmark::State& state) {
  std::optional<k::ScopedSimdLimit> limit;
  if (!limit_level(state, 1, limit)) return;
  EdgeScene s(kW2, kH2);
  if (state.range(0) != 0) std::fill(s.mask.begin(), s.mask.end(), state.range(0) > 0 ? 1 : 0);
  const size_t marked = static_cast<size_t>(std::count(s.mask.begin(), s.mask.end(), 1));
  std::vector<uint8_t> out(s.blur.size());
  uint16_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint16_t>(std::lround(3.0 * std::exp(-i * i / 1250.0)));
  for (auto _ : state) {
    k::inpaint_joint_bilateral(s.blur.data(), out.data(), s.mask.data(), s.depth.data(), s.w, s.h, s.w, 7, lut);
    benchmark::ClobberMemory();
  }
  state.counters["marked_pct"] = 100.0 * static_cast<double>(marked) / static_cast<double>(s.depth.size());
  set_bytes(state, s.blur.size());
}
BENCHMARK(BM_JointBilateral)
    ->ArgNames({"full_mask", "level"})
    ->Args({-1, 2})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({0, 3})
    ->Args({1, 2});

void BM_InpaintMedian(benchmark::State& state) {
  EdgeScene s(kW2, kH2);
  // The mask bytes are converted one by one without scaling, so a marked 1 becomes 1.0f.
  std::vector<float> alpha(s.mask.begin(), s.mask.end());
  for (auto _ : state) {
    // No output plane is passed: the kernel works in place, and later iterations start from the
    // blur the previous one left.
    k::inpaint_median(s.blur.data(), alpha.data(), s.w, s.h, 7);
    benchmark::ClobberMemory();
  }
  set_bytes(state, s.blur.size());
}
BENCHMARK(BM_InpaintMedian);

void BM_BoxFilter(benchmark::State& state) {
  std::vector<float> src(static_cast<size_t>(kW2) * kH2, 0.5f), dst(src.size());
  for (auto _ : state) {
    box_filter(src.data(), dst.data(), kW2, kH2, 7);
    benchmark::ClobberMemory();
  }
  // Counted in float bytes, 4 * 129,600 = 518,400 per iteration, so the rate is not per pixel as
  // in the byte-plane benchmarks.
  set_bytes(state, src.size() * sizeof(float));
}
BENCHMARK(BM_BoxFilter);

void BM_GuidedFilter(benchmark::State& state) {
  EdgeScene s(kW2, kH2);
  std::vector<float> alpha(s.mask.begin(), s.mask.end());
  for (auto _ : state) {
    fg_inpaint_guided_filter(s.blur.data(), alpha.data(), s.depth.data(), s.w, s.h, 7, 0.001f);
    benchmark::ClobberMemory();
  }
  // Only the blur plane is counted, although the alpha and depth planes are passed as well.
  set_bytes(state, s.blur.size());
}
BENCHMARK(BM_GuidedFilter);

// ---- up-resizers: F2 into F1 (bytes: the F1 destination) ----

// Destination pixels a call writes, counted from two calls on planes that
// differ everywhere: a pixel is written where they agree afterwards.
double written_pct(k::UrzKind kind, const EdgeScene& s) {
  std::vector<uint8_t> a(static_cast<size_t>(kW1) * kH1, 0), b(a.size(), 255);
  k::bilinear_urz(kind, s.blur.data(), s.mask.data(), kW2, kH2, a.data(), kW1, kH1, kW1);
  k::bilinear_urz(kind, s.blur.data(), s.mask.data(), kW2, kH2, b.data(), kW1, kH1, kW1);
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] == b[i];
  return 100.0 * static_cast<double>(n) / static_cast<double>(a.size());
}

// level: the widest SIMD level the kernels may use (3: all this machine has).
void BM_Urz(benchmark::State& state) {
  const auto kind = static_cast<k::UrzKind>(state.range(0));
  const bool full = state.range(1) != 0;
  const k::ScopedSimdLimit limit(static_cast<k::SimdLevel>(state.range(2)));
  EdgeScene s(kW2, kH2);
  if (full) std::fill(s.mask.begin(), s.mask.end(), 1);
  std::vector<uint8_t> dst(static_cast<size_t>(kW1) * kH1);
  for (auto _ : state) {
    k::bilinear_urz(kind, s.blur.data(), s.mask.data(), kW2, kH2, dst.data(), kW1, kH1, kW1);
    benchmark::ClobberMemory();
  }
  state.counters["marked_pct"] = 100.0 * (full ? s.depth.size() : s.marked) / static_cast<double>(s.depth.size());
  state.counters["written_pct"] = written_pct(kind, s);
  set_bytes(state, dst.size());
}
void urz_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "full_mask", "level"});
  const int avx512 = static_cast<int>(k::SimdLevel::kAvx512), avx2 = static_cast<int>(k::SimdLevel::kAvx2);
  for (int level : {avx512, avx2, 0}) {
    b->Args({static_cast<int>(k::UrzKind::kFloat), 0, level});
    b->Args({static_cast<int>(k::UrzKind::kFloat), 1, level});
  }
  for (k::UrzKind kind : {k::UrzKind::kFix8b, k::UrzKind::kFix4b, k::UrzKind::kFix2b, k::UrzKind::kFixY8bX2b,
                          k::UrzKind::kFixY10bX2b, k::UrzKind::kFixY11bX2b, k::UrzKind::kFixY12bX2b,
                          k::UrzKind::kFixY16bX2b, k::UrzKind::kFixDec10}) {
    b->Args({static_cast<int>(kind), 1, avx512});
  }
}
BENCHMARK(BM_Urz)->Apply(urz_args);

// ---- low-pass and blend ----
// The last argument caps the SIMD level (0 baseline, 2 AVX2, 3 AVX-512; a
// level the machine lacks runs the widest one it has under the cap).

void BM_Lowpass2d(benchmark::State& state) {
  const int tap = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  const k::ScopedSimdLimit limit(static_cast<k::SimdLevel>(state.range(3)));
  auto img = scene(w, h);
  std::vector<uint8_t> tmp(img.size());
  const int32_t kernels[3][5] = {{0, 0, 16, 0, 0}, {0, 4, 8, 4, 0}, {1, 4, 6, 4, 1}};
  for (auto _ : state) {
    k::lowpass_2d(img.data(), tmp.data(), kernels[tap], tap, w, h, w, w);
    benchmark::ClobberMemory();
  }
  set_bytes(state, img.size());
}
BENCHMARK(BM_Lowpass2d)
    ->ArgNames({"tap", "w", "h", "level"})
    ->ArgsProduct({{1, 2}, {kW1}, {kH1}, {2, 3}})
    ->ArgsProduct({{1, 2}, {kW2}, {kH2}, {2, 3}});

// The refinement chain's low-pass (kernel row 2), its 32-bit temporary
// included.
void BM_Lowpass3Tap(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const k::ScopedSimdLimit limit(static_cast<k::SimdLevel>(state.range(2)));
  const auto src = scene(w, h);
  std::vector<uint8_t> dst(src.size());
  std::vector<int32_t> tmp(src.size());
  for (auto _ : state) {
    k::lowpass_3tap(src.data(), dst.data(), tmp.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                    k::kLowpass3TapKernels[2]);
    benchmark::ClobberMemory();
  }
  set_bytes(state, src.size());
}
BENCHMARK(BM_Lowpass3Tap)->ArgNames({"w", "h", "level"})->ArgsProduct({{kW2}, {kH2}, {2, 3}});

void BM_AlphaBlend(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const k::ScopedSimdLimit limit(static_cast<k::SimdLevel>(state.range(2)));
  const auto src = scene(w, h);
  auto dst = scene(w, h);
  for (auto _ : state) {
    k::alpha_blend(src.data(), w, dst.data(), w, w, h, 40);
    benchmark::ClobberMemory();
  }
  set_bytes(state, src.size());
}
BENCHMARK(BM_AlphaBlend)->ArgsProduct({{kW1}, {kH1}, {2, 3}})->ArgsProduct({{kW2}, {kH2}, {2, 3}});

}  // namespace
