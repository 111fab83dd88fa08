// The writer of the debug-tag block: presets, fills from the sources, range
// checks in tag order, and the copy into the caller's debug buffer with the
// status snapshot in its last 32 words.
#include "swtag_writer.h"

#include <cstring>
#include <sstream>
#include <string>

#include "QELVOCore.h"
#include "log.h"
#include "numeric.h"
#include "swtag_table.h"

namespace qelvo {

void warn_if_out_of_range(uint32_t value, uint32_t low, uint32_t high, const char* name) {
  if (low <= value && value <= high) return;
  if (name == nullptr || name[0] == '\0') return;
  std::ostringstream os;
  os << "[warning][" << "clip_msg" << "]" << "[PUX][GLMoR][QELVO] warning " << name << " = " << value
     << " is out of range [" << low << ", " << high << "]" << std::endl;
  QELVOCore::showLog(os.str());
}

namespace {

// The internal block sits at byte offset 7 x width x height of the caller's
// working buffer, which need not be 4-byte aligned: words go through memcpy.
inline void store_word(uint32_t* block, uint32_t index, uint32_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(block) + 4u * index, &value, sizeof value);
}

inline uint32_t load_word(const uint32_t* block, uint32_t index) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(block) + 4u * index, sizeof value);
  return value;
}

void check_tag(const SwTagRow& row, uint32_t word) {
  if (row.is_signed) {
    const int32_t value = static_cast<int32_t>(word);
    const int32_t lo = static_cast<int32_t>(row.lo);
    const int32_t hi = static_cast<int32_t>(row.hi);
    // clip_msg warns and clamps; the clamped value is not kept. The name is
    // composed only for a value that will warn.
    if (value < lo || value > hi) (void)clip_msg(value, lo, hi, std::string(row.name));
  } else {
    warn_if_out_of_range(word, static_cast<uint32_t>(row.lo), static_cast<uint32_t>(row.hi), row.name);
  }
}

// The status snapshot's place in the caller's copy: lib_status word 2, then
// words 4 to 34 (word 3 is not carried).
void store_status(const AdbParam& status, uint32_t* buf) {
  store_word(buf, kSwTagStatusBase, status.word[2]);
  for (uint32_t k = 1; k < kSwTagStatusWords; ++k) store_word(buf, kSwTagStatusBase + k, status.word[3 + k]);
}

}  // namespace

}  // namespace qelvo

void QELVOCore::dump_swtag(QELVOProcInfo* proc, QELVOResultInfo* result) {
  using namespace qelvo;
  if (swtag_block == nullptr) {
    QELVO_LOG("[warning][dump_swtag] working buffer not set, debug-tag block not built.\n");
    return;
  }
  if (proc == nullptr || result == nullptr) {
    QELVO_LOG("[warning][dump_swtag] proc or result is NULL, debug-tag block not built.\n");
    return;
  }
  if (tuningDB == nullptr) {
    QELVO_LOG("[warning][dump_swtag] tuningDB is NULL, tuning tags keep their presets.\n");
  }

  const SwTagTable& table = swtag_table();
  const SwTagSources sources{this, proc, result};

  // Presets, then every tag that has a source (or is constant 0).
  for (uint32_t i = 0; i < kSwTagCount; ++i) store_word(swtag_block, i, table[i].preset);
  for (uint32_t i = 0; i < kSwTagCount; ++i) {
    const SwTagRow& row = table[i];
    if (row.encoding == SwTagEncoding::kPreset) continue;
    if (row.encoding == SwTagEncoding::kZero) {
      store_word(swtag_block, i, 0);
      continue;
    }
    const void* src = row.source(sources, row.arg);
    if (src != nullptr) store_word(swtag_block, i, swtag_encode(row.encoding, src));
  }

  // Range checks in tag order, on the block as built; nothing is changed.
  for (uint32_t i = 0; i < kSwTagCount; ++i) check_tag(table[i], load_word(swtag_block, i));

  if (result->swtagBuf == nullptr) return;
  // memmove: a caller may name the internal block itself as its debug buffer.
  std::memmove(result->swtagBuf, swtag_block, kSwTagBlockBytes);
  store_status(lib_status, result->swtagBuf);
}

void QELVOCore::write_lib_status(QELVOResultInfo* result) {
  if (result == nullptr || result->swtagBuf == nullptr) {
    QELVO_LOG("[warning][write_lib_status] swtagBuf is NULL, nothing written.\n");
    return;
  }
  qelvo::store_status(lib_status, result->swtagBuf);
}
