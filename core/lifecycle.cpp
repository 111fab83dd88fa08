#include <cstdlib>
#include <cstring>

#include "QELVOCore.h"
#include "QELVOCoreVPU.h"
#include "log.h"

namespace {

const int32_t kLowpassKernels[3][5] = {{0, 0, 16, 0, 0}, {0, 4, 8, 4, 0}, {1, 4, 6, 4, 1}};

}  // namespace

QELVOCore::QELVOCore() {
  QELVO_LOG("QELVOCore Constructor++\n");
  // Members that are written before they are read still start from zero, so
  // nothing a caller can observe is ever uninitialised memory.
  std::memset(jbf_range_lut, 0, sizeof jbf_range_lut);
  std::memset(static_cast<void*>(bok_f), 0, sizeof bok_f);
  focus_change_threshold = 0;
  vpu_reserved_arg = 0;
  lpf_sel = 0;
  alpha = 0;
  inpaint_count = 0;
  width = 0;
  height = 0;
  stride = 0;
  action = 2;
  frameId = 0;
  dof = 0;
  boost = 0;
  lpf_temp_buf = nullptr;
  std::memcpy(lpf_kernels, kLowpassKernels, sizeof lpf_kernels);
  qelvo::adb_param_set_defaults(adbParam);
  qelvo::adb_param_set_defaults(lib_status);
  tuningDB = nullptr;
  zoom_ratio = BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f};
  zoom_ratio_pre = BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f};
  swtag_block = nullptr;
  kernel_template[0] = kernel_template[1] = kernel_template[2] = nullptr;
  std::memset(boost_lut, 0, sizeof boost_lut);
  std::memset(sigmoid_lut, 0, sizeof sigmoid_lut);
  bok_params = BOKParams{0, 0, 0, 0, 0, 0, 0, 0, BOKZoomRatio{1.0f, 1.0f, 1.0f, 1.0f}};
  bm_params = BMParams{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  bm_params_cvt = BMParams{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  dof_norm = 40;
  dof_max_blur_value_bg = 0;
  dof_max_blur_value_fg = 0;
  for (int i = 0; i < 4; ++i) {
    dof_blur_gain_fg_pts[i] = 0.0;
    dof_blur_gain_bg_pts[i] = 0.0;
    dof_clear_range_pts[i] = 0.0;
  }
  focus_min_val = 0;
  focus_max_val = 0;
  optim_bg_depth_weight = 0.74f;
  optim_fg_depth_weight = 0.775f;
  isz_mag = 2.0f;
  x_bg = 2.0f;
  x_fg = 2.0f;
  std::memset(bm_lut, 0, sizeof bm_lut);
  dof_gain_bg = 0;
  dof_gain_fg = 0;
  dof_clear_range = 0;
  optim_gain_bg = 0;
  optim_gain_fg = 0;
  focus = -1.0;
  focus_pre = -1.0;
  focus_reset = 1;
  focus_bank_index = 0;
  std::memset(focus_bank, 0, sizeof focus_bank);
  focus_iir_count = 0;
  first_frame_done = 0;
  boost_tables_ready = 0;
  isz_active = 1;
  isz_iir_count = 0;
  for (int p = 0; p < 3; ++p) {
    pass_clear_in_lpf_en[p] = 0;
    pass_clear_in_lpf_sel[p] = 0;
  }
  inpaint_trigger_count = 0;
  jbf_lut_pending = 1;
  fg_mask_buf = nullptr;
  blur_buf_a = nullptr;
  blur_buf_b = nullptr;
  xpu = 1;
  vpuInstance = nullptr;
  refinement_path = qelvo::RefinementPath::kPassThrough;
  QELVO_LOG("QELVOCore Constructor--\n");
}

QELVOCore::~QELVOCore() {
  QELVO_LOG("QELVOCore destructor++\n");
  if (vpuInstance != nullptr) {
    // The switch is only changed by Init, which replaces the object; a
    // caller that cleared it by hand still gets the object released.
    if (xpu == 1) QELVO_LOG("delete vpuInstance \n");
    delete vpuInstance;
    vpuInstance = nullptr;
  }
  QELVO_LOG("QELVOCore destructor--\n");
}

QELVOCore* QELVOCore::GetInstance() { return new QELVOCore(); }

void QELVOCore::DestroyInstance(QELVOCore* core) {
  if (core != nullptr) delete core;
}

int32_t QELVOCore::Init(QELVOInitInfo* initInfo) {
  width = initInfo->width;
  height = initInfo->height;
  QELVO_LOG("Init width(%d), height(%d)\n", static_cast<int>(width), static_cast<int>(height));
  SetAdbParam();
  delete vpuInstance;
  vpuInstance = nullptr;
  if (xpu == 1) {
    vpuInstance = new QELVOCoreVPU();
    vpuInstance->Init(initInfo);
  }
  return 0;
}

int32_t QELVOCore::SetAdbParam() {
  char value[128];
  std::memset(value, 0, sizeof value);
  if (utilPropertyGet("vendor.qelvo.debugLevel", value) != 0) {
    adbParam.debugLevel = static_cast<uint32_t>(std::atoi(value));
  }
  if (utilPropertyGet("vendor.qelvo.logLevel", value) != 0) {
    adbParam.logLevel = static_cast<uint32_t>(std::atoi(value));
  }
  if (utilPropertyGet("vendor.qelvo.xpu", value) != 0) {
    xpu = std::atoi(value) != 0 ? 1 : 0;
  }
  return 0;
}

namespace {

// Bytes of the working-buffer layout for W x H, or 0 when it does not fit
// the interface's 32-bit size.
uint64_t working_layout_bytes(uint32_t w, uint32_t h) {
  const uint64_t bytes = static_cast<uint64_t>(w) * h * 7u + 3120u;
  return bytes > 0xFFFFFFFFu ? 0 : bytes;
}

}  // namespace

uint32_t QELVOCore::GetWorkingBufSize() {
  // A size that 32 bits cannot hold is reported as the largest one, never
  // as a wrapped small one that the carving would then overrun.
  const uint64_t bytes = working_layout_bytes(width, height);
  return bytes == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

int32_t QELVOCore::SetWorkingBufAddr(QELVOBufferInfo* workingBuf) {
  uint8_t* base = workingBuf->va;
  const uint32_t wh = width * height;
  const bool fits = working_layout_bytes(width, height) != 0;
  if (base != nullptr && !fits) {
    QELVO_LOG("[warning][working_buf] working size %ux%u too large, working buffer not used\n", width, height);
  }
  if (base == nullptr || !fits) {
    // No buffer: leave every region unset rather than pointing into page zero.
    lpf_temp_buf = nullptr;
    fg_mask_buf = nullptr;
    blur_buf_a = nullptr;
    blur_buf_b = nullptr;
    swtag_block = nullptr;
  } else {
    lpf_temp_buf = reinterpret_cast<int32_t*>(base);
    fg_mask_buf = reinterpret_cast<bool*>(base + static_cast<size_t>(4u * wh));
    blur_buf_a = base + static_cast<size_t>(5u * wh);
    blur_buf_b = base + static_cast<size_t>(6u * wh);
    swtag_block = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(7u * wh));
  }
  if (xpu == 1 && vpuInstance != nullptr) vpuInstance->SetWorkingBufAddr(workingBuf);
  return 0;
}

void QELVOCore::showLog(std::string text) {
  while (text.size() > 1024) {
    size_t cut = text.find('\n', 900);
    if (cut == std::string::npos) cut = 1024;  // no line break to cut at: plain pieces
    QELVO_LOG("%s", text.substr(0, cut).c_str());
    text.erase(0, cut);
  }
  QELVO_LOG("%s", text.c_str());
}
