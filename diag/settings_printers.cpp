// Dumps of the configuration a frame runs with: the debug parameters, the
// tuning database and the frame's input record.
#include "QELVOCore.h"
#include "log.h"
#include "printers.h"
#include "record_text.h"
#include "tuning_db.h"

namespace qelvo {

using record_text::append_line;
using record_text::append_prefix;
using record_text::f32;
using record_text::i32;
using record_text::kRecordName;
using record_text::kWideName;
using record_text::u32;

// Entry i of the name table labels word i, so the table must keep the order of param.word and hold
// at least kAdbParamWords entries. Each word is printed as unsigned.
std::string print_adb_param(const AdbParam& param, const std::string& label) {
  std::string out;
  for (uint32_t i = 0; i < kAdbParamWords; ++i) {
    append_line(out, label, kAdbParamTable[i].name, kWideName, u32(param.word[i]));
  }
  return out;
}

// A null database gives an empty string. Otherwise kTuningWordCount words are read with no length
// to check against, so the caller must pass a block at least that long.
std::string print_tuning_db(const uint32_t* tuning, const std::string& label) {
  std::string out;
  if (tuning == nullptr) return out;
  for (uint32_t i = 0; i < kTuningWordCount; ++i) {
    const TuningWordInfo& w = kTuningTable[i];
    // The table decides the signedness of each word. The cast keeps the 32 bits and changes only
    // how they are read, so 0xFFFFFFFF prints as -1 in a signed entry.
    append_line(out, label, w.name, kWideName,
                w.is_signed ? i32(static_cast<int32_t>(tuning[i])) : u32(tuning[i]));
  }
  return out;
}

namespace {

// Reads exactly two values from box and puts both on one line, so {12, 34} ends in " = [12, 34]".
void append_box(std::string& out, const std::string& label, const char* name, const int32_t* box) {
  append_prefix(out, label, name, kRecordName);
  out += " = [";
  out += i32(box[0]);
  out += ", ";
  out += i32(box[1]);
  out += "]\n";
}

// The "keyframeList" block: a header, one padded element per line, a closing
// brace.
void append_keyframes(std::string& out, const std::string& label,
                      const std::vector<BOKKeyFrame>& list) {
  out += '[';
  out += label;
  out += "] \"keyframeList\": {\n";
  // An empty list skips the loop and leaves just the header and the closing brace.
  for (size_t i = 0; i < list.size(); ++i) {
    // The byte is widened so that it is formatted as a number: frameId 7 with dof 40 gives "{7,
    // 40}".
    std::string elem = "{" + u32(list[i].frameId) + ", " +
                       std::to_string(static_cast<unsigned>(list[i].dof)) + "}";
    // The comma goes on before the padding, so it touches the brace and counts towards the column
    // width. The last element gets none.
    if (i + 1 < list.size()) elem += ',';
    // The size test also guards the unsigned subtraction, which would wrap for an element longer
    // than the column. Such an element is kept whole.
    if (elem.size() < kRecordName) elem.append(kRecordName - elem.size(), ' ');
    out += '[';
    out += label;
    out += "]     ";
    out += elem;
    out += '\n';
  }
  out += '[';
  out += label;
  out += "] }\n";
}

}  // namespace

std::string print_focus_info(const BOKFocusInfo& info, const std::string& label) {
  std::string out;
  append_line(out, label, "frameId", kRecordName, u32(info.frameId));
  append_box(out, label, "box0", info.box0);
  append_box(out, label, "box1", info.box1);
  append_line(out, label, "conf", kRecordName, u32(info.conf));
  return out;
}

// The caller's label covers only the leading scalars. Image buffers, database addresses and their
// sizes are left out of the dump.
std::string print_proc_info(const QELVOProcInfo& proc, const std::string& label) {
  std::string out;
  append_line(out, label, "action", kRecordName, i32(proc.action));
  append_line(out, label, "frameId", kRecordName, u32(proc.frameId));
  append_line(out, label, "dof", kRecordName, u32(proc.dof));
  append_line(out, label, "boost", kRecordName, u32(proc.boost));
  append_line(out, label, "kernelID", kRecordName, u32(proc.kernelID));
  append_line(out, label, "zoomRatio", kRecordName, f32(proc.zoomRatio));

  // The nested records carry fixed labels of their own.
  const std::string crop_label = ".sensorCrop";
  const BOKSensorCrop& c = proc.sensorCrop;
  // Pairs each name with a copy of its value so that one loop prints them all. A field added to
  // the record appears in the dump only if it is added here too.
  const struct {
    const char* name;
    uint16_t value;
  } crop[] = {
      {"pixel_array_width", c.pixel_array_width}, {"pixel_array_height", c.pixel_array_height},
      {"sensor_offset_x0", c.sensor_offset_x0},   {"sensor_offset_y0", c.sensor_offset_y0},
      {"sensor_size_w0", c.sensor_size_w0},       {"sensor_size_h0", c.sensor_size_h0},
      {"sensor_scale_w", c.sensor_scale_w},       {"sensor_scale_h", c.sensor_scale_h},
      {"sensor_offset_x1", c.sensor_offset_x1},   {"sensor_offset_y1", c.sensor_offset_y1},
      {"sensor_size_w1", c.sensor_size_w1},       {"sensor_size_h1", c.sensor_size_h1},
  };
  for (const auto& f : crop) append_line(out, crop_label, f.name, kRecordName, u32(f.value));

  const std::string yuvo_label = ".yuvoR1Crop";
  const BOKYuvoCrop& y = proc.yuvoR1Crop;
  const struct {
    const char* name;
    uint16_t value;
  } yuvo[] = {
      {"in_width", y.in_width},       {"in_height", y.in_height},
      {"offset_x", y.offset_x},       {"offset_y", y.offset_y},
      {"usage_width", y.usage_width}, {"usage_height", y.usage_height},
      {"out_width", y.out_width},     {"out_height", y.out_height},
  };
  for (const auto& f : yuvo) append_line(out, yuvo_label, f.name, kRecordName, u32(f.value));

  out += print_focus_info(proc.bokFocusIn, ".bokFocusIn");

  const std::string refocus_label = "refocusIn";
  const BOKRefocusInfo& r = proc.refocusIn;
  append_keyframes(out, refocus_label, r.keyframeList);
  append_line(out, refocus_label, "isKeyFrame", kRecordName, u32(r.isKeyFrame));
  append_line(out, refocus_label, "frameId", kRecordName, u32(r.frameId));
  append_line(out, refocus_label, "dof", kRecordName, u32(r.dof));

  // These two labels do not name refocusIn as their parent. Only the label tells this focus record
  // from the .bokFocusIn one printed above.
  out += print_focus_info(r.focusInfo, ".focusInfo");
  out += print_bok_params(r.bokparams, ".bokparams");
  return out;
}

}  // namespace qelvo

// Combines state held by the core (adbParam, tuningDB) with the record passed in, and hands each
// finished dump to showLog separately.
void QELVOCore::print_settings(const QELVOProcInfo& proc) {
  QELVO_LOG("[%s]\n", "print_settings");
  showLog(qelvo::print_adb_param(adbParam, "adbParam"));
  // The printer would turn a null database into empty text, so the test is made here to log a
  // warning instead. The input record is dumped in either case.
  if (tuningDB != nullptr) {
    // This is the core's own pointer, not proc.tuningDB, so the memory behind it must still be
    // valid when this runs.
    showLog(qelvo::print_tuning_db(tuningDB, "tuningDB"));
  } else {
    // Called before any frame stored a database: nothing to read.
    QELVO_LOG("[warning][print_settings] no tuning database\n");
  }
  showLog(qelvo::print_proc_info(proc, "bokProcInfo"));
}
