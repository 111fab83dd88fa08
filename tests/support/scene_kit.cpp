#include "scene_kit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qelvo_test {

FdPlane::FdPlane(uint32_t width, uint32_t height, uint32_t stride, uint8_t fill, const char* name)
    : width_(width), height_(height), stride_(stride) {
  bytes_ = height == 0 ? 0 : static_cast<size_t>(height - 1) * stride + width;
  fd_ = memfd_create(name, MFD_CLOEXEC);
  if (fd_ >= 0 && bytes_ != 0 && ftruncate(fd_, static_cast<off_t>(bytes_)) == 0) {
    void* va = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (va != MAP_FAILED) {
      va_ = static_cast<uint8_t*>(va);
      std::memset(va_, fill, bytes_);
      return;
    }
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  heap_.assign(bytes_, fill);
  va_ = heap_.data();
}

FdPlane::~FdPlane() {
  if (fd_ >= 0) {
    munmap(va_, bytes_);
    close(fd_);
  }
}

QELVOBufferInfo plane_info(uint32_t width, uint32_t height, uint32_t stride, size_t size, int32_t fd, uint8_t* va) {
  QELVOBufferInfo b;
  std::memset(&b, 0, sizeof b);
  b.width = width;
  b.height = height;
  b.stride = stride;
  b.size = static_cast<uint32_t>(size);
  b.fd = fd;
  b.va = va;
  return b;
}

QELVOBufferInfo FdPlane::info() const { return plane_info(width_, height_, stride_, bytes_, fd_, va_); }

namespace {

uint8_t subject_on_ramp(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
  // Background: a gentle ramp of far depths.
  uint32_t v = 60 + (x * 40) / (w ? w : 1) + (y * 20) / (h ? h : 1);
  // Subject: an ellipse in the centre, near.
  int64_t dx = static_cast<int64_t>(x) * 2 - static_cast<int64_t>(w);
  int64_t dy = static_cast<int64_t>(y) * 2 - static_cast<int64_t>(h);
  int64_t rx = w / 2 + 1, ry = h * 3 / 4 + 1;
  if (dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry) v = 170 + ((x + y + seed) % 7);
  return static_cast<uint8_t>(v);
}

uint8_t soft_disc(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
  const double cx = w * 0.5 + (seed % 3), cy = h * 0.5, r = std::min(w, h) * 0.3 + 1.0;
  const double bg = 40.0 + (x * 30.0) / w + (y * 20.0) / h;
  const double d = std::hypot(x - cx, y - cy);
  const double t = std::min(1.0, std::max(0.0, (r - d) / 3.0));
  const uint32_t noise = (x * 7u + y * 13u + seed * 31u) % 9u;
  const int v = static_cast<int>(bg + t * (210.0 - bg)) + static_cast<int>(noise) - 4;
  return static_cast<uint8_t>(std::min(255, std::max(0, v)));
}

uint8_t person_and_object(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const double w = width, h = height;
  const double u = (x + 0.5) / w, v = (y + 0.5) / h;
  double d = 40.0 + 30.0 * v;                                          // far ground
  if (std::abs(u - 0.5) < 0.15 && std::abs(v - 0.5) < 0.3) d = 120.0;  // person in focus
  const double edge = (0.3 - u) / 0.05;                                // near object, soft edge
  if (edge > 0.0) d += std::min(edge, 1.0) * (210.0 - d);
  return static_cast<uint8_t>(d + 0.5);
}

uint8_t person_and_leaves(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double u = (x + 0.5) / w, v = (y + 0.5) / h;
  double d = 40.0 + 30.0 * v;
  if (std::fabs(u - 0.5) < 0.12 && std::fabs(v - 0.5) < 0.3) d = 120.0;
  for (int leaf = 0; leaf < 6; ++leaf) {
    const double cu = leaf < 3 ? 0.12 : 0.88, cv = 0.18 + 0.32 * (leaf % 3);
    const double r = std::hypot((u - cu) * 1.8, v - cv);
    const double t = std::clamp((0.13 - r) / 0.01, 0.0, 1.0);
    d += t * (215.0 - d);
  }
  return static_cast<uint8_t>(d + 0.5);
}

uint8_t demo(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double fw = w, fh = h;
  double v = 70.0 + 60.0 * y / fh;
  const double bx = (x - 0.5 * fw) / (0.22 * fw), by = (y - 0.80 * fh) / (0.45 * fh);  // body
  const double hx = (x - 0.5 * fw) / (0.09 * fw), hy = (y - 0.33 * fh) / (0.15 * fh);  // head
  if (bx * bx + by * by <= 1.0 || hx * hx + hy * hy <= 1.0) v = 190.0 - 40.0 * x / fw;
  return static_cast<uint8_t>(v);
}

uint8_t scene_value(DepthScene scene, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
  switch (scene) {
    case DepthScene::kSubjectOnRamp:
      return subject_on_ramp(x, y, w, h, seed);
    case DepthScene::kSoftDisc:
      return soft_disc(x, y, w, h, seed);
    case DepthScene::kPersonAndObject:
      return person_and_object(x, y, w, h);
    case DepthScene::kPersonAndLeaves:
      return person_and_leaves(x, y, w, h);
    case DepthScene::kDemo:
      break;
  }
  return demo(x, y, w, h);
}

}  // namespace

void fill_depth_scene(DepthScene scene, uint8_t* plane, uint32_t width, uint32_t height, uint32_t stride,
                      uint32_t seed, size_t bytes) {
  if (width == 0 || height == 0) return;
  uint64_t rows = height;
  if (bytes != SIZE_MAX) rows = stride == 0 ? 1 : std::min<uint64_t>(height, (bytes + stride - 1) / stride);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t o = static_cast<size_t>(y) * stride + x;
      if (o >= bytes) break;
      plane[o] = scene_value(scene, x, y, width, height, seed);
    }
  }
}

std::vector<uint8_t> make_kernel_db() {
  std::vector<uint8_t> db(kKernelDBBytes);
  for (uint32_t k = 0; k < kKernelTemplateCount; ++k) {
    for (uint32_t i = 0; i < kKernelTemplateBytes / 4; ++i) {
      const uint32_t w = (k << 24) | i;
      for (int b = 0; b < 4; ++b) db[k * kKernelTemplateBytes + 4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
    }
  }
  return db;
}

void set_reference_request(QELVOProcInfo& proc, const std::vector<uint32_t>& tuning,
                           const std::vector<uint8_t>& kernel_db) {
  proc.tuningDB = tuning.data();
  proc.kernelDB = kernel_db.data();
  proc.tuningDBSize = tuning.size() * 4;
  proc.kernelDBSize = kernel_db.size();
  proc.action = 0;
  proc.dof = 40;
  proc.kernelID = 0;
  proc.sensorCrop = BOKSensorCrop{4000, 3000, 0, 0, 4000, 3000, 4000, 3000, 0, 0, 4000, 3000};
  proc.yuvoR1Crop = BOKYuvoCrop{1920, 1080, 0, 0, 1920, 1080, 1920, 1080};
}

}  // namespace qelvo_test
