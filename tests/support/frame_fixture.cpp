#include "frame_fixture.h"

#include <algorithm>
#include <cstring>

#include "tuning_db.h"

namespace qelvo_test {

Plane::Plane(uint32_t width, uint32_t height, uint32_t stride, uint8_t fill)
    : width_(width), height_(height), stride_(stride) {
  // The last row carries no stride padding: 64 x 48 at stride 80 covers 47 * 80 + 64 = 3824 bytes.
  // Height 0 is handled apart because height - 1 would wrap.
  bytes_ = (height == 0) ? 0 : static_cast<size_t>(height - 1) * stride + width;
  storage_.assign(bytes_ + 2 * kGuardBytes, kGuardByte);
  std::fill(storage_.begin() + kGuardBytes, storage_.begin() + kGuardBytes + static_cast<long>(bytes_), fill);
}

// Padding between rows lies inside bytes_, so a write there goes unnoticed here.
bool Plane::guards_intact() const {
  for (size_t i = 0; i < kGuardBytes; ++i) {
    if (storage_[i] != kGuardByte) return false;
    if (storage_[kGuardBytes + bytes_ + i] != kGuardByte) return false;
  }
  return true;
}

QELVOBufferInfo Plane::info() const {
  return plane_info(width_, height_, stride_, bytes_, -1, const_cast<uint8_t*>(data()));
}

void fill_scene_depth(Plane& plane, uint32_t seed, DepthScene scene) {
  fill_depth_scene(scene, plane.data(), plane.width(), plane.height(), plane.stride(), seed);
}

std::vector<uint32_t> preset_tuning() {
  return std::vector<uint32_t>(qelvo::kTuningPresets, qelvo::kTuningPresets + qelvo::kTuningWordCount);
}

FrameFixture::FrameFixture(uint32_t w, uint32_t h, uint32_t w2, uint32_t h2)
    : inF1(w, h, w + 16), inF2(w2, h2, w2 + 16), outF1(w, h, w + 16), outF2(w2, h2, w2 + 16) {
  fill_scene_depth(inF1);
  fill_scene_depth(inF2);
  tuning = preset_tuning();
  kernel_db = make_kernel_db();
  for (auto& r : regs) r.assign(607, 0);
  swtag.assign(780, 0);
  bind();
}

void FrameFixture::bind() {
  std::memset(static_cast<void*>(&proc.inputF1), 0, offsetof(QELVOProcInfo, refocusIn));
  proc.refocusIn.keyframeList.clear();
  proc.refocusIn.isKeyFrame = 0;
  proc.refocusIn.frameId = 0;
  proc.refocusIn.dof = 0;
  std::memset(&proc.refocusIn.focusInfo, 0, sizeof proc.refocusIn.focusInfo);
  std::memset(&proc.refocusIn.bokparams, 0, sizeof proc.refocusIn.bokparams);
  proc.inputF1 = inF1.info();
  proc.inputF2 = inF2.info();
  set_reference_request(proc, tuning, kernel_db);
  proc.frameId = 0;
  proc.boost = 0;
  proc.zoomRatio = 1.0f;
  const uint32_t w = inF1.width(), h = inF1.height();
  proc.bokFocusIn.frameId = 0;
  proc.bokFocusIn.box0[0] = static_cast<int32_t>(w / 2 - w / 8);
  proc.bokFocusIn.box0[1] = static_cast<int32_t>(h / 2 - h / 8);
  proc.bokFocusIn.box1[0] = static_cast<int32_t>(w / 2 + w / 8);
  proc.bokFocusIn.box1[1] = static_cast<int32_t>(h / 2 + h / 8);
  proc.bokFocusIn.conf = 100;
  proc.refocusIn.bokparams.zoomRatio = BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f};

  std::memset(&result, 0, sizeof result);
  result.outputF1 = outF1.info();
  result.outputF2 = outF2.info();
  for (int p = 0; p < 3; ++p) reg_ptrs[p] = regs[p].data();
  result.bokD1aRegs.regs = reg_ptrs;
  result.swtagBuf = nullptr;
}

// Another call refills the same vector, so a va returned earlier may dangle.
QELVOBufferInfo FrameFixture::working_info(size_t bytes) {
  working.assign(bytes, 0);
  QELVOBufferInfo b;
  std::memset(&b, 0, sizeof b);
  b.fd = -1;
  b.va = working.data();
  return b;
}

}  // namespace qelvo_test
