// Records exchanged between the camera pipeline and the bokeh control
// library. Their byte layout is part of the interface (64-bit, little-endian,
// natural alignment); every documented offset is checked below.
#ifndef QELVO_TYPES_H
#define QELVO_TYPES_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Marks what the shared library exports; everything else is hidden.
#define QELVO_EXPORT __attribute__((visibility("default")))

// Working image size handed to Init.
struct QELVOInitInfo {
  uint32_t width;
  uint32_t height;
};

// A plane or buffer descriptor.
struct QELVOBufferInfo {
  uint32_t width;     // pixels (one byte each)
  uint32_t height;    // rows
  // Row y starts at y * stride bytes, so rows may be further apart than width when lines are
  // padded.
  uint32_t stride;    // bytes between rows
  uint32_t size;      // byte count of the plane
  int32_t fd;         // dma-buf file descriptor
  // Fills bytes 20 to 31, which puts va at offset 32, a multiple of 8 as a 64-bit address needs.
  uint8_t reserved[12];
  uint8_t* va;        // CPU address
};

// Twelve 16-bit fields pack into 24 bytes without padding. Swapping two of them keeps the size and
// may pass the checks below, yet changes what the other side reads.
struct BOKSensorCrop {
  uint16_t pixel_array_width;
  uint16_t pixel_array_height;
  uint16_t sensor_offset_x0;
  uint16_t sensor_offset_y0;
  uint16_t sensor_size_w0;
  uint16_t sensor_size_h0;
  uint16_t sensor_scale_w;
  uint16_t sensor_scale_h;
  uint16_t sensor_offset_x1;
  uint16_t sensor_offset_y1;
  uint16_t sensor_size_w1;
  uint16_t sensor_size_h1;
};

struct BOKYuvoCrop {
  uint16_t in_width;
  uint16_t in_height;
  uint16_t offset_x;
  uint16_t offset_y;
  uint16_t usage_width;
  uint16_t usage_height;
  uint16_t out_width;
  uint16_t out_height;
};

struct BOKFocusInfo {
  uint32_t frameId;
  int32_t box0[2];  // x, y
  // Being inclusive, the corner belongs to the box: x from 10 in box0 to 19 here spans 19 - 10 + 1
  // = 10 columns.
  int32_t box1[2];  // x, y (inclusive)
  uint32_t conf;
};

// The five bytes of data are padded to 8 by the alignment of frameId, so list elements lie 8 bytes
// apart.
struct BOKKeyFrame {
  uint32_t frameId;
  uint8_t dof;
};

struct BOKZoomRatio {
  float app;
  float sensor;
  float p1;
  float p2;
};

// The same record serves as input, inside BOKRefocusInfo, and as output, inside QELVOResultInfo,
// so a layout change moves fields in both.
struct BOKParams {
  int32_t bm_en;
  int32_t bm_focus;
  // When non-zero, blur_map_params_value measures distance only below the focus and uses the
  // background gain and cap for every depth.
  int32_t bm_single_side;
  // Q5 fixed point, so 32 means a factor of one. A distance of 10 beyond the clear range with gain
  // 64 gives 10 * 64 >> 5 = 20, before the cap.
  int32_t bm_gain_bg;
  int32_t bm_gain_fg;
  // Subtracted from the distance to the focus before the gain applies. In the two-sided mapping,
  // focus 100 and range 5 leave depths 95 to 105 without blur.
  int32_t bm_clear_range;
  // The cap is applied after the gain and its shift, so it is in units of the final blur value.
  int32_t bm_max_blur_bg;
  int32_t bm_max_blur_fg;
  BOKZoomRatio zoomRatio;
};

struct BOKRefocusInfo {
  // The vector itself is part of the interface, so caller and library must agree on the standard
  // library's vector layout. It also means the record must be constructed and copied as an object,
  // not as raw bytes.
  std::vector<BOKKeyFrame> keyframeList;
  uint32_t isKeyFrame;
  uint32_t frameId;
  uint32_t dof;
  BOKFocusInfo focusInfo;
  BOKParams bokparams;
};

// Per-frame input. Filled by the caller, only read by the library.
struct QELVOProcInfo {
  QELVOBufferInfo inputF1;
  QELVOBufferInfo inputF2;
  // 310 words of 4 bytes make the 1240 bytes expected in tuningDBSize.
  const uint32_t* tuningDB;  // 310 words
  const uint8_t* kernelDB;   // 5 templates of 1508 bytes
  uint64_t tuningDBSize;     // expected 1240
  uint64_t kernelDBSize;     // expected 7540
  int32_t action;
  uint32_t frameId;
  uint32_t dof;
  uint32_t boost;
  uint32_t kernelID;
  float zoomRatio;
  BOKSensorCrop sensorCrop;
  BOKYuvoCrop yuvoR1Crop;
  BOKFocusInfo bokFocusIn;
  BOKRefocusInfo refocusIn;
};

// Number of 32-bit words of one per-pass register image.
constexpr uint32_t kBokD1aRegsWords = 607;

// The 24-byte register-image slot of the result: the address of an array of
// three register-image addresses (F0, F1, F2; a null entry skips that pass).
struct QELVORegImages {
  // Two levels of address: regs[0] to regs[2] are the images for F0 to F2, and any of them may be
  // null on its own.
  uint32_t** regs;
  uint64_t reserved[2];

  // Lets a plain array address be assigned to the slot. Only the address is stored, so the array
  // must outlive its use through the slot, and reserved keeps its old contents. Assigning one slot
  // to another still copies all 24 bytes.
  QELVORegImages& operator=(uint32_t** p) {
    regs = p;
    return *this;
  }
};

// Per-frame output.
struct QELVOResultInfo {
  QELVOBufferInfo outputF1;
  QELVOBufferInfo outputF2;
  QELVORegImages bokD1aRegs;
  // The 3120 bytes are 780 words of this element type.
  uint32_t* swtagBuf;  // at least 3120 bytes, or null
  BOKParams bokparams;
  uint32_t isKeyFrame;
};

constexpr uint32_t kKernelTemplateBytes = 1508;
constexpr uint32_t kKernelTemplateCount = 5;
// Equals 5 templates of 1508 bytes, but is written as a literal. No check here ties it to the two
// constants above, so change them together.
constexpr uint64_t kKernelDBBytes = 7540;
constexpr uint64_t kTuningDBBytes = 1240;
constexpr uint32_t kSwTagBlockBytes = 3120;

// These checks stop the build when a field moves. Without them, a caller built against the agreed
// layout would silently read or write the wrong bytes.
static_assert(sizeof(QELVOInitInfo) == 8, "QELVOInitInfo layout");
static_assert(offsetof(QELVOInitInfo, height) == 4, "QELVOInitInfo layout");

static_assert(sizeof(QELVOBufferInfo) == 40, "QELVOBufferInfo layout");
static_assert(offsetof(QELVOBufferInfo, height) == 4, "QELVOBufferInfo layout");
static_assert(offsetof(QELVOBufferInfo, stride) == 8, "QELVOBufferInfo layout");
static_assert(offsetof(QELVOBufferInfo, size) == 12, "QELVOBufferInfo layout");
static_assert(offsetof(QELVOBufferInfo, fd) == 16, "QELVOBufferInfo layout");
static_assert(offsetof(QELVOBufferInfo, va) == 32, "QELVOBufferInfo layout");

static_assert(sizeof(BOKSensorCrop) == 24, "BOKSensorCrop layout");
static_assert(offsetof(BOKSensorCrop, sensor_size_w0) == 8, "BOKSensorCrop layout");
static_assert(offsetof(BOKSensorCrop, sensor_scale_w) == 12, "BOKSensorCrop layout");
static_assert(offsetof(BOKSensorCrop, sensor_size_w1) == 20, "BOKSensorCrop layout");
static_assert(sizeof(BOKYuvoCrop) == 16, "BOKYuvoCrop layout");
static_assert(offsetof(BOKYuvoCrop, usage_width) == 8, "BOKYuvoCrop layout");
static_assert(offsetof(BOKYuvoCrop, out_width) == 12, "BOKYuvoCrop layout");
static_assert(sizeof(BOKFocusInfo) == 24, "BOKFocusInfo layout");
static_assert(offsetof(BOKFocusInfo, box0) == 4, "BOKFocusInfo layout");
static_assert(offsetof(BOKFocusInfo, box1) == 12, "BOKFocusInfo layout");
static_assert(offsetof(BOKFocusInfo, conf) == 20, "BOKFocusInfo layout");
static_assert(sizeof(BOKKeyFrame) == 8, "BOKKeyFrame layout");
static_assert(offsetof(BOKKeyFrame, dof) == 4, "BOKKeyFrame layout");
static_assert(sizeof(BOKZoomRatio) == 16, "BOKZoomRatio layout");
static_assert(offsetof(BOKZoomRatio, sensor) == 4, "BOKZoomRatio layout");
static_assert(offsetof(BOKZoomRatio, p1) == 8, "BOKZoomRatio layout");
static_assert(offsetof(BOKZoomRatio, p2) == 12, "BOKZoomRatio layout");
static_assert(sizeof(BOKParams) == 48, "BOKParams layout");
static_assert(offsetof(BOKParams, bm_focus) == 4, "BOKParams layout");
static_assert(offsetof(BOKParams, bm_gain_bg) == 12, "BOKParams layout");
static_assert(offsetof(BOKParams, bm_max_blur_fg) == 28, "BOKParams layout");
static_assert(offsetof(BOKParams, zoomRatio) == 32, "BOKParams layout");

// Three 8-byte addresses. A standard library mode that adds members to vector fails here rather
// than shifting every field after the list.
static_assert(sizeof(std::vector<BOKKeyFrame>) == 24, "keyframeList is three addresses");
static_assert(offsetof(BOKRefocusInfo, isKeyFrame) == 24, "BOKRefocusInfo layout");
static_assert(offsetof(BOKRefocusInfo, frameId) == 28, "BOKRefocusInfo layout");
static_assert(offsetof(BOKRefocusInfo, dof) == 32, "BOKRefocusInfo layout");
// The list takes 24 bytes and the three words after it 12, so the focus record starts at 36. Its
// own 24 bytes then put bokparams at 60.
static_assert(offsetof(BOKRefocusInfo, focusInfo) == 36, "BOKRefocusInfo layout");
static_assert(offsetof(BOKRefocusInfo, bokparams) == 60, "BOKRefocusInfo layout");
// Checks where the data ends rather than sizeof, because the vector's 8-byte alignment rounds the
// whole record up to 112.
static_assert(offsetof(BOKRefocusInfo, bokparams) + sizeof(BOKParams) == 108, "BOKRefocusInfo layout");

static_assert(offsetof(QELVOProcInfo, inputF1) == 0, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, inputF2) == 40, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, tuningDB) == 80, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, kernelDB) == 88, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, tuningDBSize) == 96, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, kernelDBSize) == 104, "QELVOProcInfo layout");
// Two 40-byte buffers and four 8-byte members come first: 80 + 32 = 112.
static_assert(offsetof(QELVOProcInfo, action) == 112, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, frameId) == 116, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, dof) == 120, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, boost) == 124, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, kernelID) == 128, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, zoomRatio) == 132, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, sensorCrop) == 136, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, yuvoR1Crop) == 160, "QELVOProcInfo layout");
static_assert(offsetof(QELVOProcInfo, bokFocusIn) == 176, "QELVOProcInfo layout");
// 176 + 24 = 200 is already a multiple of 8, so no padding comes before the record that begins
// with the vector.
static_assert(offsetof(QELVOProcInfo, refocusIn) == 200, "QELVOProcInfo layout");

static_assert(sizeof(QELVORegImages) == 24, "register-image slot layout");
static_assert(offsetof(QELVOResultInfo, outputF1) == 0, "QELVOResultInfo layout");
static_assert(offsetof(QELVOResultInfo, outputF2) == 40, "QELVOResultInfo layout");
static_assert(offsetof(QELVOResultInfo, bokD1aRegs) == 80, "QELVOResultInfo layout");
// The slot's reserved words matter here: 80 + 24 = 104, while a bare address would put swtagBuf at
// 88.
static_assert(offsetof(QELVOResultInfo, swtagBuf) == 104, "QELVOResultInfo layout");
static_assert(offsetof(QELVOResultInfo, bokparams) == 112, "QELVOResultInfo layout");
static_assert(offsetof(QELVOResultInfo, isKeyFrame) == 160, "QELVOResultInfo layout");

#endif
