// Host-only control of the pattern-runtime stand-in, for tests and tools. Not
// part of the device's runtime.
#ifndef XELP_HOST_H
#define XELP_HOST_H

#include <stdint.h>

#include "xelp_pattern.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status of an injected failure when none is given.
#define XELP_HOST_INJECTED_STATUS (-99)

// Makes calls first .. first + count - 1 of the named function (counted from 1
// since the last xelp_host_reset) fail before they do anything: a status call
// returns status (XELP_HOST_INJECTED_STATUS when status is 0), a call that
// returns a handle or an address returns null. count 0 means every call from
// first on. Returns 0, or -1 for a name that is not an xelp call.
XELP_API int32_t xelp_host_fail_calls(const char* function, uint32_t first, uint32_t count, int32_t status);

// Forgets every planned failure and the package override, and sets the call
// counters, the journal and its dropped count back to empty. Live handles are
// not touched.
XELP_API void xelp_host_reset(void);

// Calls of the named function since the last reset (-1 for an unknown name).
XELP_API int32_t xelp_host_call_count(const char* function);

// The names of the xelp calls, index 0 .. xelp_host_function_count() - 1;
// null past the end.
XELP_API int32_t xelp_host_function_count(void);
XELP_API const char* xelp_host_function_name(int32_t index);

typedef enum XelpHostKind {
  XELP_HOST_PLAYER = 0,
  XELP_HOST_PATTERN = 1,
  XELP_HOST_GRAPH = 2,
  XELP_HOST_NODE = 3,
  XELP_HOST_JOB = 4,
  XELP_HOST_MEM = 5,       // created with xelpCreateMem
  XELP_HOST_IMPORTED = 6,  // imported with xelpImportMem
  XELP_HOST_KIND_COUNT = 7
} XelpHostKind;

// Handles of one kind given out and not yet released.
XELP_API int32_t xelp_host_live_handles(XelpHostKind kind);
// Calls that were passed a handle that is not null but is not a live handle of
// the kind the call takes: never given out, already released or of another
// kind (each such call failed without touching anything).
XELP_API int32_t xelp_host_stale_handle_calls(void);

// Journal of the calls since the last reset, one line each: the function
// name, then its arguments as "key=value" separated by spaces, then " -> "
// and the result ("0", a negative status, "h<n>" for a handle, "null").
// Handles print as "h<n>" with a number that is never reused; the options
// and job out-address of xelpPlayPatternGraph print as "%p" addresses.
// Only the last XELP_HOST_JOURNAL_KEEP calls are kept, oldest first; older
// ones are dropped and counted, so that a long run keeps its memory bounded.
#define XELP_HOST_JOURNAL_KEEP 4096
XELP_API int32_t xelp_host_journal_count(void);
// Calls dropped from the front of the journal since the last reset.
XELP_API uint64_t xelp_host_journal_dropped(void);
// Copies kept entry i (0 is the oldest kept) into buf (NUL-terminated, cut to
// buf_size); returns 0 when i is out of range, else 1.
XELP_API int32_t xelp_host_journal_entry(int32_t i, char* buf, int32_t buf_size);

// Makes later xelpCreatePattern calls load this package (copied now) in
// place of the one they are given, so that tests can present other argument
// tables; null (or a reset) goes back to the given package.
XELP_API void xelp_host_override_package(const void* package, uint32_t len);

// Byte size of a live memory (created or imported), 0 for any other handle.
XELP_API uint64_t xelp_host_mem_size(XelpMem mem);
// Option value last set on a live node, or -1 when that option was never set.
XELP_API int64_t xelp_host_node_option(XelpNode node, uint32_t option);

#ifdef __cplusplus
}
#endif

#endif
