// The vision-processor offload of the blur-map refinement: owns the pattern
// runtime's player, pattern, graph and node, three memories of its own (the
// argument block, the working tables and the result word) and the frame
// planes it imports by file descriptor, and runs one frame's refinement as a
// job of the kernel package.
#ifndef QELVO_CORE_VPU_H
#define QELVO_CORE_VPU_H

#include <cstdint>
#include <map>

#include "QELVOTypes.h"
#include "offload_format.h"
#include "xelp_pattern.h"

class QELVOCore;

class QELVO_EXPORT QELVOCoreVPU {
 public:
  // Results of Core.
  static constexpr int32_t kOffloaded = 0;     // both outputs and inpaint_count come from the job
  static constexpr int32_t kNotOffloaded = 1;  // nothing usable ran: refine this frame on the CPU

  QELVOCoreVPU();
  ~QELVOCoreVPU();
  QELVOCoreVPU(const QELVOCoreVPU&) = delete;
  QELVOCoreVPU& operator=(const QELVOCoreVPU&) = delete;

  // Builds player, pattern, argument table and graph; stops at the first
  // failure. Always 0.
  int32_t Init(QELVOInitInfo* initInfo);
  // Creates and maps the argument, working-table and result memories
  // (releasing those of an earlier call first). The argument is not read.
  // Always 0.
  int32_t SetWorkingBufAddr(QELVOBufferInfo* workingBuf);
  // (width + height) * 6 + 256, 32-bit unsigned.
  uint32_t GetWorkingBufSize();
  // One frame's refinement as a job of the package: writes outputF1 and
  // outputF2 through their descriptors and sets core->inpaint_count.
  // kOffloaded when the job ran to a good end with every argument bound;
  // kNotOffloaded otherwise (set-up incomplete, tables that do not fit, a
  // plane that could not be imported, a failed bind or node update, play or
  // wait): the caller then runs the CPU chain for the frame, and
  // inpaint_count is the result word of a job that was started, else 0. A
  // failed bind or update starts no job.
  int32_t Core(QELVOProcInfo* proc, QELVOResultInfo* result, QELVOCore* core);

  // Whether the whole set-up succeeded: Init to its end with all seven
  // arguments named, and the three memories created and mapped.
  bool IsReady() const;

  // ---- state, in its fixed order ----
  uint32_t width;
  uint32_t height;
  uint32_t workingBufSize;
  uint8_t detailLog;
  XelpPlayer player;
  XelpPattern pattern;
  XelpGraph patternGraph;
  XelpNode patternNodeHdl;
  XelpJob patternJobHdlPre;
  uint32_t lastErrCode;
  uint64_t argSizes[qelvo::vpu::kArgSlots];
  XelpMem inDepthF1Mem;
  XelpMem inDepthF2Mem;
  XelpMem outDepthF1Mem;
  XelpMem outDepthF2Mem;
  XelpMem workingBufMem;
  XelpMem argMem;
  XelpMem inpaintJBFBypassMem;
  uint32_t argStaging[sizeof(QELVOVPUArgs) / 4];
  uint32_t argIds[qelvo::vpu::kArgSlots];
  std::map<uint32_t, XelpMem> fdMap;
  uint8_t* argVA;
  uint8_t* wrkVA;
  uint32_t* inpaintCountVA;
  uint8_t firstFrame;

  // ---- set-up and table bookkeeping ----
  uint8_t initComplete;     // Init reached its end
  uint8_t argsNamed;        // every slot's name came in the argument table
  uint8_t memoriesReady;    // the three memories exist and are mapped
  uint8_t memoriesCreated;  // SetWorkingBufAddr has run (a later call releases first)
  uint32_t tableGeometry[4];  // F1 width, height, F2 width, height of the working tables
  // The buffer each fdMap descriptor named when it was imported, so that a
  // descriptor number the caller reuses for another buffer is imported anew
  // instead of reaching the old one.
  struct FdIdentity {
    uint64_t device;
    uint64_t inode;
  };
  std::map<uint32_t, FdIdentity> fdIdentity;
  // Causes of a CPU fallback already reported once on this object.
  uint8_t warnedTablesTooLarge;  // working tables larger than the working memory
  uint8_t warnedIndexRange;      // an F2 side beyond the tables' 16-bit indexes

 private:
#define QELVO_VPU_INTERNAL __attribute__((visibility("hidden")))
  QELVO_VPU_INTERNAL bool WriteTables(const QELVOProcInfo* proc, const QELVOCore* core);
  QELVO_VPU_INTERNAL bool ImportPlanes(const QELVOProcInfo* proc, const QELVOResultInfo* result);
  // Unmaps and destroys the three memories and clears their handles and
  // addresses, logging each failed release. everyHandle: every release is
  // called, also on a handle never created (the teardown); else only what
  // was created and mapped is released (a second SetWorkingBufAddr).
  QELVO_VPU_INTERNAL void ReleaseMemories(bool everyHandle);
#undef QELVO_VPU_INTERNAL
};

#endif
