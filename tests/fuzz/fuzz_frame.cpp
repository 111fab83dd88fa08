// Fuzz target of whole frames through ZYNQELVO. Each input describes one
// instance's life: the system properties read at Init (log level, debug
// level, offload switch, offload detail log), the Init size, then a few
// frames, each with its own plane geometry and contents, tuning database
// (the presets with words set in and out of their ranges), kernel database,
// scalars, crops, focus box, refocus record, debug buffer and register-image
// slots, and now and then a second Init; then the instance is destroyed.
//
// Every buffer handed to the library is a heap block of exactly the bytes its
// descriptor names (the larger of the plane's row extent and its size
// field), so a byte read or written outside it is reported. With the offload
// switch on, a plane may also carry a memfd holding a copy of its bytes, of
// the same size, for the vision-processor path.
//
// Input layout: seven header bytes (log level, debug level, xpu, detail log,
// Init width, Init height, frame count), then per frame: a control byte, the
// tuning edits, the database sizes, the scalars, the records and the planes.
// Missing bytes read as zero, which selects the defaults: presets, the demo
// scene at 64x36 with its 16x9 second map, a centred focus box.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ZYNQELVO.h"
#include "fuzz_common.h"
#include "pernox_host.h"
#include "scene_kit.h"
#include "tuning_db.h"
#include "xelp_host.h"

using namespace qelvo_fuzz;

namespace {

// Owns the memfds of one instance's planes: kept open until the instance is
// gone, so a descriptor number is never reused for another buffer while the
// offload object may still hold an import of it.
struct FdPool {
  std::vector<int> fds;
  ~FdPool() {
    for (int fd : fds) close(fd);
  }
  int make(const uint8_t* bytes, size_t n) {
    const int fd = memfd_create("qelvo_fuzz_plane", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(n)) != 0 || (n != 0 && pwrite(fd, bytes, n, 0) != static_cast<ssize_t>(n))) {
      close(fd);
      return -1;
    }
    fds.push_back(fd);
    return fd;
  }
};

struct Plane {
  Bytes mem;
  QELVOBufferInfo info{};
  bool want_fd = false;  // give it a memfd copy once its block is final
};

// Plane dimension: mostly lo .. lo + span, sometimes 0, 1 or an edge value.
uint32_t plane_dim(Reader& r, uint32_t deflt, uint32_t lo, uint32_t span) {
  const uint8_t b = r.u8();
  if (b == 0) return deflt;
  if (b < 232) return lo + b % (span + 1);
  static const uint32_t kDims[] = {0, 1, 2, 3, 0, 1, 255, 256, 1000, 4096, 65536, 0xFFFFFFFFu, 0x80000000u, 7, 5, 2};
  return kDims[b % 16];
}

// A plane: geometry, size field, contents, a null address now and then, and
// with the offload on the wish for a memfd copy.
bool make_plane(Reader& r, Plane& pl, uint32_t dw, uint32_t dh, uint32_t lo, uint32_t span, bool depth, bool xpu) {
  const uint32_t w = plane_dim(r, dw, lo, span);
  const uint32_t h = plane_dim(r, dh, lo, span);
  uint32_t s = w;
  const uint8_t sm = r.u8() % 8;
  switch (sm) {
    case 0:
    case 1: break;
    case 2: s = w + 1 + r.u8() % 64; break;
    case 3: s = w == 0 ? 0 : r.u8() % w; break;  // rows overlap
    case 4: s = 0; break;
    case 5: s = w + 16; break;
    case 6: s = r.word_or_edge(128); break;
    default: s = w + (r.u8() & 0x30); break;
  }
  const uint64_t extent = plane_extent(w, h, s);
  if (extent == UINT64_MAX) return false;
  uint64_t size = extent;
  switch (r.u8() % 8) {
    case 0:
    case 1:
    case 2: break;
    case 3: size = static_cast<uint64_t>(s) * h; break;
    case 4: size = 0; break;
    case 5: size = r.u16() % 2048; break;
    case 6: size = extent + 1 + r.u8() % 64; break;
    default: size = extent == 0 ? 0 : extent - 1 - r.u8() % extent; break;
  }
  if (size > kMaxPlaneBytes || size > UINT32_MAX) return false;
  const size_t bytes = static_cast<size_t>(extent > size ? extent : size);
  pl.mem = Bytes(bytes);
  const uint8_t fill = r.u8();
  if (fill < 160 && depth) {
    std::memset(pl.mem.data(), 0, bytes);
    qelvo_test::fill_depth_scene(qelvo_test::DepthScene::kDemo, pl.mem.data(), w, h, s, 1, bytes);
  } else if (fill < 160) {
    std::memset(pl.mem.data(), fill & 1 ? 0xA5 : 0, bytes);
  } else {
    fill_bytes(r, pl.mem.data(), bytes, w == 0 ? 1 : w);
  }
  pl.info = QELVOBufferInfo{};
  pl.info.width = w;
  pl.info.height = h;
  pl.info.stride = s;
  pl.info.size = static_cast<uint32_t>(size);
  pl.info.fd = -1;
  const uint8_t flags = r.u8();
  pl.info.va = (flags % 32) == 31 ? nullptr : pl.mem.data();
  pl.want_fd = xpu && (flags & 0x40) == 0;
  return true;
}

// Grows a plane's block to at least need bytes, keeping its bytes.
bool grow_plane(Plane& pl, uint64_t need) {
  if (need == UINT64_MAX || need > kMaxPlaneBytes) return false;
  if (pl.mem.size() >= need) return true;
  Bytes grown(static_cast<size_t>(need));
  std::memcpy(grown.data(), pl.mem.data(), pl.mem.size());
  std::memset(grown.data() + pl.mem.size(), 0, static_cast<size_t>(need) - pl.mem.size());
  if (pl.info.va != nullptr) pl.info.va = grown.data();
  pl.mem = std::move(grown);
  return true;
}

// The bytes an output plane holds besides what its own descriptor names: the
// frame writes its map's rows and row length at the output's stride, and at
// debug level 2 a run of inputF1's size into an outputF1 without a size of
// its own.
uint64_t output_need(const QELVOBufferInfo& in, const QELVOBufferInfo& out, bool run) {
  uint64_t need = plane_extent(in.width, in.height, out.stride);
  if (run && out.size == 0 && need != UINT64_MAX && in.size > need) need = in.size;
  return need;
}

// A property value; most byte values leave the property unset, which keeps
// the costly log levels to a share of the runs.
const char* level_text(uint8_t b, char* buf, size_t n) {
  if (b >= 64) return nullptr;
  switch (b % 9) {
    case 0: return nullptr;  // not set
    case 1: return "0";
    case 2: return "1";
    case 3: return "2";
    case 4: return "3";
    case 5: return "-1";
    case 6: return "abc";
    case 7: return "4294967295";
    default: std::snprintf(buf, n, "%d", static_cast<int>(b) - 128); return buf;
  }
}

void set_property(const char* key, const char* value) {
  if (value != nullptr) pernox_property_set(key, value);
}

void set_properties(Reader& r) {
  pernox_property_clear_all();
  char a[16], b[16], c[16], d[16];
  set_property("vendor.qelvo.logLevel", level_text(r.u8(), a, sizeof a));
  set_property("vendor.qelvo.debugLevel", level_text(r.u8(), b, sizeof b));
  set_property("vendor.qelvo.xpu", level_text(r.u8(), c, sizeof c));
  set_property("vendor.qelvo.detailLog", level_text(r.u8(), d, sizeof d));
}

// Init size: 64 x 64 by default, else small, or an edge value (whose
// working-buffer size may wrap in 32 bits).
uint32_t init_dim(uint8_t b) {
  if (b == 0) return 64;
  if (b < 224) return b % 97;
  static const uint32_t kDims[] = {0, 1, 65536, 613566757u, 0xFFFFFFFFu, 100000, 4096, 2};
  return kDims[b % 8];
}

struct Instance {
  ZYNQELVO* app = nullptr;
  std::unique_ptr<Bytes> working;
  ~Instance() {
    if (app != nullptr) app->DestroyInstance(app);
  }
  // Init, then a working buffer of exactly the size asked for. False when
  // that size is too large to allocate here.
  bool init(uint32_t w, uint32_t h, bool xpu) {
    // The offload's own memories grow with width + height: keep them within
    // what a test machine allocates.
    if (xpu && (static_cast<uint64_t>(w) + h) * 6 + 256 > (64u << 20)) return false;
    QELVOInitInfo info{w, h};
    app->Init(&info);
    uint32_t need = app->GetWorkingBufSize();
    // A size that 32 bits cannot hold is reported as the largest one and
    // the buffer is then not used: hand over an empty block to show that.
    if (need == 0xFFFFFFFFu) need = 0;
    if (need > (16u << 20)) return false;
    auto fresh = std::make_unique<Bytes>(need);
    QELVOBufferInfo wb{};
    wb.size = need;
    wb.fd = -1;
    wb.va = fresh->data();
    app->SetWorkingBufAddr(&wb);
    working = std::move(fresh);  // the old buffer is freed only after the new one is carved
    return true;
  }
};

bool xpu_on(const char* v, bool previous) {
  if (v == nullptr) return previous;
  return std::atoi(v) != 0;
}

struct Frame {
  Plane in1, in2, out1, out2;
  Bytes tuning;
  Bytes kernel;
  Bytes swtag;
  Bytes regs[3];
  std::unique_ptr<uint32_t*[]> reg_ptrs;
  QELVOProcInfo proc{};
  QELVOResultInfo result{};
};

uint64_t pick_db_size(Reader& r, uint64_t exact, uint64_t max) {
  const uint8_t b = r.u8();
  if (b < 200) return exact;
  switch (b % 8) {
    case 0: return 0;
    case 1: return exact - 4;
    case 2: return exact + 4;
    case 3: return exact / 2;
    case 4: return exact - 1;
    case 5: return r.u16() % (max + 1);
    case 6: return max;
    default: return exact + 1;
  }
}

void fill_kernel_db(Reader& r, Bytes& db) {
  const uint8_t mode = r.u8() % 4;
  uint8_t* p = db.data();
  const size_t n = db.size();
  if (mode == 3) {
    fill_bytes(r, p, n, 64);
    return;
  }
  // Template k holds words (k << 24) | i.
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> v(16384 + 4);
    for (size_t b = 0; b < v.size(); ++b) {
      const size_t k = b / kKernelTemplateBytes, i = (b % kKernelTemplateBytes) / 4;
      const uint32_t w = static_cast<uint32_t>((k << 24) | i);
      v[b] = static_cast<uint8_t>(w >> (8 * (b % 4)));
    }
    return v;
  }();
  std::memcpy(p, pattern.data(), std::min(n, pattern.size()));
}

void pick_crops(Reader& r, QELVOProcInfo& proc) {
  if (r.u8() < 200) {
    proc.sensorCrop = BOKSensorCrop{4000, 3000, 0, 0, 4000, 3000, 4000, 3000, 0, 0, 4000, 3000};
    proc.yuvoR1Crop = BOKYuvoCrop{1920, 1080, 0, 0, 1920, 1080, 1920, 1080};
    const uint8_t v = r.u8() % 6;
    if (v == 1) {  // in-sensor zoom (2x crop of the sensor)
      proc.sensorCrop = BOKSensorCrop{4000, 3000, 1000, 750, 2000, 1500, 4000, 3000, 1000, 750, 2000, 1500};
    } else if (v == 2) {  // digital zoom on the output crop
      proc.yuvoR1Crop = BOKYuvoCrop{1920, 1080, 480, 270, 960, 540, 1920, 1080};
    } else if (v == 3) {
      proc.yuvoR1Crop.out_width = 0;
    }
    return;
  }
  uint16_t* s = reinterpret_cast<uint16_t*>(&proc.sensorCrop);
  for (size_t i = 0; i < sizeof proc.sensorCrop / 2; ++i) s[i] = r.u8() < 128 ? r.u16() : static_cast<uint16_t>(r.u8());
  uint16_t* y = reinterpret_cast<uint16_t*>(&proc.yuvoR1Crop);
  for (size_t i = 0; i < sizeof proc.yuvoR1Crop / 2; ++i) y[i] = r.u8() < 128 ? r.u16() : static_cast<uint16_t>(r.u8());
}

void pick_focus_box(Reader& r, BOKFocusInfo& f, uint32_t w, uint32_t h) {
  f.frameId = r.u8();
  const uint8_t mode = r.u8() % 4;
  if (mode == 0) {  // centred quarter of the F1 map
    f.box0[0] = static_cast<int32_t>(w / 2 - w / 8);
    f.box0[1] = static_cast<int32_t>(h / 2 - h / 8);
    f.box1[0] = static_cast<int32_t>(w / 2 + w / 8);
    f.box1[1] = static_cast<int32_t>(h / 2 + h / 8);
  } else if (mode == 1) {  // anywhere in the map, possibly inverted
    for (int32_t* v : {&f.box0[0], &f.box1[0]}) *v = w == 0 ? 0 : static_cast<int32_t>(r.u16() % w);
    for (int32_t* v : {&f.box0[1], &f.box1[1]}) *v = h == 0 ? 0 : static_cast<int32_t>(r.u16() % h);
  } else {
    for (int32_t* v : {&f.box0[0], &f.box0[1], &f.box1[0], &f.box1[1]}) *v = r.small_or_edge(128);
  }
  f.conf = r.word_or_edge(101);
}

BOKParams pick_params(Reader& r) {
  BOKParams p{};
  if (r.u8() < 128) {
    p = BOKParams{1, 128, 0, 32, 32, 10, 255, 255, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f}};
    return p;
  }
  for (int32_t* v : {&p.bm_en, &p.bm_focus, &p.bm_single_side, &p.bm_gain_bg, &p.bm_gain_fg, &p.bm_clear_range,
                     &p.bm_max_blur_bg, &p.bm_max_blur_fg}) {
    *v = r.small_or_edge(256);
  }
  p.zoomRatio = BOKZoomRatio{r.float_or_edge(0.5f, 8.0f), r.float_or_edge(0.5f, 4.0f), r.float_or_edge(0.5f, 4.0f),
                             r.float_or_edge(0.5f, 4.0f)};
  return p;
}

void pick_refocus(Reader& r, BOKRefocusInfo& rf, uint32_t w, uint32_t h) {
  const uint8_t n = r.u8() % 4;
  rf.keyframeList.clear();
  for (uint8_t i = 0; i < n; ++i) rf.keyframeList.push_back(BOKKeyFrame{r.u8(), r.u8()});
  rf.isKeyFrame = r.word_or_edge(2);
  rf.frameId = r.u8();
  rf.dof = r.word_or_edge(101);
  pick_focus_box(r, rf.focusInfo, w, h);
  rf.bokparams = pick_params(r);
}

// Everything one frame hands over. False when a plane is too large here.
bool build_frame(Reader& r, Frame& f, std::vector<uint32_t>& tuning, bool keep_planes, bool xpu, FdPool& fds) {
  // Tuning database: the instance's copy with this frame's edits. The size
  // fields only draw a warning (the frame reads the whole database whatever
  // they say), so each database is complete, in a block of exactly the
  // larger of its full size and the size the record names.
  edit_tuning(r, tuning.data());
  const uint64_t tsize = pick_db_size(r, kTuningDBBytes, 4096);
  const size_t tbytes = static_cast<size_t>(tsize > kTuningDBBytes ? tsize : kTuningDBBytes);
  f.tuning = Bytes(tbytes);
  std::memcpy(f.tuning.data(), tuning.data(), kTuningDBBytes);
  std::memset(f.tuning.data() + kTuningDBBytes, 0x5A, tbytes - kTuningDBBytes);
  f.proc.tuningDB = (r.u8() % 64) == 63 ? nullptr : reinterpret_cast<const uint32_t*>(f.tuning.data());
  f.proc.tuningDBSize = tsize;

  const uint64_t ksize = pick_db_size(r, kKernelDBBytes, 16384);
  f.kernel = Bytes(static_cast<size_t>(ksize > kKernelDBBytes ? ksize : kKernelDBBytes));
  fill_kernel_db(r, f.kernel);
  f.proc.kernelDB = (r.u8() % 64) == 63 ? nullptr : f.kernel.data();
  f.proc.kernelDBSize = ksize;

  // Scalars.
  static const int32_t kActions[] = {0, 0, 0, 0, 1, 2, -1, 3};
  const uint8_t a = r.u8();
  f.proc.action = a < 248 ? kActions[a % 8] : r.i32();
  f.proc.frameId = r.u8();
  const uint8_t d = r.u8();
  f.proc.dof = d == 0 ? 40 : r.word_or_edge(101);
  f.proc.boost = r.word_or_edge(4);
  f.proc.kernelID = static_cast<uint32_t>(r.small_or_edge(6));
  const uint8_t z = r.u8();
  f.proc.zoomRatio = z < 160 ? 1.0f : r.float_or_edge(0.5f, 10.0f);
  pick_crops(r, f.proc);

  // Planes: F1 maps 64 x 36 by default, F2 maps 16 x 9.
  if (!keep_planes) {
    if (!make_plane(r, f.in1, 64, 36, 1, 72, true, xpu) || !make_plane(r, f.in2, 16, 9, 1, 40, true, xpu) ||
        !make_plane(r, f.out1, f.in1.info.width, f.in1.info.height, 1, 72, false, xpu) ||
        !make_plane(r, f.out2, f.in2.info.width, f.in2.info.height, 1, 40, false, xpu)) {
      return false;
    }
  }
  if (!keep_planes) {
    if (!grow_plane(f.out1, output_need(f.in1.info, f.out1.info, true)) ||
        !grow_plane(f.out2, output_need(f.in2.info, f.out2.info, false))) {
      return false;
    }
    for (Plane* p : {&f.in1, &f.in2, &f.out1, &f.out2}) {
      if (p->want_fd) p->info.fd = fds.make(p->mem.data(), p->mem.size());
    }
  }
  f.proc.inputF1 = f.in1.info;
  f.proc.inputF2 = f.in2.info;
  f.result.outputF1 = f.out1.info;
  f.result.outputF2 = f.out2.info;
  // Now and then the caller hands the input plane back as its output.
  const uint8_t alias = r.u8();
  if (alias == 255) f.result.outputF1 = f.proc.inputF1;
  if (alias == 254) f.result.outputF2 = f.proc.inputF2;

  pick_focus_box(r, f.proc.bokFocusIn, f.in1.info.width, f.in1.info.height);
  pick_refocus(r, f.proc.refocusIn, f.in1.info.width, f.in1.info.height);

  // Result slots: the debug buffer and the three register images, each
  // present or null.
  const uint8_t slots = r.u8();
  if ((slots & 1) != 0) {
    f.swtag = Bytes(kSwTagBlockBytes);
    std::memset(f.swtag.data(), 0xEE, kSwTagBlockBytes);
    f.result.swtagBuf = reinterpret_cast<uint32_t*>(f.swtag.data());
  }
  if ((slots & 2) == 0) {
    f.reg_ptrs.reset(new uint32_t*[3]);
    for (int p = 0; p < 3; ++p) {
      if ((slots & (4 << p)) != 0) {
        f.reg_ptrs[p] = nullptr;
      } else {
        f.regs[p] = Bytes(kBokD1aRegsWords * 4);
        std::memset(f.regs[p].data(), 0x33, f.regs[p].size());
        f.reg_ptrs[p] = reinterpret_cast<uint32_t*>(f.regs[p].data());
      }
    }
    f.result.bokD1aRegs = f.reg_ptrs.get();
  } else {
    f.result.bokD1aRegs = static_cast<uint32_t**>(nullptr);
  }
  return true;
}

void describe_plane(const char* name, const QELVOBufferInfo& b) {
  std::fprintf(stderr, "  %s %ux%u stride %u size %u va %s fd %d\n", name, b.width, b.height, b.stride, b.size,
               b.va != nullptr ? "set" : "null", b.fd);
}

void describe(uint32_t i, const QELVOProcInfo& p, const QELVOResultInfo& r) {
  std::fprintf(stderr, "frame %u: tuningDB %s size %llu, kernelDB %s size %llu, action %d, dof %u, kernelID %d, zoom %g\n", i,
               p.tuningDB != nullptr ? "set" : "null", static_cast<unsigned long long>(p.tuningDBSize),
               p.kernelDB != nullptr ? "set" : "null", static_cast<unsigned long long>(p.kernelDBSize), p.action, p.dof,
               static_cast<int32_t>(p.kernelID), static_cast<double>(p.zoomRatio));
  describe_plane("inputF1", p.inputF1);
  describe_plane("inputF2", p.inputF2);
  describe_plane("outputF1", r.outputF1);
  describe_plane("outputF2", r.outputF2);
  std::fprintf(stderr, "  box (%d,%d)-(%d,%d), swtag %s, regs %s\n", p.bokFocusIn.box0[0], p.bokFocusIn.box0[1],
               p.bokFocusIn.box1[0], p.bokFocusIn.box1[1], r.swtagBuf != nullptr ? "set" : "null",
               r.bokD1aRegs.regs != nullptr ? "set" : "null");
  if (p.tuningDB != nullptr && p.tuningDBSize >= kTuningDBBytes) {
    for (uint32_t w = 0; w < qelvo::kTuningWordCount; ++w) {
      if (p.tuningDB[w] != qelvo::kTuningPresets[w]) {
        std::fprintf(stderr, "  tuning word %u %s = %u (preset %u)\n", w, qelvo::kTuningTable[w].name, p.tuningDB[w],
                     qelvo::kTuningPresets[w]);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_platform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  pernox_trace_reset();
  xelp_host_reset();

  // Properties are read at Init; the offload switch decides whether planes
  // carry memfds.
  Reader props = r;
  set_properties(r);
  char buf[16];
  props.u8();
  props.u8();
  bool xpu = xpu_on(level_text(props.u8(), buf, sizeof buf), true);
  const uint32_t iw = init_dim(r.u8());
  const uint32_t ih = init_dim(r.u8());
  const uint32_t frames = 1 + r.u8() % 4;
  if (verbose()) std::fprintf(stderr, "init %ux%u, %u frames\n", iw, ih, frames);

  FdPool fds;
  std::vector<uint32_t> tuning(qelvo::kTuningPresets, qelvo::kTuningPresets + qelvo::kTuningWordCount);
  {
    Instance inst;
    inst.app = ZYNQELVO::CreateInstance();
    if (!inst.init(iw, ih, xpu)) return 0;
    std::unique_ptr<Frame> prev;
    for (uint32_t i = 0; i < frames; ++i) {
      const uint8_t control = r.u8();
      if (control % 32 == 31) {
        // A second Init, with the properties of this frame's choice.
        Reader p2 = r;
        set_properties(r);
        p2.u8();
        p2.u8();
        xpu = xpu_on(level_text(p2.u8(), buf, sizeof buf), xpu);
        const uint32_t w2 = init_dim(r.u8());
        if (!inst.init(w2, init_dim(r.u8()), xpu)) return 0;
      }
      auto f = std::make_unique<Frame>();
      const bool keep = prev != nullptr && (control & 0x20) != 0;
      if (keep) {
        f->in1 = std::move(prev->in1);
        f->in2 = std::move(prev->in2);
        f->out1 = std::move(prev->out1);
        f->out2 = std::move(prev->out2);
      }
      if (!build_frame(r, *f, tuning, keep, xpu, fds)) return 0;
      if (control == 0xFE) {
        inst.app->Main(nullptr, &f->result);
        inst.app->Main(&f->proc, nullptr);
      }
      if (verbose()) describe(i, f->proc, f->result);
      inst.app->Main(&f->proc, &f->result);
      prev = std::move(f);
    }
  }
  // Leave no process-wide state behind: the run's memory is all freed when
  // it returns, which keeps the leak check quiet.
  pernox_property_clear_all();
  pernox_trace_reset();
  xelp_host_reset();
  return 0;
}
