// The debug-tag block: 780 unsigned 32-bit words, tag i at word i. One table
// row per tag (name, source, encoding, preset, range, signedness) drives the
// presets, the fills and the range checks of the writer. Rows 470 to 779 are
// the tuning database's own rows, read from its table.
#ifndef QELVO_SWTAG_TABLE_H
#define QELVO_SWTAG_TABLE_H

#include <array>
#include <cstdint>

#include "QELVOCore.h"
#include "QELVOTypes.h"

namespace qelvo {

constexpr uint32_t kSwTagCount = 780;
static_assert(kSwTagCount * 4 == kSwTagBlockBytes, "the block is 780 words");

// First tag of each group.
constexpr uint32_t kSwTagPassBase = 74;     // 132 register tags per pass
constexpr uint32_t kSwTagPassTags = 132;
constexpr uint32_t kSwTagTuningBase = 470;  // TuningDB words 0..309

// The caller's copy: words 0..747 are tags, 748..779 the status snapshot.
constexpr uint32_t kSwTagStatusBase = 748;
constexpr uint32_t kSwTagStatusWords = kSwTagCount - kSwTagStatusBase;

enum class SwTagEncoding : uint8_t {
  kWord,    // 32-bit source unchanged (signed sources as their bit pattern)
  kU16,     // unsigned 16-bit source, zero-extended
  kU8,      // unsigned 8-bit source, zero-extended
  kMilliF,  // float source x 1000 in float, truncated, saturating to uint32
  kMilliD,  // double source x 1000 in double, truncated, saturating to uint32
  kZero,    // the constant 0
  kPreset,  // never filled: keeps its preset
};

// What a tag's source may read.
struct SwTagSources {
  const QELVOCore* core;
  const QELVOProcInfo* proc;
  const QELVOResultInfo* result;
};

// Address of a tag's source value (of the width its encoding names), or null
// when there is nothing to read. `arg` is the row's own argument.
using SwTagSource = const void* (*)(const SwTagSources& s, uint32_t arg);

struct SwTagRow {
  const char* name;
  SwTagSource source;  // null for kZero and kPreset rows
  SwTagEncoding encoding;
  uint32_t preset;     // bit pattern
  int64_t lo;          // closed range of the check
  int64_t hi;
  bool is_signed;      // checked as signed 32-bit
  uint32_t arg;        // handed to source (the tuning word of tuning rows)
};

using SwTagTable = std::array<SwTagRow, kSwTagCount>;

// The 780 rows in tag order.
const SwTagTable& swtag_table();

// A tag's word from its source in its encoding. Not for kPreset rows, nor for
// a row whose source gives no address.
uint32_t swtag_encode(SwTagEncoding encoding, const void* source);

}  // namespace qelvo

#endif
