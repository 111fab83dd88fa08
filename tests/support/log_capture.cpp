/*
 * Collects log lines through a static callback that receives the capturing object's address as its
 * user pointer, so that object must outlive its registration; the text queries then scan the
 * stored lines.
 */
#include "log_capture.h"

#include "pernox_host.h"

namespace qelvo_test {

LogCapture::LogCapture() { pernox_set_log_sink(&LogCapture::sink, this); }

LogCapture::~LogCapture() { pernox_set_log_sink(nullptr, nullptr); }

void LogCapture::sink(void* user, uint32_t module, const char* tag, const char* text) {
  // A std::string cannot be built from a null pointer, so null becomes empty text.
  static_cast<LogCapture*>(user)->lines_.push_back(LogLine{module, tag ? tag : "", text ? text : ""});
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) out.push_back(l.text);
  return out;
}

std::string LogCapture::joined() const {
  std::string out;
  for (const auto& l : lines_) out += l.text;
  return out;
}

size_t LogCapture::count(const std::string& piece) const {
  size_t n = 0;
  for (const auto& l : lines_) {
    if (l.text.find(piece) != std::string::npos) ++n;
  }
  return n;
}

ScopedProperty::ScopedProperty(const std::string& key, const std::string& value) : key_(key) {
  pernox_property_set(key.c_str(), value.c_str());
}

// A value the key held before the scope is not brought back.
ScopedProperty::~ScopedProperty() { pernox_property_clear(key_.c_str()); }

}  // namespace qelvo_test
