// A small scene for end-to-end tests: depth planes, output planes, the
// preset tuning database, a kernel database, register images, a working
// buffer and the records that name them. Every plane is allocated exactly to
// its size with guard bytes around it, so an overrun shows up as changed
// guard bytes (and under AddressSanitizer as a report).
#ifndef QELVO_TEST_FRAME_FIXTURE_H
#define QELVO_TEST_FRAME_FIXTURE_H

#include <cstdint>
#include <vector>

#include "QELVOTypes.h"
#include "scene_kit.h"

namespace qelvo_test {

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardBytes = 64;

// A byte plane with guard bytes before and after it.
class Plane {
 public:
  Plane() = default;
  Plane(uint32_t width, uint32_t height, uint32_t stride, uint8_t fill = 0);
  uint8_t* data() { return storage_.data() + kGuardBytes; }
  const uint8_t* data() const { return storage_.data() + kGuardBytes; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t stride() const { return stride_; }
  size_t bytes() const { return bytes_; }
  uint8_t& at(uint32_t x, uint32_t y) { return data()[static_cast<size_t>(y) * stride_ + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return data()[static_cast<size_t>(y) * stride_ + x]; }
  bool guards_intact() const;
  QELVOBufferInfo info() const;

 private:
  uint32_t width_ = 0, height_ = 0, stride_ = 0;
  size_t bytes_ = 0;
  std::vector<uint8_t> storage_;
};

// A depth scene of the kit in the plane (by default the fixture's: a near
// subject in the middle of a far background ramp, like an inverted-polarity
// disparity map).
void fill_scene_depth(Plane& plane, uint32_t seed = 1, DepthScene scene = DepthScene::kSubjectOnRamp);

// Preset tuning database as a mutable copy.
std::vector<uint32_t> preset_tuning();

struct FrameFixture {
  // F1 w x h, F2 w2 x h2 (default quarter size), strides padded by 16.
  FrameFixture(uint32_t w = 64, uint32_t h = 48, uint32_t w2 = 16, uint32_t h2 = 12);

  Plane inF1, inF2, outF1, outF2;
  std::vector<uint32_t> tuning;
  std::vector<uint8_t> kernel_db;
  std::vector<uint32_t> regs[3];
  uint32_t* reg_ptrs[3];
  std::vector<uint32_t> swtag;
  std::vector<uint8_t> working;

  QELVOProcInfo proc;
  QELVOResultInfo result;

  // Re-points the records at the fixture's buffers (after changing any).
  void bind();
  // Allocates a working buffer of the given size (bytes).
  QELVOBufferInfo working_info(size_t bytes);
};

}  // namespace qelvo_test

#endif
