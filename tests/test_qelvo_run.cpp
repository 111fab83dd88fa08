// The frame runner tool: a short run of the built-in scene and of given
// depth maps writes its outputs; bad input gets a clear message and a
// non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The tool sits in the build folder, one level above the test executables
// (QELVO_RUN names it explicitly).
std::string tool_path() {
  // A set variable wins over the lookup. Otherwise two parent steps turn a path such as
  // build/tests/name into build, where the tool is expected.
  if (const char* env = std::getenv("QELVO_RUN")) return env;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "qelvo_run").string();
}

struct RunResult {
  // Holds -1 when the tool did not exit normally, which differs from every exit code the tests
  // expect.
  int exit_code;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened yields an empty string, so a missing output shows up as a failed
  // comparison rather than an exception.
  ss << in.rdbuf();
  return ss.str();
}

// A binary PGM header (with a comment) and the given number of pixel bytes.
std::string pgm(uint32_t w, uint32_t h, size_t pixel_bytes, uint8_t v = 100) {
  // pixel_bytes is independent of the width and height, which lets a caller build a truncated
  // file: pgm(32, 24, 100) announces 768 pixels and carries 100.
  return "P5\n# depth\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(pixel_bytes, static_cast<char>(v));
}

class QelvoRunTest : public ::testing::Test {
 protected:
  QelvoRunTest() {
    // The process id and the test name keep tests that run in parallel apart. A parameterized test
    // has a slash in its name, so its folder lies one level deeper and needs create_directories.
    dir = fs::temp_directory_path() / ("qelvo_run_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~QelvoRunTest() override { fs::remove_all(dir); }

  // The arguments reach the shell as they are, so callers quote the paths in them. Each run
  // overwrites the two capture files; their texts are copied into the result before the next run.
  RunResult run(const std::string& args) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string cmd = "'" + tool_path() + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool can open it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir;
};

TEST_F(QelvoRunTest, BuiltInSceneWritesEveryOutput) {
  const RunResult r = run("--frames 3 --out '" + (dir / "out").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One line per frame and the mean time.
  EXPECT_NE(r.out.find("frame   0  box"), std::string::npos);
  EXPECT_NE(r.out.find("frame   2  box"), std::string::npos);
  EXPECT_NE(r.out.find("mean time per frame: "), std::string::npos);
  EXPECT_NE(r.out.find("over 3 frames"), std::string::npos);
  const fs::path out = dir / "out";
  for (const char* name : {"frame_000_f1.pgm", "frame_002_f2.pgm", "frame_001_regs_f2.bin", "frame_001_regs.txt",
                           "frame_002_swtag.bin", "frame_002_swtag.txt", "bokparams.csv"}) {
    EXPECT_TRUE(fs::exists(out / name)) << name;
  }
  // 607 register words of 4 bytes make 2428 bytes.
  EXPECT_EQ(fs::file_size(out / "frame_000_regs_f0.bin"), 607u * 4);
  EXPECT_EQ(fs::file_size(out / "frame_000_swtag.bin"), 3120u);
  // rfind with position 0 tests only the start of the text, so it acts as a prefix check.
  EXPECT_EQ(slurp(out / "frame_000_f1.pgm").rfind("P5\n640 360\n255\n", 0), 0u);
  const std::string csv = slurp(out / "bokparams.csv");
  // One header line and one line for each of the 3 frames.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  EXPECT_EQ(csv.rfind("frame,bm_en,bm_focus,", 0), 0u);
  EXPECT_NE(slurp(out / "frame_001_swtag.txt").find("QEL_VO_proc_frameId"), std::string::npos);
  EXPECT_NE(slurp(out / "frame_001_regs.txt").find("[bok_f1] bm_focus"), std::string::npos);
}

TEST_F(QelvoRunTest, GivenDepthMapsTuningAndProperties) {
  const fs::path f1 = write("f1.pgm", pgm(32, 24, 32 * 24, 150));
  const fs::path f2 = write("f2.pgm", pgm(8, 6, 8 * 6, 150));
  // A text database: RSV06 0 makes the application gain 0, so all four
  // scaled parameters are 0.
  const fs::path tuning = write("t.txt", "# demo\n\nQEL_VO_RSV06 = 0   # no depth of field\nQEL_VO_FOCUS_IIR_EN=0x1\n");
  // The box corners are inclusive: 0,0,31,23 covers the whole 32x24 map.
  const RunResult r = run("--f1 '" + f1.string() + "' --f2 '" + f2.string() + "' --tuning '" + tuning.string() +
                          "' --frames 2 --box 0,0,31,23 --prop vendor.qelvo.logLevel=1 --out '" + (dir / "o").string() +
                          "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[info][core_main] ===== QELVO frame 0001 ====="), std::string::npos);
  EXPECT_NE(r.out.find("box (0,0)-(31,23)"), std::string::npos);
  // The small map is written back unchanged, byte for byte, but without the comment line that the
  // input header carried.
  EXPECT_EQ(slurp(dir / "o" / "frame_001_f2.pgm"), "P5\n8 6\n255\n" + std::string(48, static_cast<char>(150)));
  const std::string csv = slurp(dir / "o" / "bokparams.csv");
  // The leading newline ties the match to the start of the row for frame 1. Its bm_focus is 150,
  // the depth that fills both maps.
  EXPECT_NE(csv.find("\n1,0,150,0,0,0,"), std::string::npos) << csv;
}

struct BadInput {
  const char* name;
  // A null name means that no file is written and the option points to a path that does not exist.
  const char* file_name;
  std::string contents;
  const char* option;  // "--f1" (with a good --f2) or "--tuning"
  int exit_code;
  const char* message;
};

class QelvoRunBadInput : public QelvoRunTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(QelvoRunBadInput, FailsWithAClearMessage) {
  const BadInput& c = GetParam();
  const fs::path f2 = write("f2.pgm", pgm(8, 6, 48));
  std::string args;
  if (c.file_name != nullptr) {
    const fs::path p = write(c.file_name, c.contents);
    args = std::string(c.option) + " '" + p.string() + "'";
  } else {
    args = std::string(c.option) + " '" + (dir / "missing.pgm").string() + "'";
  }
  // A depth map is accepted only together with its partner. Without a good --f2 the run would stop
  // at the command line check with exit code 2 and never read the bad file.
  if (std::string(c.option) == "--f1") args += " --f2 '" + f2.string() + "'";
  const RunResult r = run(args + " --frames 1 --out '" + (dir / "o").string() + "'");
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Empty standard output shows that the input was rejected before any frame line was printed.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// Unusable file contents exit with 1, whereas a wrong command line exits with 2. Several cases sit
// just past a limit: 4294967296 is one more than 32 bits hold, and 1236 bytes are 309 words, one
// short of 310.
INSTANTIATE_TEST_SUITE_P(
    Cases, QelvoRunBadInput,
    ::testing::Values(
        BadInput{"missing_file", nullptr, "", "--f1", 1, "cannot open '"},
        BadInput{"truncated_pgm", "t.pgm", pgm(32, 24, 100), "--f1", 1,
                 "is truncated: 32x24 needs 768 pixel bytes, found 100"},
        BadInput{"not_a_pgm", "t.pgm", "P6\n2 2\n255\n0123456789ab", "--f1", 1, "no 'P5' signature"},
        BadInput{"sixteen_bit_pgm", "t.pgm", "P5\n2 2\n65535\n01234567", "--f1", 1, "maximum value must be 1..255"},
        BadInput{"unknown_tuning_name", "t.txt", "QEL_VO_RSV06 = 1\nQEL_VO_NO_SUCH = 3\n", "--tuning", 1,
                 "line 2: unknown tuning name 'QEL_VO_NO_SUCH'"},
        BadInput{"bad_tuning_value", "t.txt", "QEL_VO_RSV06 = 1.5\n", "--tuning", 1,
                 "line 1: bad value '1.5' for 'QEL_VO_RSV06'"},
        BadInput{"negative_unsigned_word", "t.txt", "QEL_VO_RSV06 = -1\n", "--tuning", 1, "line 1: bad value '-1'"},
        BadInput{"value_past_32_bits", "t.txt", "QEL_VO_RSV06 = 4294967296\n", "--tuning", 1, "bad value '4294967296'"},
        BadInput{"no_equals_sign", "t.txt", "QEL_VO_RSV06 40\n", "--tuning", 1, "line 1: expected 'NAME = value'"},
        BadInput{"name_set_twice", "t.txt", "QEL_VO_RSV06 = 1\nQEL_VO_RSV06 = 2\n", "--tuning", 1,
                 "line 2: 'QEL_VO_RSV06' is set again (first on line 1)"},
        BadInput{"short_binary_tuning", "t.bin", std::string(1236, '\0'), "--tuning", 1,
                 "is 1240 bytes (310 little-endian words), this one has 1236"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(QelvoRunTest, BadCommandLines) {
  struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--frames 0", "--frames: expected a number of frames"},
      {"--box 1,2,3", "--box: expected four integers"},
      {"--f1 x.pgm", "--f1 and --f2 go together"},
      {"--prop novalue", "--prop: expected KEY=VALUE"},
      {"--bogus", "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    // The --f1 case names a file that is not created here and still exits with 2, so the pairing
    // of the options is checked before the file is opened.
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST_F(QelvoRunTest, BinaryTuningDatabase) {
  // 310 little-endian words, all 0 but word 6 ("QEL_VO_FOCUS_IIR_EN") = 1:
  // it replaces the presets whole, so "QEL_VO_RSV06" 0 zeroes the gains.
  std::string bytes(1240, '\0');
  // Word 6 starts at byte 24, and in little-endian order its lowest byte comes first, so this one
  // byte sets the word to 1.
  bytes[6 * 4] = 1;
  const fs::path bin = write("t.bin", bytes);
  const RunResult r = run("--tuning '" + bin.string() + "' --frames 1 --out '" + (dir / "o").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Both gains at 0 prove that the file was used. A database merged over the presets would have
  // kept their value for the words that are 0 here.
  EXPECT_NE(r.out.find("gain bg   0 fg   0"), std::string::npos) << r.out;
}

}  // namespace
