// Programs that the host stand-in of the pattern runtime runs in place of the
// vision processor. Internal to the stand-in.
#ifndef XELP_PROGRAM_H
#define XELP_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace xelp_emu {

// One bound argument of a node as a program sees it: its declared name and
// the bytes of the memory bound to it.
struct ProgramArg {
  std::string name;
  uint8_t* data;
  uint64_t size;
};

// Whether the stand-in can run this program id.
bool program_known(uint32_t program);

// Runs one program over its arguments; returns the job status (XELP_OK or a
// negative XELP_ERR_*). A program checks every access against the sizes of
// the memories and fails rather than reach outside one.
int32_t run_program(uint32_t program, const std::vector<ProgramArg>& args);

}  // namespace xelp_emu

#endif
