// A plain frame driver for counting instructions (bench/icount.sh runs it
// under aarch64-icount): N refined frames at the reference geometry through
// the public interface, or N plain copies of the bytes such a frame reads and
// writes. The difference between two counts (12 and 2 frames) divided by the
// difference in frames gives the cost of one frame with set-up cancelled.
//
//   frame_icount N            N refined frames (CPU chain)
//   frame_icount --memcpy N   N copies of both input planes into both outputs
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_scene.h"

namespace {

// Keeps the compiler from dropping or merging stores it cannot see read.
inline void clobber(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

int usage() {
  std::fprintf(stderr, "usage: frame_icount [--memcpy] N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool copy = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--memcpy") == 0) {
    copy = true;
    ++arg;
  }
  if (arg + 1 != argc) return usage();
  char* end = nullptr;
  const long n = std::strtol(argv[arg], &end, 10);
  if (end == argv[arg] || *end != '\0' || n < 1) return usage();

  if (copy) {
    qelvo_bench::CopyPlanes c;
    for (long i = 0; i < n; ++i) {
      c.run();
      clobber(c.out1.data());
      clobber(c.out2.data());
    }
    std::printf("memcpy: %ld x %zu bytes\n", n, qelvo_bench::kFrameBytes);
    return 0;
  }

  qelvo_bench::Frame f(true);
  for (long i = 0; i < n; ++i) {
    if (f.run() != 0) {
      std::fprintf(stderr, "frame_icount: frame %ld failed\n", i);
      return 1;
    }
    clobber(f.out1.data());
    clobber(f.out2.data());
  }
  std::printf("frames: %ld refined, marked: %.2f %% of F2\n", n, 100.0 * f.marked_share());
  return 0;
}
