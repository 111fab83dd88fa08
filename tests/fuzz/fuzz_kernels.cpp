// Fuzz target of the image kernels: each input picks one exported kernel
// (the QELVOCore kernel methods and the free kernel functions) and calls it
// with sizes, row steps, parameters and data decoded from the input. Every
// plane is allocated to exactly the bytes the call's geometry covers (zero
// bytes for an empty plane), so any byte touched outside it is reported.
// Two kernels also have their optimised form checked against the plain
// per-pixel definition they are tested against elsewhere.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QELVOCore.h"
#include "fuzz_common.h"
#include "kernels.h"
#include "numeric.h"
#include "pernox_host.h"
#include "qelvo_kernels_api.h"
#include "tuning_db.h"

using namespace qelvo_fuzz;

namespace {

constexpr int32_t kSmall = 40;

void mismatch(const char* what) {
  std::fprintf(stderr, "%s: optimised kernel differs from its reference\n", what);
  std::abort();
}

// A plane descriptor as a caller fills it: width, height and stride from the
// input, a size that is the geometry's extent, the full stride x height, or
// another value; the block holds the larger of the geometry's extent and
// the size, exactly.
struct DescPlane {
  Bytes mem;
  QELVOBufferInfo info{};
  bool ok = false;
};

DescPlane make_desc(Reader& r) {
  DescPlane d;
  const uint32_t w = static_cast<uint32_t>(pick_dim(r, kSmall));
  const uint32_t h = static_cast<uint32_t>(pick_dim(r, kSmall));
  const uint32_t s = static_cast<uint32_t>(pick_step(r, static_cast<int32_t>(w), false));
  const uint64_t extent = plane_extent(w, h, s);
  if (extent == UINT64_MAX) return d;
  uint64_t size = extent;
  switch (r.u8() % 4) {
    case 0: break;
    case 1: size = static_cast<uint64_t>(s) * h; break;
    case 2: size = r.u16() % 512; break;
    default: size = 0; break;
  }
  if (size > kMaxPlaneBytes) return d;
  const bool null_va = (r.u8() % 16) == 15;
  d.mem = Bytes(static_cast<size_t>(extent > size ? extent : size));
  fill_bytes(r, d.mem.data(), d.mem.size(), w == 0 ? 1 : w);
  d.info.width = w;
  d.info.height = h;
  d.info.stride = s;
  d.info.size = static_cast<uint32_t>(size);
  d.info.fd = -1;
  d.info.va = null_va ? nullptr : d.mem.data();
  d.ok = true;
  return d;
}

// A plane of width x height bytes at pitch width.
StridedPlane pitch_plane(Reader& r, int32_t w, int32_t h, bool mask = false) { return make_strided(r, w, h, w, mask); }

// width x height floats at pitch width.
struct FloatPlane {
  Bytes mem;
  float* p = nullptr;
  bool ok = false;
};
FloatPlane float_plane(Reader& r, int32_t w, int32_t h, bool alpha) {
  FloatPlane f;
  const uint64_t n = plane_extent(w, h, w);
  if (n == UINT64_MAX || n * 4 > kMaxPlaneBytes) return f;
  f.mem = Bytes(static_cast<size_t>(n) * 4);
  f.p = reinterpret_cast<float*>(f.mem.data());
  if (alpha) {
    fill_alpha(r, f.p, static_cast<size_t>(n));
  } else {
    for (size_t i = 0; i < n; ++i) f.p[i] = static_cast<float>(r.u8());
  }
  f.ok = true;
  return f;
}

// Sample visits of a windowed kernel over a width x height map with window
// size size (offsets -size/2 .. size/2, clamped to the map): the window
// kernels cost this by their definition, so inputs above a budget are
// skipped to keep every run short.
bool window_work_ok(int32_t w, int32_t h, int32_t size) {
  if (w < 1 || h < 1 || size < -1) return true;
  const int64_t e = size / 2 < 0 ? -(static_cast<int64_t>(size) / 2) : size / 2;
  const int64_t cols = 2 * e + 1 < w ? 2 * e + 1 : w;
  const int64_t rows = 2 * e + 1 < h ? 2 * e + 1 : h;
  return static_cast<int64_t>(w) * h * cols * rows <= (int64_t{1} << 24);
}

double pick_focus(Reader& r) {
  switch (r.u8() % 6) {
    case 0: return -1.0;
    case 1: return static_cast<double>(r.u8());
    case 2: return static_cast<double>(r.u8()) + 0.5;
    case 3: return static_cast<double>(r.float_or_edge(-10.0f, 300.0f));
    case 4: return 1.0e12;
    default: return static_cast<double>(r.small_or_edge(256));
  }
}

void run_blur_csr(Reader& r, QELVOCore& core) {
  const uint32_t w = static_cast<uint32_t>(pick_dim(r, kSmall));
  const uint32_t h = static_cast<uint32_t>(pick_dim(r, kSmall));
  const uint32_t ss = static_cast<uint32_t>(pick_step(r, static_cast<int32_t>(w), false));
  const uint32_t ds = static_cast<uint32_t>(pick_step(r, static_cast<int32_t>(w), false));
  StridedPlane src = make_strided(r, w, h, ss);
  StridedPlane dst = make_strided(r, w, h, ds);
  if (!src.ok || !dst.ok) return;
  QELVOCore::bok_csr csr{};
  csr.bm_focus = r.word_or_edge(256);
  csr.bm_single_side = r.word_or_edge(2);
  csr.bm_gain_bg = r.word_or_edge(256);
  csr.bm_gain_fg = r.word_or_edge(256);
  csr.bm_clear_range = r.word_or_edge(256);
  csr.bm_max_blur_bg = r.word_or_edge(300);
  csr.bm_max_blur_fg = r.word_or_edge(300);
  const bool null_csr = (r.u8() % 16) == 15;
  core.blur_mapping(src.base, dst.base, w, h, ss, ds, null_csr ? nullptr : &csr);
}

BOKParams pick_params(Reader& r) {
  BOKParams p{};
  p.bm_en = r.small_or_edge(2);
  p.bm_focus = r.small_or_edge(256);
  p.bm_single_side = r.small_or_edge(2);
  p.bm_gain_bg = r.small_or_edge(256);
  p.bm_gain_fg = r.small_or_edge(256);
  p.bm_clear_range = r.small_or_edge(256);
  p.bm_max_blur_bg = r.small_or_edge(256);
  p.bm_max_blur_fg = r.small_or_edge(256);
  p.zoomRatio = BOKZoomRatio{r.float_or_edge(0.5f, 8.0f), r.float_or_edge(0.5f, 4.0f), r.float_or_edge(0.5f, 4.0f),
                             r.float_or_edge(0.5f, 4.0f)};
  return p;
}

// The same plane in a block of at least need bytes (its bytes kept).
DescPlane grown(DescPlane d, uint64_t need) {
  if (!d.ok || d.mem.size() >= need) return d;
  if (need > kMaxPlaneBytes) return DescPlane{};
  DescPlane g;
  g.mem = Bytes(static_cast<size_t>(need));
  std::memcpy(g.mem.data(), d.mem.data(), d.mem.size());
  g.info = d.info;
  if (g.info.va != nullptr) g.info.va = g.mem.data();
  g.ok = true;
  return g;
}

// The descriptor form writes a run of the input's size, cut to the output's
// own size when that is set: an output without a size holds the input's run.
DescPlane make_run_output(Reader& r, const DescPlane& in) {
  DescPlane out = make_desc(r);
  if (out.ok && out.info.size == 0) return grown(std::move(out), in.info.size);
  return out;
}

// The four-plane form writes the input's rows and row length at the output's
// stride: the output holds that much besides what its own descriptor names.
DescPlane make_geometry_output(Reader& r, const DescPlane& in) {
  DescPlane out = make_desc(r);
  if (!out.ok) return out;
  const uint64_t need = plane_extent(in.info.width, in.info.height, out.info.stride);
  if (need == UINT64_MAX) return DescPlane{};
  return grown(std::move(out), need);
}

void run_blur_desc(Reader& r, QELVOCore& core) {
  DescPlane in = make_desc(r);
  if (!in.ok) return;
  DescPlane out = make_run_output(r, in);
  if (!out.ok) return;
  core.focus = pick_focus(r);
  core.blur_mapping(in.info, out.info, pick_params(r));
}

void run_blur_four(Reader& r, QELVOCore& core) {
  DescPlane in1 = make_desc(r), in2 = make_desc(r);
  if (!in1.ok || !in2.ok) return;
  DescPlane out1 = make_geometry_output(r, in1), out2 = make_geometry_output(r, in2);
  if (!out1.ok || !out2.ok) return;
  Bytes db(kTuningDBBytes);
  uint32_t* words = reinterpret_cast<uint32_t*>(db.data());
  std::memcpy(words, qelvo::kTuningPresets, kTuningDBBytes);
  edit_tuning(r, words);
  const bool no_db = (r.u8() % 32) == 31;
  core.tuningDB = no_db ? nullptr : words;
  core.focus = pick_focus(r);
  core.focus_pre = r.flag() ? core.focus : pick_focus(r);
  core.dof = r.word_or_edge(100);
  core.adbParam.word[73] = r.word_or_edge(2);
  core.adbParam.word[74] = r.word_or_edge(2);
  if (r.flag()) fill_bytes(r, core.bm_lut, sizeof core.bm_lut, 256);
  qelvo::bm_lut_built = r.flag();
  const int calls = 1 + r.u8() % 2;
  for (int i = 0; i < calls; ++i) core.blur_mapping(in1.info, in2.info, out1.info, out2.info);
}

void run_mark_edges(Reader& r, QELVOCore& core) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  const int32_t step = pick_step(r, w, true);
  StridedPlane map = make_strided(r, w, h, step);
  StridedPlane mask = pitch_plane(r, w, h, true);
  StridedPlane mask_ref = make_strided(r, w, h, w, true);
  if (!map.ok || !mask.ok || !mask_ref.ok) return;
  int count = r.small_or_edge(16);
  const int32_t focus = r.small_or_edge(256);
  const int32_t size = r.small_or_edge(16);
  const int32_t range = r.small_or_edge(64);
  const float ratio = r.float_or_edge(0.0f, 1.0f);
  const int count_in = count;
  core.fg_mark_edges(map.base, step, reinterpret_cast<bool*>(mask.base), count, w, h, focus, size, range, ratio);
  const int32_t ref = qelvo::kernels::mark_edges_reference(map.base, step, mask_ref.base, w, h, focus, size, range,
                                                           ratio);
  if (count != qelvo::add_i32(count_in, ref)) mismatch("fg_mark_edges count");
  if (w >= 1 && h >= 1 && std::memcmp(mask.mem.data(), mask_ref.mem.data(), mask.mem.size()) != 0) {
    mismatch("fg_mark_edges mask");
  }
}

void run_joint_bilateral(Reader& r, QELVOCore& core) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  const int32_t gstep = pick_step(r, w, true);
  StridedPlane src = pitch_plane(r, w, h);
  StridedPlane dst = pitch_plane(r, w, h);
  StridedPlane mask = pitch_plane(r, w, h, true);
  StridedPlane guide = make_strided(r, w, h, gstep);
  if (!src.ok || !dst.ok || !mask.ok || !guide.ok) return;
  const bool wide = (r.u8() % 8) == 7;
  for (uint16_t& v : core.jbf_range_lut) v = wide ? r.u16() : static_cast<uint16_t>(r.u8() % 4);
  const int32_t size = r.small_or_edge(12);
  if (!window_work_ok(w, h, size)) return;
  core.fg_inpaint_joint_bilateral(src.base, dst.base, reinterpret_cast<const bool*>(mask.base), guide.base, w, h,
                                  gstep, size, r.f32(), r.f32());
}

void run_inpaint_edges(Reader& r, QELVOCore& core) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  StridedPlane blur = pitch_plane(r, w, h);
  FloatPlane alpha = float_plane(r, w, h, true);
  if (!blur.ok || !alpha.ok) return;
  const int32_t size = r.small_or_edge(12);
  if (!window_work_ok(w, h, size)) return;
  core.fg_inpaint_edges(blur.base, alpha.p, w, h, size);
}

void run_urz(Reader& r, QELVOCore& core, int which) {
  const int32_t sw = pick_dim(r, kSmall);
  const int32_t sh = pick_dim(r, kSmall);
  const int32_t dw = pick_dim(r, 2 * kSmall);
  const int32_t dh = pick_dim(r, 2 * kSmall);
  const int32_t dstep = pick_step(r, dw, true);
  StridedPlane src = pitch_plane(r, sw, sh);
  StridedPlane mask = pitch_plane(r, sw, sh, true);
  StridedPlane dst = make_strided(r, dw, dh, dstep);
  if (!src.ok || !mask.ok || !dst.ok) return;
  const bool* m = reinterpret_cast<const bool*>(mask.base);
  using Urz = void (QELVOCore::*)(const uint8_t*, const bool*, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t);
  static const Urz kMembers[] = {
      &QELVOCore::fg_bilinear_urz,          &QELVOCore::fg_bilinear_urz_fix_8b,
      &QELVOCore::fg_bilinear_urz_fix_4b,   &QELVOCore::fg_bilinear_urz_fix_2b,
      &QELVOCore::fg_bilinear_urz_fix_y8b_x2b, &QELVOCore::fg_bilinear_urz_fix_y10b_x2b,
      &QELVOCore::fg_bilinear_urz_fix_y11b_x2b, &QELVOCore::fg_bilinear_urz_fix_y12b_x2b,
      &QELVOCore::fg_bilinear_urz_fix_y16b_x2b, &QELVOCore::fg_bilinear_urz_fix_dec10};
  if (which == 0) {
    // The float member against its per-pixel reference, on a copy of the
    // destination.
    Bytes ref(dst.mem.size());
    if (ref.size() != 0) std::memcpy(ref.data(), dst.mem.data(), ref.size());
    uint8_t* ref_base = ref.data() + (dst.base - dst.mem.data());
    (core.*kMembers[0])(src.base, m, sw, sh, dst.base, dw, dh, dstep);
    qelvo::kernels::bilinear_urz_float_reference(src.base, mask.base, sw, sh, ref_base, dw, dh, dstep);
    if (ref.size() != 0 && std::memcmp(ref.data(), dst.mem.data(), ref.size()) != 0) mismatch("fg_bilinear_urz");
    return;
  }
  (core.*kMembers[which])(src.base, m, sw, sh, dst.base, dw, dh, dstep);
}

// The low-pass uses the start of the working buffer as its temporary: the
// engine is initialised and handed a working buffer of exactly the size it
// asks for, and may then see a later frame's F1 size in width and height.
void run_lowpass(Reader& r, QELVOCore& core) {
  QELVOInitInfo init{static_cast<uint32_t>(r.u8() % (kSmall + 1)), static_cast<uint32_t>(r.u8() % (kSmall + 1))};
  core.Init(&init);
  Bytes working(core.GetWorkingBufSize());
  QELVOBufferInfo wb{};
  wb.size = static_cast<uint32_t>(working.size());
  wb.fd = -1;
  wb.va = working.data();
  core.SetWorkingBufAddr(&wb);
  if ((r.u8() % 4) == 3) {
    core.width = static_cast<uint32_t>(pick_dim(r, 2 * kSmall));
    core.height = static_cast<uint32_t>(pick_dim(r, 2 * kSmall));
  }
  if ((r.u8() % 16) == 15) {
    for (auto& row : core.lpf_kernels) {
      for (int32_t& t : row) t = r.small_or_edge(17);
    }
  }
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  StridedPlane img = pitch_plane(r, w, h);
  if (!img.ok) return;
  const int32_t tap = r.small_or_edge(4);
  const int32_t rp = r.flag() ? w : pick_step(r, w, true);
  const int32_t wp = r.flag() ? rp : pick_step(r, w, true);
  uint8_t spare[1] = {0};
  if (verbose()) {
    std::fprintf(stderr,
                 "LowpassFilter2d: init %ux%u, working buffer %zu bytes, width x height now %ux%u, image %dx%d, "
                 "tap %d, pitches %d %d\n",
                 init.width, init.height, working.size(), core.width, core.height, w, h, tap, rp, wp);
  }
  core.LowpassFilter2d(r.flag() ? spare : nullptr, img.base, tap, w, h, rp, wp);
}

void run_alpha_blend(Reader& r, QELVOCore& core) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  const int32_t ss = pick_step(r, w, true);
  const int32_t ds = pick_step(r, w, true);
  StridedPlane src = make_strided(r, w, h, ss);
  StridedPlane dst = make_strided(r, w, h, ds);
  if (!src.ok || !dst.ok) return;
  core.alpha_blending(src.base, ss, dst.base, ds, w, h, r.small_or_edge(65));
}

void run_minmax(Reader& r) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  StridedPlane map = pitch_plane(r, w, h);
  StridedPlane mask = pitch_plane(r, w, h, true);
  if (!map.ok || !mask.ok) return;
  const int32_t focus = r.small_or_edge(256);
  const int32_t size = r.small_or_edge(12);
  if (!window_work_ok(w, h, size)) return;
  fg_mark_edges_minmax(map.base, reinterpret_cast<bool*>(mask.base), w, h, focus, size, r.small_or_edge(64),
                       r.small_or_edge(256));
}

void run_guided(Reader& r) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  StridedPlane img = pitch_plane(r, w, h);
  FloatPlane alpha = float_plane(r, w, h, true);
  StridedPlane guide = pitch_plane(r, w, h);
  if (!img.ok || !alpha.ok || !guide.ok) return;
  fg_inpaint_guided_filter(img.base, alpha.p, guide.base, w, h, r.small_or_edge(8), r.float_or_edge(0.0f, 0.1f));
}

void run_box(Reader& r) {
  const int32_t w = pick_dim(r, kSmall);
  const int32_t h = pick_dim(r, kSmall);
  FloatPlane src = float_plane(r, w, h, (r.u8() & 1) != 0);
  FloatPlane dst = float_plane(r, w, h, false);
  if (!src.ok || !dst.ok) return;
  box_filter(src.p, dst.p, w, h, r.small_or_edge(8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_platform();
  // The low-pass case initialises an engine; it needs no offload object.
  pernox_property_clear_all();
  pernox_property_set("vendor.qelvo.xpu", "0");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const uint8_t which = r.u8() % 21;
  QELVOCore core;
  switch (which) {
    case 0: run_blur_csr(r, core); break;
    case 1: run_blur_desc(r, core); break;
    case 2: run_blur_four(r, core); break;
    case 3: run_mark_edges(r, core); break;
    case 4: run_joint_bilateral(r, core); break;
    case 5: run_inpaint_edges(r, core); break;
    case 16: run_lowpass(r, core); break;
    case 17: run_alpha_blend(r, core); break;
    case 18: run_minmax(r); break;
    case 19: run_guided(r); break;
    case 20: run_box(r); break;
    default: run_urz(r, core, which - 6); break;
  }
  pernox_trace_reset();
  return 0;
}
