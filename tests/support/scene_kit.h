// What the tests, the benchmarks and the qelvo_run tool share to build a
// frame: a plane backed by a memory file descriptor (as the camera pipeline
// hands planes over, so that the vision-processor path can import them), the
// synthetic depth scenes and the kernel database. Needs no test framework.
#ifndef QELVO_TEST_SCENE_KIT_H
#define QELVO_TEST_SCENE_KIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QELVOTypes.h"

namespace qelvo_test {

// The descriptor of a plane of height rows of width bytes at stride, size
// bytes long, shared through fd (-1: none) at va.
QELVOBufferInfo plane_info(uint32_t width, uint32_t height, uint32_t stride, size_t size, int32_t fd, uint8_t* va);

// A byte plane of exactly (height - 1) * stride + width bytes in an
// anonymous memory file, mapped shared. Where no memory file can be made it
// lives in plain memory and its descriptor is -1 (shared() is false).
class FdPlane {
 public:
  FdPlane(uint32_t width, uint32_t height, uint32_t stride, uint8_t fill = 0, const char* name = "qelvo-plane");
  ~FdPlane();
  FdPlane(const FdPlane&) = delete;
  FdPlane& operator=(const FdPlane&) = delete;

  bool shared() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint8_t* data() { return va_; }
  const uint8_t* data() const { return va_; }
  size_t bytes() const { return bytes_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t stride() const { return stride_; }
  std::vector<uint8_t> copy() const { return std::vector<uint8_t>(va_, va_ + bytes_); }
  QELVOBufferInfo info() const;

 private:
  uint32_t width_, height_, stride_;
  size_t bytes_;
  int fd_ = -1;
  uint8_t* va_ = nullptr;
  std::vector<uint8_t> heap_;
};

// The synthetic depth scenes (near is high). Each keeps the exact bytes its
// users were written against.
enum class DepthScene {
  // A near subject (an ellipse at 170..176, varying with the seed) in the
  // middle of a far ramp of 60..119: the frame fixture's scene.
  kSubjectOnRamp,
  // A near disc with a soft edge (to 210) in front of a far ramp (40..90),
  // a little noise from the seed, the disc shifted by seed % 3: the edge
  // marking finds pixels in the transition.
  kSoftDisc,
  // Far ground (40..70), a person at mid depth (120) in the centre and a
  // near object (210) with a soft edge on the left.
  kPersonAndObject,
  // Far ground (40..70), a person at mid depth (120) in the centre and six
  // near leaves (215) with soft edges across the frame: at the reference
  // geometry the leaves' borders mark a few percent of F2.
  kPersonAndLeaves,
  // The qelvo_run demo: a sloping background (70 at the top to 130 at the
  // bottom) and a subject (head and body) at 150..190, nearer on its left.
  kDemo,
};

// Writes the scene into width x height pixels at the given row distance.
// With bytes, only pixels inside the first bytes of the block are written
// (rows that start inside it; one row when the stride is 0).
void fill_depth_scene(DepthScene scene, uint8_t* plane, uint32_t width, uint32_t height, uint32_t stride,
                      uint32_t seed = 1, size_t bytes = SIZE_MAX);

// A kernel database whose template k holds the little-endian words
// (k << 24) | i.
std::vector<uint8_t> make_kernel_db();

// The request fields the tests, the benchmarks and qelvo_run set alike: the
// two databases (all of both vectors), action 0, dof 40, kernel template 0,
// and a 4000 x 3000 sensor read whole and scaled to a 1920 x 1080 output
// (sensor ratio 1 and p1 1, so p2 follows the zoom). The planes, the zoom,
// the focus box and the refocus record stay the caller's.
void set_reference_request(QELVOProcInfo& proc, const std::vector<uint32_t>& tuning,
                           const std::vector<uint8_t>& kernel_db);

}  // namespace qelvo_test

#endif
