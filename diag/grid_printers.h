// Numbered grids of lookup tables, ten values per row, sent to the log.
#ifndef QELVO_GRID_PRINTERS_H
#define QELVO_GRID_PRINTERS_H

#include <cstdint>
#include <string>

namespace qelvo {

// Grid of n byte entries under a name (n < 0 prints no data row).
std::string lut_grid_text(const uint8_t* table, const std::string& name, int32_t n);
// Grid of 256 words, each printed as a signed 32-bit decimal.
std::string lut_grid_u32_text(const uint32_t* table, const std::string& name);

// Build the grid text and send it through QELVOCore::showLog.
void print_lut_grid(const uint8_t* table, const std::string& name, int32_t n);
void print_lut_grid_u32(const uint32_t* table, const std::string& name);

}  // namespace qelvo

#endif
