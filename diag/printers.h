// Text dumps of the records a frame runs with and produces. Each printer
// builds and returns a text; the caller decides whether to send it to the
// log (QELVOCore::showLog) or append it to a longer text.
//
// Line shape: "[" label "] " name-padded " = " value "\n". Names are padded
// (never cut) to 35 for the debug parameters and the tuning database, 18 for
// the input, focus, parameter and zoom records and 16 for the register
// records (which use " : " in place of " = ").
#ifndef QELVO_PRINTERS_H
#define QELVO_PRINTERS_H

#include <cstdint>
#include <string>

#include "QELVOCore.h"
#include "QELVOTypes.h"
#include "adb_param.h"

namespace qelvo {

// Settings: 116 debug-parameter lines, 310 tuning lines (a null database
// gives an empty text), and the frame's input record with its nested
// records.
std::string print_adb_param(const AdbParam& param, const std::string& label);
std::string print_tuning_db(const uint32_t* tuning, const std::string& label);
std::string print_focus_info(const BOKFocusInfo& info, const std::string& label);
std::string print_proc_info(const QELVOProcInfo& proc, const std::string& label);

// Parameter records. The two parameter printers format into a fixed
// 4096-byte buffer and return "error\n" alone when it runs short.
std::string print_bok_params(const BOKParams& params, const std::string& label);
std::string print_bm_params(const QELVOCore::BMParams& params, const std::string& label);
std::string print_zoom_ratio(const BOKZoomRatio& ratio, const std::string& label);

// One register record; the text is at most 4095 characters (cut silently).
std::string print_bok_csr(const QELVOCore::bok_csr& csr, const std::string& label);

}  // namespace qelvo

#endif
