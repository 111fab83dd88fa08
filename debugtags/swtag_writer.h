// Range check of one unsigned debug tag. Internal: not exported.
#ifndef QELVO_SWTAG_WRITER_H
#define QELVO_SWTAG_WRITER_H

#include <cstdint>

namespace qelvo {

// Logs one warning line (through QELVOCore::showLog, at any log level) when
// value lies outside [low, high] and name is neither null nor empty. Never
// clamps. The words are those of the clip_msg warning, with the numbers
// printed unsigned.
void warn_if_out_of_range(uint32_t value, uint32_t low, uint32_t high, const char* name);

}  // namespace qelvo

#endif
