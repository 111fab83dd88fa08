// Platform utility services used by the bokeh control library: logging,
// system properties and trace sections. On the device these come from the
// platform's own libpernox.platform.so; on the host, from the stand-in built
// here. Both expose the same four C symbols.
#ifndef PERNOX_PLATFORM_H
#define PERNOX_PLATFORM_H

#include <stdint.h>

#define PERNOX_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef enum UTILModuleIdEnum {
  UTIL_MODULE_QELVO = 0x10004002,
} UTILModuleIdEnum;

// One log line in printf convention.
PERNOX_API void utilLOGD(UTILModuleIdEnum module, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Reads a system property into value (NUL-terminated, at most 128 bytes).
// Returns non-zero when the key exists.
PERNOX_API int32_t utilPropertyGet(const char* key, char* value);

PERNOX_API void utilTraceBegin(const char* name);
PERNOX_API void utilTraceEnd(void);

#ifdef __cplusplus
}
#endif

#endif
