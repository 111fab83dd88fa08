// Building blocks of the record dumps: one "[label] name = value" line and
// the value forms the dumps use.
#ifndef QELVO_RECORD_TEXT_H
#define QELVO_RECORD_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace qelvo {
namespace record_text {

constexpr size_t kWideName = 35;    // debug parameters, tuning database
constexpr size_t kRecordName = 18;  // input, focus, parameter and zoom records

// "[" label "] " then the name padded with spaces to width (a longer name is
// written whole).
inline void append_prefix(std::string& out, const std::string& label, const char* name,
                          size_t width) {
  out += '[';
  out += label;
  out += "] ";
  const std::string n(name);
  out += n;
  if (n.size() < width) out.append(width - n.size(), ' ');
}

inline void append_line(std::string& out, const std::string& label, const char* name,
                        size_t width, const std::string& value) {
  append_prefix(out, label, name, width);
  out += " = ";
  out += value;
  out += '\n';
}

inline std::string u32(uint32_t v) { return std::to_string(v); }
inline std::string i32(int32_t v) { return std::to_string(v); }

// Six significant digits with the point and trailing zeros always shown
// (1.0 -> "1.00000", 0.125 -> "0.125000"), exponent form at the extremes.
inline std::string f32(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%#g", static_cast<double>(v));
  return buf;
}

}  // namespace record_text
}  // namespace qelvo

#endif
