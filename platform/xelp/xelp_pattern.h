// Vision-processor pattern runtime: the calls the bokeh library makes. On the
// device these come from the maker's runtime library; on the host, from the
// stand-in built here, which runs the patterns on the CPU. Both expose the
// same C symbols.
//
// Conventions: a status is a 32-bit value, 0 for success and negative for a
// failure; a handle is an opaque pointer-sized value, null for failure. Every
// call checks its handles, so a null or already released handle gives a
// failure status (or a null result), never a crash.
#ifndef XELP_PATTERN_H
#define XELP_PATTERN_H

#include <stdint.h>

#define XELP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XelpPlayer_* XelpPlayer;
typedef struct XelpPattern_* XelpPattern;
typedef struct XelpGraph_* XelpGraph;
typedef struct XelpNode_* XelpNode;
typedef struct XelpJob_* XelpJob;
typedef struct XelpMem_* XelpMem;
typedef int32_t XelpStatus;

enum {
  XELP_OK = 0,
  XELP_ERR_BAD_HANDLE = -1,    // null, released or of the wrong kind
  XELP_ERR_BAD_ARG = -2,       // an argument out of its range
  XELP_ERR_NO_MEMORY = -3,     // an allocation or a mapping failed
  XELP_ERR_STATE = -4,         // the object is not in a state for this call
  XELP_ERR_BAD_PACKAGE = -5,   // the pattern's package does not fit its program
  XELP_ERR_OUT_OF_RANGE = -6,  // a job would reach outside one of its memories
};

// Kinds of pattern-argument information (xelpGetPatternArgInfo).
enum {
  XELP_ARG_INFO_COUNT = 0,  // one uint64: the number of arguments
  XELP_ARG_INFO_IDS = 1,    // one uint32 id per argument
  XELP_ARG_INFO_NAMES = 2,  // the names, ";" between them, NUL-terminated
  XELP_ARG_INFO_SIZES = 4,  // one uint64 byte size per argument
};

XELP_API XelpPlayer xelpCreatePlayer(const char* name);
XELP_API XelpStatus xelpDestroyPlayer(XelpPlayer player);

// Loads a kernel package (copied; the caller's bytes are not kept).
XELP_API XelpPattern xelpCreatePattern(XelpPlayer player, const void* package, uint32_t packageLen,
                                       const char* name);
XELP_API XelpStatus xelpDestroyPattern(XelpPattern pattern);
// Fills buf (bufSize bytes) with one kind of argument information.
XELP_API XelpStatus xelpGetPatternArgInfo(XelpPattern pattern, uint32_t type, void* buf, uint64_t bufSize);
// Byte size of the answer of one kind of argument information.
XELP_API XelpStatus xelpGetPatternArgInfoSize(XelpPattern pattern, uint32_t type, uint64_t* size);

XELP_API XelpGraph xelpCreatePatternGraph(XelpPlayer player, const char* name);
XELP_API XelpStatus xelpDestroyPatternGraph(XelpGraph graph);
// Adds a node running the pattern, after depCount nodes of the same graph.
XELP_API XelpStatus xelpAddPattern(XelpGraph graph, XelpPattern pattern, uint32_t depCount,
                                   const XelpNode* deps, XelpNode* node, const char* name);
XELP_API XelpStatus xelpBuildPatternGraph(XelpGraph graph);
XELP_API XelpStatus xelpDestroyPatternNode(XelpNode node);
XELP_API XelpStatus xelpSetPatternNodeOption(XelpNode node, uint32_t option, uint32_t value);
// Binds a memory to one argument of the node; takes effect with the next
// successful xelpUpdatePatternNode.
XELP_API XelpStatus xelpSetPatternNodeArg(XelpNode node, uint32_t argId, XelpMem mem, uint64_t argSize);
XELP_API XelpStatus xelpUpdatePatternNode(XelpNode node);

// Starts one run of the graph; *job names it until xelpDestroyPatternJob.
XELP_API XelpStatus xelpPlayPatternGraph(XelpPlayer player, XelpGraph graph, const void* options,
                                         XelpJob* job);
// Blocks until the job has ended; returns the job's own status.
XELP_API XelpStatus xelpWaitPatternJob(XelpJob job);
XELP_API XelpStatus xelpDestroyPatternJob(XelpJob job);

// Memory of the runtime's own, size bytes, zero-filled.
XELP_API XelpMem xelpCreateMem(XelpPlayer player, uint32_t size, const char* name);
XELP_API XelpStatus xelpDestroyMem(XelpMem mem);
// A buffer shared by file descriptor (a dma-buf on the device), its first size
// bytes; refused when the buffer is smaller than size.
XELP_API XelpMem xelpImportMem(XelpPlayer player, int32_t fd, uint32_t size, const char* name);
XELP_API XelpStatus xelpUnimportMem(XelpMem mem);
// Host address of the memory's bytes, valid until xelpUnmapMem.
XELP_API void* xelpMapMem(XelpMem mem);
XELP_API XelpStatus xelpUnmapMem(XelpMem mem);
// Host writes made visible to the vision processor, and its writes to the host.
XELP_API XelpStatus xelpFlushMem(XelpMem mem);
XELP_API XelpStatus xelpInvalidateMem(XelpMem mem);

#ifdef __cplusplus
}
#endif

#endif
