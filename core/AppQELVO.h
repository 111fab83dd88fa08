// The implementation behind ZYNQELVO: checks the caller's pointers and
// forwards every operation to the engine it owns.
#ifndef QELVO_APP_H
#define QELVO_APP_H

#include "ZYNQELVO.h"

class QELVOCore;

class QELVO_EXPORT AppQELVO : public ZYNQELVO {
 public:
  AppQELVO();
  static ZYNQELVO* GetInstance();

  void DestroyInstance(ZYNQELVO* instance) override;
  ~AppQELVO() override;
  int32_t Init(QELVOInitInfo* initInfo) override;
  int32_t Main(QELVOProcInfo* procInfo, QELVOResultInfo* resultInfo) override;
  uint32_t GetWorkingBufSize() override;
  int32_t SetWorkingBufAddr(QELVOBufferInfo* workingBuf) override;

  AppQELVO(const AppQELVO&) = delete;
  AppQELVO& operator=(const AppQELVO&) = delete;

  QELVOCore* core;
};

#endif
