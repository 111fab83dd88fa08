#include "QELVOCore.h"
#include "log.h"

int32_t QELVOCore::Main(QELVOProcInfo* proc, QELVOResultInfo* result) {
  (void)result;
  utilTraceBegin("QELVO_MAIN");

  // Latch the frame: the F1 depth map's geometry is the working geometry.
  width = proc->inputF1.width;
  height = proc->inputF1.height;
  stride = proc->inputF1.stride;
  action = proc->action;
  frameId = proc->frameId;
  dof = proc->dof;
  boost = proc->boost;
  tuningDB = proc->tuningDB;

  if (proc->tuningDBSize != kTuningDBBytes) {
    QELVO_LOG("[warning][core_main] tuningDB size mismatch, expected %zu, actual %zu\n",
              static_cast<size_t>(kTuningDBBytes), static_cast<size_t>(proc->tuningDBSize));
  }
  if (proc->kernelDBSize != kKernelDBBytes) {
    QELVO_LOG("[warning][core_main] kernelDB size mismatch, expected %zu, actual %zu\n",
              static_cast<size_t>(kKernelDBBytes), static_cast<size_t>(proc->kernelDBSize));
  }

  utilTraceEnd();
  return 0;
}
