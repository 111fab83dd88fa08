/*
 * Pins the exact text of the lookup-table grid formatters: a title, a column header, rows of ten
 * values and a closing blank line. Expected strings are compared space for space, so any change in
 * padding fails here. The last test ties the printing function to the same text through captured
 * log output.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "grid_printers.h"
#include "log_capture.h"

using namespace qelvo;

namespace {

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(s);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

const char* kHeader = "          (000)(001)(002)(003)(004)(005)(006)(007)(008)(009)";

TEST(GridPrinters, FullByteTable) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  const auto lines = split_lines(lut_grid_text(table, "name", 256));
  ASSERT_EQ(lines.size(), 1u + 1u + 26u + 1u);
  EXPECT_EQ(lines[0], "name");
  EXPECT_EQ(lines[1], kHeader);
  EXPECT_EQ(lines[2], "  (0000)     0    1    2    3    4    5    6    7    8    9 ");
  EXPECT_EQ(lines[27], "  (0250)   250  251  252  253  254  255 ");
  EXPECT_EQ(lines[28], "");
}

TEST(GridPrinters, CountsAtTheEdges) {
  uint8_t table[60] = {};
  struct Case {
    int32_t n;
    size_t data_rows;
    const char* last;
  };
  // A row starts at each multiple of ten up to and including n, so 60 gives 60/10 + 1 = 7 rows,
  // the last without values.
  const Case cases[] = {{60, 7, "  (0060)  "}, {0, 1, "  (0000)  "}, {-3, 0, kHeader}, {1, 1, "  (0000)     0 "}};
  for (const Case& c : cases) {
    const std::string text = lut_grid_text(table, "t", c.n);
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 2u + c.data_rows + 1u) << c.n;
    EXPECT_EQ(lines[lines.size() - 2], c.last) << c.n;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << c.n;
  }
}

TEST(GridPrinters, WordTablePrintsSignedAndWidens) {
  uint32_t table[256] = {};
  table[0] = 0xFFFFFFFFu;
  table[1] = 123456;
  table[9] = 4095;
  const auto lines = split_lines(lut_grid_u32_text(table, "[verbose][results] blur_erode_lut"));
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], "[verbose][results] blur_erode_lut");
  // Values are padded to four characters; 123456 overflows that and shifts later columns instead
  // of being cut.
  EXPECT_EQ(lines[2], "  (0000)    -1 123456    0    0    0    0    0    0    0 4095 ");
}

TEST(GridPrinters, PrintGoesThroughTheLog) {
  uint8_t table[3] = {1, 2, 3};
  qelvo_test::LogCapture log;
  print_lut_grid(table, "x", 3);
  EXPECT_EQ(log.joined(), lut_grid_text(table, "x", 3));
}

}  // namespace
