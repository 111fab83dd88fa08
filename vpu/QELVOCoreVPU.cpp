// The offload object: runtime set-up, memories, teardown and the per-frame
// job. Every line here goes to the log whatever the log level.
#include "QELVOCoreVPU.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QELVOCore.h"
#include "log.h"
#include "numeric.h"
#include "pernox_platform.h"
#include "qelvo_batch.h"

namespace {

// The memory member bound to each argument slot.
XelpMem QELVOCoreVPU::* const kSlotMem[qelvo::vpu::kArgSlots] = {
    &QELVOCoreVPU::inDepthF1Mem, &QELVOCoreVPU::inDepthF2Mem, &QELVOCoreVPU::outDepthF1Mem,
    &QELVOCoreVPU::outDepthF2Mem, &QELVOCoreVPU::workingBufMem, &QELVOCoreVPU::argMem,
    &QELVOCoreVPU::inpaintJBFBypassMem};

// Upper bounds on what the argument table may claim before Init allocates
// for it; a runtime that reports more is treated as a failed query.
constexpr uint64_t kMaxArgCount = 1024;
constexpr uint64_t kMaxNamesBytes = 1u << 20;

// Source coordinates of the up-resize from n2 to n1 samples: map[k] =
// (k + 0.5) * (n2 / n1) - 0.5 in single precision, and the index: the map
// truncated toward zero, clamped to [0, n2 - 1]. The indexes are stored as
// 16-bit values, so n2 is at most 65536.
void write_axis(uint8_t* wrk, uint64_t map_at, uint64_t index_at, uint32_t n1, uint32_t n2) {
  // No samples means nothing to write, and the ratio below would divide by zero.
  if (n1 == 0) return;
  const float ratio = static_cast<float>(n2) / static_cast<float>(n1);
  const int32_t hi = static_cast<int32_t>(n2) - 1;
  for (uint32_t k = 0; k < n1; ++k) {
    // Sample centres are mapped, not edges. With n1 = 4 and n2 = 2 the ratio is 0.5, giving
    // positions -0.25, 0.25, 0.75 and 1.25 and indexes 0, 0, 0 and 1.
    const float half = static_cast<float>(k) + 0.5f;
    const float scaled = half * ratio;
    const float pos = scaled - 0.5f;
    int32_t idx = qelvo::sat_i32(pos);
    // The upper clamp runs before the lower one, so an n2 of 0, where hi is -1, still ends at
    // index 0 and not at a negative value that would become 65535 in 16 bits.
    idx = idx > hi ? hi : idx;
    idx = idx < 0 ? 0 : idx;
    const uint16_t idx16 = static_cast<uint16_t>(idx);
    // The position is stored unclamped, so the map can hold values below 0 or above n2 - 1 while
    // the index beside it stays in range.
    std::memcpy(wrk + map_at + 4 * static_cast<uint64_t>(k), &pos, 4);
    std::memcpy(wrk + index_at + 2 * static_cast<uint64_t>(k), &idx16, 2);
  }
}

// The buffer a descriptor names now; false when it names none.
bool fd_identity(int32_t fd, QELVOCoreVPU::FdIdentity* id) {
  struct stat sb;
  if (fd < 0 || fstat(fd, &sb) != 0) return false;
  // Descriptor numbers are reused after close, so the number alone does not identify a buffer; the
  // device and inode pair does. On failure id is left as the caller set it.
  id->device = static_cast<uint64_t>(sb.st_dev);
  id->inode = static_cast<uint64_t>(sb.st_ino);
  return true;
}

// Reads one kind of the pattern's argument information: its byte size, which
// size_ok must accept, then the answer into a zeroed buffer of that many
// bytes. False, after the failing step's line, when either step fails.
template <typename T, typename SizeOk>
bool read_arg_info(XelpPattern pattern, uint32_t type, SizeOk size_ok, std::vector<T>* answer) {
  uint64_t bytes = 0;
  if (xelpGetPatternArgInfoSize(pattern, type, &bytes) != 0 || !size_ok(bytes)) {
    QELVO_LOG("Failed to get pattern argument info size of type\n");
    return false;
  }
  answer->assign(static_cast<size_t>(bytes / sizeof(T)), T());
  if (xelpGetPatternArgInfo(pattern, type, answer->data(), bytes) != 0) {
    QELVO_LOG("Failed to get pattern argument info of type\n");
    return false;
  }
  return true;
}

// A trace section open for the life of the object, so that every way out of
// a scope closes the section it opened.
class TraceSection {
 public:
  explicit TraceSection(const char* name) { utilTraceBegin(name); }
  ~TraceSection() { utilTraceEnd(); }
  TraceSection(const TraceSection&) = delete;
  TraceSection& operator=(const TraceSection&) = delete;
};

// Log and name formats for one plane. size_line takes an int and a long, the other three take one
// int, so a changed format must keep those argument types.
struct PlaneInfo {
  const char* size_line;
  const char* name_format;
  const char* import_failed_line;
  const char* map_line;
};

// Rows follow the order F1 in, F2 in, F1 out, F2 out. ImportPlanes uses one index for this table,
// its own planes array and the first four entries of kSlotMem, so all three must be reordered
// together.
const PlaneInfo kPlanes[4] = {
    {"inputF1 dma-buf %d size : %ld bytes\n", "qelvoInDepthF1%d", "xelpImportMem inDepthF1Mem failed %d\n",
     "QEL_VO_INPUT_DEPTH_F1 add fd %d into map\n"},
    {"inputF2 dma-buf %d size : %ld bytes\n", "qelvoInDepthF2%d", "xelpImportMem inDepthF2Mem failed %d\n",
     "QEL_VO_INPUT_DEPTH_F2 add fd %d into map\n"},
    {"outputF1 dma-buf %d size : %ld bytes\n", "qelvoOutDepthF1%d", "xelpImportMem outDepthF1Mem failed %d\n",
     "QEL_VO_OUTPUT_DEPTH_F1 add fd %d into map\n"},
    {"outputF2 dma-buf %d size : %ld bytes\n", "qelvoOutDepthF2%d", "xelpImportMem outDepthF2Mem failed %d\n",
     "QEL_VO_OUTPUT_DEPTH_F2 add fd %d into map\n"},
};

}  // namespace

QELVOCoreVPU::QELVOCoreVPU()
    : width(0),
      height(0),
      workingBufSize(0),
      detailLog(0),
      player(nullptr),
      pattern(nullptr),
      patternGraph(nullptr),
      patternNodeHdl(nullptr),
      patternJobHdlPre(nullptr),
      lastErrCode(0),
      argSizes{},
      inDepthF1Mem(nullptr),
      inDepthF2Mem(nullptr),
      outDepthF1Mem(nullptr),
      outDepthF2Mem(nullptr),
      workingBufMem(nullptr),
      argMem(nullptr),
      inpaintJBFBypassMem(nullptr),
      argStaging{},
      argIds{},
      argVA(nullptr),
      wrkVA(nullptr),
      inpaintCountVA(nullptr),
      firstFrame(1),
      initComplete(0),
      argsNamed(0),
      memoriesReady(0),
      memoriesCreated(0),
      tableGeometry{},
      warnedTablesTooLarge(0),
      warnedIndexRange(0) {
  QELVO_LOG("QELVOCoreVPU Constructor++\n");
  char value[128];
  std::memset(value, 0, sizeof value);
  if (utilPropertyGet("vendor.qelvo.detailLog", value) != 0) {
    value[sizeof value - 1] = '\0';
    // The low 8 bits of the decimal value (an out-of-range number saturates
    // first, as the C library's conversion does).
    detailLog = static_cast<uint8_t>(static_cast<unsigned long>(std::strtol(value, nullptr, 10)));
  }
  QELVO_LOG("QELVOCoreVPU Constructor--\n");
}

int32_t QELVOCoreVPU::Init(QELVOInitInfo* initInfo) {
  QELVO_LOG("QELVOCoreVPU Init++\n");
  width = initInfo->width;
  height = initInfo->height;

  player = xelpCreatePlayer("Camera QELVO Player");
  if (player == nullptr) {
    QELVO_LOG("xelpCreatePlayer fail\n");
    return 0;
  }
  pattern = xelpCreatePattern(player, qelvoBatch, qelvoBatch_len, "qelvoBatch");
  if (pattern == nullptr) {
    QELVO_LOG("xelpCreatePattern qelvoBatch fail\n");
    return 0;
  }

  uint64_t count = 0;
  if (xelpGetPatternArgInfo(pattern, XELP_ARG_INFO_COUNT, &count, sizeof count) != 0 || count > kMaxArgCount) {
    QELVO_LOG("Failed to get pattern argument number\n");
    return 0;
  }
  // The id and size answers must be exactly count entries: a runtime that
  // reports another byte size would otherwise write past the buffers.
  std::vector<uint32_t> ids;
  std::vector<uint64_t> sizes;
  std::vector<char> names;
  if (!read_arg_info(pattern, XELP_ARG_INFO_IDS, [count](uint64_t bytes) { return bytes == count * 4; }, &ids) ||
      !read_arg_info(pattern, XELP_ARG_INFO_SIZES, [count](uint64_t bytes) { return bytes == count * 8; }, &sizes) ||
      !read_arg_info(pattern, XELP_ARG_INFO_NAMES, [](uint64_t bytes) { return bytes <= kMaxNamesBytes; }, &names)) {
    return 0;
  }

  // The names, ";" between them, up to the first NUL (or the buffer's end).
  const std::string text = names.empty() ? std::string() : std::string(names.data(), strnlen(names.data(), names.size()));
  bool named[qelvo::vpu::kArgSlots] = {};
  size_t pos = 0;
  for (uint64_t i = 0; i < count && pos < text.size(); ++i) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(pos, end - pos);
    pos = end + 1;
    QELVO_LOG("[host] pattern arg[%u]: id=%u, size=%zu, name=%s\n", static_cast<unsigned>(i), ids[i],
              static_cast<size_t>(sizes[i]), name.c_str());
    for (int s = 0; s < qelvo::vpu::kArgSlots; ++s) {
      if (name == qelvo::vpu::kArgNames[s]) {
        argIds[s] = ids[i];
        argSizes[s] = sizes[i];
        named[s] = true;
      }
    }
  }
  argsNamed = 1;
  for (bool n : named) argsNamed = static_cast<uint8_t>(argsNamed && n);

  patternGraph = xelpCreatePatternGraph(player, "qelvo");
  if (patternGraph == nullptr) {
    QELVO_LOG("Failed to create pattern graph\n");
    return 0;
  }
  if (xelpAddPattern(patternGraph, pattern, 0, nullptr, &patternNodeHdl, "qelvo") != 0) {
    QELVO_LOG("Failed to add pattern to graph\n");
    return 0;
  }
  if (xelpBuildPatternGraph(patternGraph) != 0) {
    QELVO_LOG("Failed to build pattern graph\n");
    return 0;
  }
  if (xelpSetPatternNodeOption(patternNodeHdl, 0, 13) != 0) {
    QELVO_LOG("Failed to set pattern node option\n");
    return 0;
  }
  initComplete = 1;
  QELVO_LOG("QELVOCoreVPU Init--\n");
  return 0;
}

uint32_t QELVOCoreVPU::GetWorkingBufSize() { return qelvo::vpu::working_memory_bytes(width, height); }

void QELVOCoreVPU::ReleaseMemories(bool everyHandle) {
  // Unmapped first, then destroyed, each step over the three in this order.
  struct Owned {
    XelpMem mem;
    bool mapped;
    const char* name;
  };
  const Owned owned[3] = {{workingBufMem, wrkVA != nullptr, "workingBufMem"},
                          {argMem, argVA != nullptr, "argMem"},
                          {inpaintJBFBypassMem, inpaintCountVA != nullptr, "inpaintJBFBypassMem"}};
  for (const Owned& m : owned) {
    if ((everyHandle || (m.mem != nullptr && m.mapped)) && xelpUnmapMem(m.mem) != 0) {
      QELVO_LOG("Failed to xelpUnmapMem %s\n", m.name);
    }
  }
  for (const Owned& m : owned) {
    if ((everyHandle || m.mem != nullptr) && xelpDestroyMem(m.mem) != 0) {
      QELVO_LOG("Failed to xelpDestroyMem %s\n", m.name);
    }
  }
  workingBufMem = argMem = inpaintJBFBypassMem = nullptr;
  wrkVA = argVA = nullptr;
  inpaintCountVA = nullptr;
}

int32_t QELVOCoreVPU::SetWorkingBufAddr(QELVOBufferInfo* /*workingBuf*/) {
  // A second call replaces the memories of the first; the new working memory
  // holds no tables yet.
  if (memoriesCreated != 0) ReleaseMemories(false);
  memoriesCreated = 1;
  memoriesReady = 0;
  firstFrame = 1;

  argMem = xelpCreateMem(player, sizeof(QELVOVPUArgs), "qelvoArg");
  if (argMem == nullptr) QELVO_LOG("xelpCreateMem argMem failed\n");
  workingBufSize = qelvo::vpu::working_memory_bytes(width, height);
  workingBufMem = xelpCreateMem(player, workingBufSize, "qelvoWrk");
  if (workingBufMem == nullptr) QELVO_LOG("xelpCreateMem workingBufMem failed\n");
  inpaintJBFBypassMem = xelpCreateMem(player, 4, "inpaintCount");
  if (inpaintJBFBypassMem == nullptr) QELVO_LOG("xelpCreateMem inpaintJBFBypassMem failed\n");

  argVA = static_cast<uint8_t*>(xelpMapMem(argMem));
  wrkVA = static_cast<uint8_t*>(xelpMapMem(workingBufMem));
  inpaintCountVA = static_cast<uint32_t*>(xelpMapMem(inpaintJBFBypassMem));
  if (argVA == nullptr) QELVO_LOG("xelpMapMem argVA failed\n");
  if (wrkVA == nullptr) QELVO_LOG("xelpMapMem wrkVA failed\n");
  if (inpaintCountVA == nullptr) QELVO_LOG("inpaintJBFBypassMem wrkVA failed\n");

  memoriesReady = (argMem != nullptr && workingBufMem != nullptr && inpaintJBFBypassMem != nullptr &&
                   argVA != nullptr && wrkVA != nullptr && inpaintCountVA != nullptr)
                      ? 1
                      : 0;
  return 0;
}

// initComplete and argsNamed come from Init and memoriesReady from SetWorkingBufAddr. Core tests
// this first and touches no runtime handle or mapping while it is false.
bool QELVOCoreVPU::IsReady() const { return initComplete != 0 && argsNamed != 0 && memoriesReady != 0; }

QELVOCoreVPU::~QELVOCoreVPU() {
  QELVO_LOG("QELVOCoreVPU Destructor++\n");
  for (const auto& entry : fdMap) {
    const XelpStatus status = xelpUnimportMem(entry.second);
    if (status != 0) {
      QELVO_LOG("xelpUnimportMem qelvo Failed, Err Code %d, fd %d\n", static_cast<int>(status),
                static_cast<int>(entry.first));
    }
  }
  ReleaseMemories(true);
  if (xelpDestroyPatternNode(patternNodeHdl) != 0) QELVO_LOG("Failed to destroy patternNodeHdl\n");
  if (xelpDestroyPatternGraph(patternGraph) != 0) QELVO_LOG("Failed to destroy patternGraph\n");
  if (xelpDestroyPattern(pattern) != 0) QELVO_LOG("Failed to destroy pattern\n");
  if (xelpDestroyPlayer(player) != 0) QELVO_LOG("Failed to destroy player\n");
  QELVO_LOG("QELVOCoreVPU Destructor--\n");
  fdMap.clear();
  fdIdentity.clear();
}

bool QELVOCoreVPU::WriteTables(const QELVOProcInfo* proc, const QELVOCore* core) {
  const uint32_t w1 = proc->inputF1.width;
  const uint32_t h1 = proc->inputF1.height;
  const uint32_t w2 = proc->inputF2.width;
  const uint32_t h2 = proc->inputF2.height;
  const uint32_t geometry[4] = {w1, h1, w2, h2};
  if (firstFrame == 0 && std::memcmp(geometry, tableGeometry, sizeof geometry) == 0) return true;

  // The tables must fit the working memory, and their 16-bit indexes must
  // reach every F2 column and row.
  const qelvo::vpu::TableLayout t = qelvo::vpu::table_layout(w1, h1);
  if (t.end > workingBufSize) {
    if (warnedTablesTooLarge == 0) {
      QELVO_LOG("[warning][vpu] working tables of %llu bytes for an F1 map of %ux%u exceed the %u-byte working "
                "memory sized at Init; refining on the CPU\n",
                static_cast<unsigned long long>(t.end), w1, h1, workingBufSize);
      warnedTablesTooLarge = 1;
    }
    return false;
  }
  if (w2 > qelvo::vpu::kMaxIndexedSide || h2 > qelvo::vpu::kMaxIndexedSide) {
    if (warnedIndexRange == 0) {
      QELVO_LOG("[warning][vpu] F2 map %ux%u is beyond the working tables' 16-bit indexes (at most 65536 a "
                "side); refining on the CPU\n",
                w2, h2);
      warnedIndexRange = 1;
    }
    return false;
  }

  for (uint64_t i = 0; i < qelvo::vpu::kRangeWeightBytes; ++i) wrkVA[i] = static_cast<uint8_t>(core->jbf_range_lut[i] & 0xffu);
  write_axis(wrkVA, t.x_map, t.x_index, w1, w2);
  write_axis(wrkVA, t.y_map, t.y_index, h1, h2);
  xelpFlushMem(workingBufMem);
  firstFrame = 0;
  std::memcpy(tableGeometry, geometry, sizeof geometry);
  return true;
}

// Points the four plane members at imports of this frame's buffers, reusing a cached import when
// the descriptor still names the same buffer. It returns false if any plane has none, but still
// visits the others, so their imports are cached for a later frame.
bool QELVOCoreVPU::ImportPlanes(const QELVOProcInfo* proc, const QELVOResultInfo* result) {
  const QELVOBufferInfo* planes[4] = {&proc->inputF1, &proc->inputF2, &result->outputF1, &result->outputF2};
  bool all = true;
  for (int p = 0; p < 4; ++p) {
    // A reference to the member itself, so the assignments below change what Core binds through
    // the same kSlotMem entry.
    XelpMem& mem = this->*kSlotMem[p];
    const int32_t fd = planes[p]->fd;
    const uint32_t key = static_cast<uint32_t>(fd);
    FdIdentity now = {0, 0};
    const bool named = fd_identity(fd, &now);
    const auto found = fdMap.find(key);
    if (found != fdMap.end()) {
      const FdIdentity& then = fdIdentity[key];
      // Suppose fd 42 was closed and then reopened for another buffer: the key is found but the
      // inode differs, so the cached import is not used. Two planes sharing one descriptor in a
      // frame share one import, as the second finds the entry added by the first.
      if (named && then.device == now.device && then.inode == now.inode) {
        mem = found->second;
        continue;
      }
      // The number now names another buffer (or none): drop the old import.
      const XelpStatus status = xelpUnimportMem(found->second);
      if (status != 0) {
        QELVO_LOG("xelpUnimportMem qelvo Failed, Err Code %d, fd %d\n", static_cast<int>(status), fd);
      }
      // The old entry has to go before the new import, since emplace does not overwrite an
      // existing key.
      fdMap.erase(found);
      fdIdentity.erase(key);
    }
    // Seeking to the end gives the buffer's size in bytes. A negative or closed descriptor fails
    // here and takes the error path.
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) {
      // No size, no import: the runtime is never handed a made-up length.
      QELVO_LOG("%d lseek error\n", fd);
      // Clears the handle left from an earlier frame, so the slot cannot refer to an older buffer.
      mem = nullptr;
      all = false;
      continue;
    }
    QELVO_LOG(kPlanes[p].size_line, fd, static_cast<long>(size));
    char name[100];
    std::memset(name, 0, sizeof name);
    std::snprintf(name, sizeof name, kPlanes[p].name_format, fd);
    mem = xelpImportMem(player, fd, static_cast<uint32_t>(static_cast<uint64_t>(size)), name);
    if (mem == nullptr) {
      // Not recorded: a later frame tries this descriptor again.
      QELVO_LOG(kPlanes[p].import_failed_line, static_cast<int>(lastErrCode));
      all = false;
      continue;
    }
    // The import stays cached until the descriptor names another buffer or the object is
    // destroyed, and both maps must gain and lose a key together.
    fdMap.emplace(key, mem);
    fdIdentity[key] = now;
    QELVO_LOG(kPlanes[p].map_line, fd);
  }
  return all;
}

int32_t QELVOCoreVPU::Core(QELVOProcInfo* proc, QELVOResultInfo* result, QELVOCore* core) {
  // The frame goes to the CPU with no result word.
  const auto not_offloaded = [core]() {
    core->inpaint_count = 0;
    return kNotOffloaded;
  };
  if (!IsReady()) return not_offloaded();

  {
    const TraceSection section("QELVO_CHECK_FDMAP");
    if (!WriteTables(proc, core)) return not_offloaded();

    const QELVOCore::bok_csr& f1 = core->bok_f[1];
    QELVOVPUArgs args;
    args.f1_width = proc->inputF1.width;
    args.f1_height = proc->inputF1.height;
    args.f2_width = proc->inputF2.width;
    args.f2_height = proc->inputF2.height;
    args.in_f1_stride = proc->inputF1.stride;
    args.in_f2_stride = proc->inputF2.stride;
    args.out_f1_stride = result->outputF1.stride;
    args.out_f2_stride = result->outputF2.stride;
    args.bm_focus = f1.bm_focus;
    args.bm_single_side = f1.bm_single_side;
    args.bm_clear_range = f1.bm_clear_range;
    args.bm_gain_bg = f1.bm_gain_bg;
    args.bm_gain_fg = f1.bm_gain_fg;
    args.bm_max_blur_fg = f1.bm_max_blur_fg;
    args.bm_max_blur_bg = f1.bm_max_blur_bg;
    args.reserved = static_cast<uint32_t>(core->vpu_reserved_arg);
    args.lpf_sel = static_cast<uint32_t>(core->lpf_sel);
    args.alpha = static_cast<uint32_t>(core->alpha);
    static_assert(sizeof argStaging == sizeof args, "the staging copy holds one block");
    std::memcpy(argStaging, &args, sizeof argStaging);
    std::memcpy(argVA, argStaging, sizeof argStaging);
    xelpFlushMem(argMem);

    if (!ImportPlanes(proc, result)) return not_offloaded();
  }

  {
    const TraceSection section("QELVO_SET_ARG");
    bool bound = true;
    for (int s = 0; s < qelvo::vpu::kArgSlots; ++s) {
      const XelpStatus status = xelpSetPatternNodeArg(patternNodeHdl, argIds[s], this->*kSlotMem[s], argSizes[s]);
      lastErrCode = static_cast<uint32_t>(status);
      if (status != 0) {
        QELVO_LOG("xelpSetPatternNodeArg fail %d\n", static_cast<int>(status));
        bound = false;
      }
    }
    const XelpStatus status = xelpUpdatePatternNode(patternNodeHdl);
    lastErrCode = static_cast<uint32_t>(status);
    if (status != 0) {
      QELVO_LOG("xelpUpdatePatternNode fail %d\n", static_cast<int>(status));
      bound = false;
    }
    // A slot may still hold an earlier frame's memory: no job runs on it.
    if (!bound) return not_offloaded();
  }

  bool finished;
  {
    const TraceSection section("QELVO_PLAY_PATTERN_GRAPH");
    patternJobHdlPre = nullptr;
    XelpStatus status = xelpPlayPatternGraph(player, patternGraph, nullptr, &patternJobHdlPre);
    lastErrCode = static_cast<uint32_t>(status);
    if (status != 0) {
      // No job started: nothing to wait for or destroy, no result word.
      QELVO_LOG("xelpPlayPatternGraph fail %d\n", static_cast<int>(status));
      patternJobHdlPre = nullptr;
      return not_offloaded();
    }
    status = xelpWaitPatternJob(patternJobHdlPre);
    lastErrCode = static_cast<uint32_t>(status);
    finished = status == 0;
    if (!finished) QELVO_LOG("xelpWaitPatternJob fail %d\n", static_cast<int>(status));
  }

  {
    const TraceSection section("QELVO_DESTROY_PATTERN_JOB");
    if (xelpDestroyPatternJob(patternJobHdlPre) != 0) QELVO_LOG("Failed to destroy patternJobHdlPre\n");
    patternJobHdlPre = nullptr;
  }

  if (xelpInvalidateMem(inpaintJBFBypassMem) != 0) QELVO_LOG("Failed to invalidate inpaintJBFBypassMem\n");
  core->inpaint_count = *inpaintCountVA;
  return finished ? kOffloaded : kNotOffloaded;
}
