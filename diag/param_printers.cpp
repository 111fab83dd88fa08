// Dumps of the blur-map parameter records and the zoom ratios.
#include <cstdio>

#include "printers.h"
#include "record_text.h"

namespace qelvo {

namespace {

constexpr size_t kParamBufBytes = 4096;
constexpr int kParamNameWidth = 18;
const char kParamError[] = "error\n";

// A fixed text buffer that gives up when a line leaves too little room.
// After each line, the full length the formatter reported must be less than
// the room left behind that line. This is stricter than the space the line
// needs: a long label fails well before the buffer is actually full.
class ParamBuffer {
 public:
  ParamBuffer() : buf_{} {}

  template <typename Value>
  bool add(const char* fmt, const std::string& label, const char* name, Value value) {
    const size_t len = std::char_traits<char>::length(buf_);
    const int n = std::snprintf(buf_ + len, kParamBufBytes - len, fmt, label.c_str(),
                                kParamNameWidth, name, value);
    if (n < 0) return false;
    const size_t after = std::char_traits<char>::length(buf_);
    return static_cast<size_t>(n) < kParamBufBytes - after;
  }

  std::string text() const { return buf_; }

 private:
  char buf_[kParamBufBytes];
};

}  // namespace

std::string print_bok_params(const BOKParams& params, const std::string& label) {
  const struct {
    const char* name;
    int32_t value;
  } fields[] = {
      {"bm_en", params.bm_en},
      {"bm_focus", params.bm_focus},
      {"bm_single_side", params.bm_single_side},
      {"bm_gain_bg", params.bm_gain_bg},
      {"bm_gain_fg", params.bm_gain_fg},
      {"bm_clear_range", params.bm_clear_range},
      {"bm_max_blur_bg", params.bm_max_blur_bg},
      {"bm_max_blur_fg", params.bm_max_blur_fg},
  };
  ParamBuffer buf;
  for (const auto& f : fields) {
    if (!buf.add("[%s] %-*s = %d\n", label, f.name, static_cast<int>(f.value))) return kParamError;
  }
  return buf.text() + print_zoom_ratio(params.zoomRatio, ".zoomRatio");
}

std::string print_bm_params(const QELVOCore::BMParams& params, const std::string& label) {
  const struct {
    const char* name;
    float value;
  } fields[] = {
      {"bm_focus", params.bm_focus},
      {"bm_gain_bg", params.bm_gain_bg},
      {"bm_gain_fg", params.bm_gain_fg},
      {"bm_clear_range", params.bm_clear_range},
      {"bm_max_blur_bg", params.bm_max_blur_bg},
      {"bm_max_blur_fg", params.bm_max_blur_fg},
  };
  ParamBuffer buf;
  for (const auto& f : fields) {
    if (!buf.add("[%s] %-*s = %2.3f\n", label, f.name, static_cast<double>(f.value))) {
      return kParamError;
    }
  }
  return buf.text();
}

std::string print_zoom_ratio(const BOKZoomRatio& ratio, const std::string& label) {
  using record_text::append_line;
  using record_text::f32;
  using record_text::kRecordName;
  std::string out;
  append_line(out, label, "app", kRecordName, f32(ratio.app));
  append_line(out, label, "sensor", kRecordName, f32(ratio.sensor));
  append_line(out, label, "p1", kRecordName, f32(ratio.p1));
  append_line(out, label, "p2", kRecordName, f32(ratio.p2));
  return out;
}

}  // namespace qelvo
