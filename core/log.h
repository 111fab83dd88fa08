// Log helpers of the library: every line goes to the platform log with the
// library's module id and tag.
#ifndef QELVO_LOG_H
#define QELVO_LOG_H

#include "pernox_platform.h"

#define QELVO_LOG_TAG "AppQELVO"
#define QELVO_LOG(...) utilLOGD(UTIL_MODULE_QELVO, QELVO_LOG_TAG, __VA_ARGS__)

#endif
