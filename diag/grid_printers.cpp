/*
 * Turns lookup tables into text grids and logs them. Byte tables and 32-bit tables share one
 * template that lays out the title, column header, row labels and closing blank line, while a
 * small callable passed in formats each entry. The text builders only return a string; the print
 * functions pass it to QELVOCore::showLog in a single call.
 */
#include "grid_printers.h"

#include <cstdio>

#include "QELVOCore.h"

namespace qelvo {

namespace {

void append_header(std::string& out, const std::string& name) {
  out += name;
  out += '\n';
  out += "          ";
  char cell[16];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(cell, sizeof cell, "(%03d)", i);
    out += cell;
  }
  out += '\n';
}

template <typename Cell>
std::string grid_text(const std::string& name, int32_t n, Cell cell_of) {
  std::string out;
  append_header(out, name);
  if (n >= 0) {
    char buf[32];
    // A count that is a multiple of ten still gets a last row with only its label: n = 20 gives 3
    // rows, n = 256 gives 26.
    const int32_t rows = n / 10 + 1;
    for (int32_t r = 0; r < rows; ++r) {
      std::snprintf(buf, sizeof buf, "  (%04d)  ", 10 * r);
      out += buf;
      // i - 10r < 10 in place of i < 10r + 10: no overflow on the last row
      // of a count near 2^31.
      for (int32_t i = 10 * r; i < n && i - 10 * r < 10; ++i) {
        // buf can be reused as scratch here because the row label is already in out.
        out += cell_of(i, buf, sizeof buf);
      }
      out += '\n';
    }
  }
  out += '\n';
  return out;
}

}  // namespace

std::string lut_grid_text(const uint8_t* table, const std::string& name, int32_t n) {
  return grid_text(name, n, [table](int32_t i, char* buf, size_t size) {
    std::snprintf(buf, size, "%4d ", static_cast<int>(table[i]));
    return std::string(buf);
  });
}

std::string lut_grid_u32_text(const uint32_t* table, const std::string& name) {
  return grid_text(name, 256, [table](int32_t i, char* buf, size_t size) {
    std::snprintf(buf, size, "%4d ", static_cast<int32_t>(table[i]));
    return std::string(buf);
  });
}

void print_lut_grid(const uint8_t* table, const std::string& name, int32_t n) {
  QELVOCore::showLog(lut_grid_text(table, name, n));
}

void print_lut_grid_u32(const uint32_t* table, const std::string& name) {
  QELVOCore::showLog(lut_grid_u32_text(table, name));
}

}  // namespace qelvo
