// The exported interface of the bokeh control library.
//
// Calling order: CreateInstance -> Init -> GetWorkingBufSize ->
// SetWorkingBufAddr -> Main (once per frame) -> DestroyInstance.
#ifndef ZYNQELVO_H
#define ZYNQELVO_H

#include <cstdint>

#include "QELVOTypes.h"

class QELVO_EXPORT ZYNQELVO {
 public:
  // Logs the version line and creates an instance.
  static ZYNQELVO* CreateInstance();

  virtual void DestroyInstance(ZYNQELVO* instance) = 0;
  virtual ~ZYNQELVO();
  virtual int32_t Init(QELVOInitInfo* initInfo);
  virtual int32_t Main(QELVOProcInfo* procInfo, QELVOResultInfo* resultInfo);
  virtual uint32_t GetWorkingBufSize();
  virtual int32_t SetWorkingBufAddr(QELVOBufferInfo* workingBuf);
};

#endif
