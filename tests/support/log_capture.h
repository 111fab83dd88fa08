// Captures the log lines of the platform stand-in for the duration of a test.
#ifndef QELVO_TEST_LOG_CAPTURE_H
#define QELVO_TEST_LOG_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qelvo_test {

struct LogLine {
  uint32_t module;
  std::string tag;
  std::string text;
};

// Installs itself as the log sink on construction and restores the default
// sink on destruction. Only one may be active at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  std::vector<std::string> texts() const;
  // All texts concatenated in order (multi-piece texts read as one).
  std::string joined() const;
  void clear() { lines_.clear(); }
  // Number of lines whose text contains the given piece.
  size_t count(const std::string& piece) const;
  bool contains(const std::string& piece) const { return count(piece) > 0; }

 private:
  static void sink(void* user, uint32_t module, const char* tag, const char* text);
  std::vector<LogLine> lines_;
};

// Sets properties for the duration of a scope and clears them afterwards.
class ScopedProperty {
 public:
  ScopedProperty(const std::string& key, const std::string& value);
  ~ScopedProperty();
  ScopedProperty(const ScopedProperty&) = delete;
  ScopedProperty& operator=(const ScopedProperty&) = delete;

 private:
  std::string key_;
};

}  // namespace qelvo_test

#endif
