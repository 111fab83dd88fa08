// Host-only control of the platform stand-in, for tests and tools. Not part
// of the device's platform library.
#ifndef PERNOX_HOST_H
#define PERNOX_HOST_H

#include <stdint.h>
#include "pernox_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

// Receives every log line: module id, tag and the formatted text (without any
// added newline). A null sink restores the default (one line per call on
// standard error, "D/TAG: text").
typedef void (*pernox_log_sink)(void* user, uint32_t module, const char* tag, const char* text);
PERNOX_API void pernox_set_log_sink(pernox_log_sink sink, void* user);

// Property store. Initial values come from PERNOX_PROPERTIES ("k=v;k=v").
PERNOX_API void pernox_property_set(const char* key, const char* value);
PERNOX_API void pernox_property_clear(const char* key);
PERNOX_API void pernox_property_clear_all(void);

// Trace sections: the current nesting depth, and the events ("B:name" for
// begin, "E" for end) since the last reset. Only the last PERNOX_TRACE_KEEP
// events are kept, oldest first; older ones are dropped and counted, so that
// a long run keeps its memory bounded. The depth counts every event.
#define PERNOX_TRACE_KEEP 4096
PERNOX_API void pernox_trace_reset(void);
PERNOX_API int32_t pernox_trace_depth(void);
PERNOX_API int32_t pernox_trace_event_count(void);
// Events dropped from the front since the last reset.
PERNOX_API uint64_t pernox_trace_dropped(void);
// Copies kept event i (0 is the oldest kept) into buf (NUL-terminated);
// returns 0 when i is out of range.
PERNOX_API int32_t pernox_trace_event(int32_t i, char* buf, int32_t buf_size);

#ifdef __cplusplus
}
#endif

#endif
