/*
 * Forwards the public interface to a heap-allocated QELVOCore that each AppQELVO creates in its
 * constructor and deletes in its destructor. The base-class versions only log and return 1, while
 * the AppQELVO ones return 2 for a null argument. Init has to run first, because the working
 * buffer's size and layout follow from the width and height it stores.
 */
#include "AppQELVO.h"
#include "QELVOCore.h"
#include "log.h"

namespace {
constexpr const char* kVersion = "V4.5.15.20250627";
}

ZYNQELVO* ZYNQELVO::CreateInstance() {
  QELVO_LOG("getInstance VERSION %s \n", kVersion);
  // The caller owns the returned object and releases it through DestroyInstance.
  return new AppQELVO();
}

ZYNQELVO::~ZYNQELVO() {}

int32_t ZYNQELVO::Init(QELVOInitInfo*) {
  utilLOGD(UTIL_MODULE_QELVO, "ZYNQELVO", "ZYNQELVO Init \n");
  return 1;
}

int32_t ZYNQELVO::Main(QELVOProcInfo*, QELVOResultInfo*) {
  utilLOGD(UTIL_MODULE_QELVO, "ZYNQELVO", "ZYNQELVO Main \n");
  return 1;
}

uint32_t ZYNQELVO::GetWorkingBufSize() {
  utilLOGD(UTIL_MODULE_QELVO, "ZYNQELVO", "ZYNQELVO GetWorkingBufSize \n");
  return 1;
}

int32_t ZYNQELVO::SetWorkingBufAddr(QELVOBufferInfo*) {
  utilLOGD(UTIL_MODULE_QELVO, "ZYNQELVO", "ZYNQELVO SetWorkingBufAddr \n");
  return 1;
}

AppQELVO::AppQELVO() : core(nullptr) {
  QELVO_LOG("AppQELVO constructor++\n");
  core = new QELVOCore();
  QELVO_LOG("AppQELVO constructor--\n");
}

ZYNQELVO* AppQELVO::GetInstance() { return ZYNQELVO::CreateInstance(); }

void AppQELVO::DestroyInstance(ZYNQELVO* instance) {
  if (instance != nullptr) delete instance;
}

AppQELVO::~AppQELVO() {
  QELVO_LOG("AppQELVO destructor++\n");
  if (core != nullptr) {
    delete core;
    core = nullptr;
  }
  QELVO_LOG("AppQELVO destructor--\n");
}

int32_t AppQELVO::Init(QELVOInitInfo* initInfo) {
  if (initInfo == nullptr) {
    QELVO_LOG("initInfo is NULL\n");
    return 2;
  }
  // The core's own return value is dropped, so 0 says only that the pointer check passed.
  core->Init(initInfo);
  return 0;
}

int32_t AppQELVO::Main(QELVOProcInfo* procInfo, QELVOResultInfo* resultInfo) {
  if (procInfo == nullptr || resultInfo == nullptr) {
    QELVO_LOG("bokProcInfo or bokResultInfo is NULL\n");
    return 2;
  }
  // A frame without its databases cannot run at all.
  if (procInfo->tuningDB == nullptr || procInfo->kernelDB == nullptr) {
    QELVO_LOG("tuningDB or kernelDB is NULL\n");
    return 2;
  }
  core->Main(procInfo, resultInfo);
  return 0;
}

// The size is width * height * 7 + 3120: 640 x 480 gives 2153520 bytes, and an instance without
// Init reports 3120.
uint32_t AppQELVO::GetWorkingBufSize() { return core->GetWorkingBufSize(); }

int32_t AppQELVO::SetWorkingBufAddr(QELVOBufferInfo* workingBuf) {
  if (workingBuf == nullptr) {
    QELVO_LOG("workingBuf address is NULL\n");
    return 2;
  }
  core->SetWorkingBufAddr(workingBuf);
  return 0;
}
