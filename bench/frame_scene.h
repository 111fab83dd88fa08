// The frame scene the frame benchmarks share: the reference geometry (F1
// 1920x1080, F2 480x270, working size 1920x1080), a depth scene whose
// foreground edges mark a few percent of F2, the preset tuning and an
// instance on the CPU chain with every buffer and record in place, plus the
// plain copy of the planes a frame reads and writes that the frame is
// compared with. It needs no benchmark library (the scene comes from the
// shared kit of tests/support).
#ifndef QELVO_BENCH_FRAME_SCENE_H
#define QELVO_BENCH_FRAME_SCENE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AppQELVO.h"
#include "QELVOCore.h"
#include "QELVOTypes.h"
#include "ZYNQELVO.h"
#include "pernox_host.h"
#include "scene_kit.h"
#include "tuning_db.h"

namespace qelvo_bench {

constexpr uint32_t kW1 = 1920, kH1 = 1080, kW2 = 480, kH2 = 270;

// Bytes a frame reads and writes: both depth maps in, both blur maps out.
constexpr size_t kFrameBytes = 2 * (static_cast<size_t>(kW1) * kH1 + static_cast<size_t>(kW2) * kH2);

// The kit's scene of far ground, a person at mid depth in the centre (the
// focus box) and near leaves with soft edges across the frame: the leaves'
// borders, where the depth runs from far to near through the focus band,
// are the marked edges.
inline void fill_scene(std::vector<uint8_t>& plane, uint32_t w, uint32_t h) {
  qelvo_test::fill_depth_scene(qelvo_test::DepthScene::kPersonAndLeaves, plane.data(), w, h, w);
}

inline QELVOBufferInfo plane_info(std::vector<uint8_t>& p, uint32_t w, uint32_t h) {
  return qelvo_test::plane_info(w, h, w, static_cast<size_t>(w) * h, -1, p.data());
}

// One instance at the reference geometry, set up through the public
// interface, with the scene in its input planes. refine turns blur-map
// refinement on (through the CPU chain: the vision-processor path is off
// while the instance initialises).
struct Frame {
  explicit Frame(bool refine)
      : in1(kW1 * kH1), in2(kW2 * kH2), out1(kW1 * kH1), out2(kW2 * kH2), kernel_db(qelvo_test::make_kernel_db()) {
    fill_scene(in1, kW1, kH1);
    fill_scene(in2, kW2, kH2);
    tuning.assign(qelvo::kTuningPresets, qelvo::kTuningPresets + qelvo::kTuningWordCount);
    tuning[qelvo::TUN_RSV25] = refine ? 64 : 0;
    tuning[qelvo::TUN_RSV24] = 0;
    for (auto& r : regs) r.assign(kBokD1aRegsWords, 0);
    for (int p = 0; p < 3; ++p) reg_ptrs[p] = regs[p].data();

    pernox_property_set("vendor.qelvo.xpu", "0");  // the CPU chain
    app = ZYNQELVO::CreateInstance();
    QELVOInitInfo init{kW1, kH1};
    app->Init(&init);
    working.assign(app->GetWorkingBufSize(), 0);
    QELVOBufferInfo wb{};
    wb.va = working.data();
    app->SetWorkingBufAddr(&wb);
    pernox_property_clear("vendor.qelvo.xpu");

    proc.inputF1 = plane_info(in1, kW1, kH1);
    proc.inputF2 = plane_info(in2, kW2, kH2);
    qelvo_test::set_reference_request(proc, tuning, kernel_db);
    proc.zoomRatio = 1.0f;
    proc.bokFocusIn.box0[0] = static_cast<int32_t>(kW1 / 2 - 40);
    proc.bokFocusIn.box0[1] = static_cast<int32_t>(kH1 / 2 - 40);
    proc.bokFocusIn.box1[0] = static_cast<int32_t>(kW1 / 2 + 40);
    proc.bokFocusIn.box1[1] = static_cast<int32_t>(kH1 / 2 + 40);
    proc.refocusIn.bokparams.zoomRatio = BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f};
    result.outputF1 = plane_info(out1, kW1, kH1);
    result.outputF2 = plane_info(out2, kW2, kH2);
    result.bokD1aRegs = reg_ptrs;
    result.swtagBuf = nullptr;
  }
  ~Frame() { app->DestroyInstance(app); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  int32_t run() { return app->Main(&proc, &result); }

  // Share of the F2 pixels the last frame marked.
  double marked_share() const {
    const uint8_t* mask = reinterpret_cast<const uint8_t*>(static_cast<AppQELVO*>(app)->core->fg_mask_buf);
    const size_t n = static_cast<size_t>(kW2) * kH2;
    return static_cast<double>(std::count(mask, mask + n, 1)) / static_cast<double>(n);
  }

  std::vector<uint8_t> in1, in2, out1, out2, kernel_db, working;
  std::vector<uint32_t> tuning;
  std::vector<uint32_t> regs[3];
  uint32_t* reg_ptrs[3];
  QELVOProcInfo proc{};
  QELVOResultInfo result{};
  ZYNQELVO* app = nullptr;
};

// The planes a frame reads and writes, for the plain copy of the same bytes:
// both depth maps into both outputs.
struct CopyPlanes {
  std::vector<uint8_t> in1 = std::vector<uint8_t>(kW1 * kH1, 1), in2 = std::vector<uint8_t>(kW2 * kH2, 2);
  std::vector<uint8_t> out1 = std::vector<uint8_t>(kW1 * kH1), out2 = std::vector<uint8_t>(kW2 * kH2);

  void run() {
    std::memcpy(out1.data(), in1.data(), in1.size());
    std::memcpy(out2.data(), in2.data(), in2.size());
  }
};

}  // namespace qelvo_bench

#endif
