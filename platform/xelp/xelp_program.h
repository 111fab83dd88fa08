/* The host side of a kernel package's program: the stand-in of the pattern
   runtime runs a job by calling the host form of the package's program, in
   place of the vision processor. The programs are not the runtime's own:
   each package built into the runtime library for the host provides its
   entry of the program table. Internal to the runtime library. */
#ifndef XELP_PROGRAM_H
#define XELP_PROGRAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One bound argument of a node as a program sees it: its declared name and
   the bytes of the memory bound to it. */
typedef struct XelpProgramArg {
  const char* name;
  uint8_t* data;
  uint64_t size;
} XelpProgramArg;

/* Runs a program over its arguments; returns the job status (XELP_OK or a
   negative XELP_ERR_*). A program checks every access against the sizes of
   the memories and fails rather than reach outside one. */
typedef int32_t (*XelpProgramRun)(const XelpProgramArg* args, uint32_t count);

typedef struct XelpProgramEntry {
  uint32_t program; /* the package's program id (kXelpProgram*) */
  XelpProgramRun run;
} XelpProgramEntry;

/* The table of the programs the runtime can run. */
extern const XelpProgramEntry xelp_program_table[];
extern const uint32_t xelp_program_table_size;

#ifdef __cplusplus
}
#endif

#endif
