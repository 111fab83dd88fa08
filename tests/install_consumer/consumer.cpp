// Creates an instance through the installed interface, sizes its working
// buffer and destroys it.
#include <cstdio>

#include "ZYNQELVO.h"

int main() {
  ZYNQELVO* bokeh = ZYNQELVO::CreateInstance();
  QELVOInitInfo init{64, 48};
  if (bokeh == nullptr || bokeh->Init(&init) != 0) return 1;
  const uint32_t bytes = bokeh->GetWorkingBufSize();
  bokeh->DestroyInstance(bokeh);
  std::printf("working buffer %u bytes\n", bytes);
  return bytes == 64u * 48u * 7u + 3120u ? 0 : 1;
}
