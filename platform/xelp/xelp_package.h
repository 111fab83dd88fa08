// Byte layout of a kernel package as the host stand-in of the pattern runtime
// loads it (all words little-endian):
//
//   offset 0   uint32 magic       kXelpPackageMagic
//   offset 4   uint32 version     kXelpPackageVersion
//   offset 8   uint32 program     which program the package runs (kXelpProgram*)
//   offset 12  uint32 argCount    number of argument declarations
//   offset 16  uint32 namesBytes  byte length of the names text, its NUL included
//   offset 20  uint32 bodyBytes   byte length of the program body at the end
//   offset 24  argCount declarations of 16 bytes: uint32 id, uint32 reserved (0),
//              uint64 byte size
//   then       the names text: one name per declaration, in declaration order,
//              ";" between names, ending in a NUL byte
//   then       bodyBytes bytes of program body: the device code's place; the
//              host stand-in runs the program by its id and never reads it
//
// The package is exactly that long. The runtime answers the argument queries
// from it as it stands; the program looks its arguments up by name.
#ifndef XELP_PACKAGE_H
#define XELP_PACKAGE_H

#include <stdint.h>

#define kXelpPackageMagic 0x54414251u  // "QBAT"
#define kXelpPackageVersion 1u
#define kXelpPackageHeaderBytes 24u
#define kXelpPackageArgBytes 16u
#define kXelpPackageMaxArgs 64u

// The blur-map refinement of the bokeh library: edge-marking window 5,
// joint-bilateral window 7.
#define kXelpProgramQelvoRefine 1u

#endif
