// qelvo_run: drives the bokeh control library over a run of frames and
// writes what each frame produced.
//
// Without arguments it runs a built-in synthetic scene (a subject in front of
// a sloping background, the focus box moving across the subject, the zoom
// changing once half way) with the preset tuning database and a generated
// kernel database. Per frame it writes into the output folder the F1 and F2
// blur maps (PGM), the three register images and the debug-tag block (raw
// little-endian words) with a text dump of their fields, and a CSV line of
// the frame's blur-map parameters; on standard output one line per frame and
// the mean time per frame.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppQELVO.h"
#include "QELVOCore.h"
#include "ZYNQELVO.h"
#include "pernox_host.h"
#include "printers.h"
#include "scene_kit.h"
#include "swtag_table.h"
#include "tuning_db.h"

namespace {

namespace fs = std::filesystem;

// A failure the user can act on: printed as "qelvo_run: <message>", exit 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A bad command line: exit 2.
struct UsageError : RunError {
  using RunError::RunError;
};

constexpr uint32_t kSceneF1Width = 640, kSceneF1Height = 360;
constexpr uint32_t kSceneScale = 4;  // F2 is a quarter of F1 in each direction

struct DepthImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height, rows packed
};

struct Box {
  int32_t x0, y0, x1, y1;
};

struct Options {
  std::string f1_path, f2_path, tuning_path, out_dir = "out";
  std::vector<std::pair<std::string, std::string>> props;
  bool has_box = false;
  Box box{};
  uint32_t frames = 30;
};

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: qelvo_run [options]\n"
               "  --f1 FILE --f2 FILE     depth maps (8-bit binary PGM) used for every frame;\n"
               "                          without them a built-in synthetic scene is run\n"
               "  --tuning FILE           tuning database: 1240-byte binary (310 little-endian\n"
               "                          words) or text lines 'NAME = value' ('#' comments);\n"
               "                          words not named keep their presets\n"
               "  --prop KEY=VALUE        system property for the run (repeatable)\n"
               "  --box X0,Y0,X1,Y1       focus box (inclusive corners, F1 pixels) on every frame\n"
               "  --frames N              number of frames (default 30)\n"
               "  --out DIR               output folder (default out)\n");
}

// ---------------------------------------------------------------- parsing

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool parse_i64(const std::string& text, int64_t& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) {
    negative = *first == '-';
    ++first;
  }
  int base = 10;
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    base = 16;
    first += 2;
  }
  if (first == last) return false;
  uint64_t magnitude = 0;
  const auto r = std::from_chars(first, last, magnitude, base);
  if (r.ec != std::errc() || r.ptr != last || magnitude > (1ull << 32)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

uint32_t parse_count(const std::string& opt, const std::string& text) {
  int64_t v = 0;
  if (!parse_i64(text, v) || v < 1 || v > 100000) {
    throw UsageError(opt + ": expected a number of frames from 1 to 100000, got '" + text + "'");
  }
  return static_cast<uint32_t>(v);
}

Box parse_box(const std::string& text) {
  std::vector<int32_t> v;
  bool ok = !text.empty() && text.back() != ',';
  std::stringstream ss(text);
  std::string part;
  while (ok && std::getline(ss, part, ',')) {
    int64_t n = 0;
    ok = parse_i64(trim(part), n) && n >= INT32_MIN && n <= INT32_MAX;
    v.push_back(static_cast<int32_t>(n));
  }
  if (!ok || v.size() != 4) throw UsageError("--box: expected four integers X0,Y0,X1,Y1, got '" + text + "'");
  return Box{v[0], v[1], v[2], v[3]};
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + ": missing value");
      return argv[++i];
    };
    if (a == "--f1") o.f1_path = value();
    else if (a == "--f2") o.f2_path = value();
    else if (a == "--tuning") o.tuning_path = value();
    else if (a == "--out") o.out_dir = value();
    else if (a == "--frames") o.frames = parse_count(a, value());
    else if (a == "--box") {
      o.box = parse_box(value());
      o.has_box = true;
    } else if (a == "--prop") {
      const std::string kv = value();
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError("--prop: expected KEY=VALUE, got '" + kv + "'");
      o.props.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else {
      throw UsageError("unknown option '" + a + "' (see --help)");
    }
  }
  if (o.f1_path.empty() != o.f2_path.empty()) throw UsageError("--f1 and --f2 go together");
  return o;
}

// ---------------------------------------------------------------- files

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError("cannot open '" + path + "': " + std::strerror(errno));
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RunError("cannot read '" + path + "'");
  return data;
}

// An 8-bit binary PGM ("P5", maximum value 1..255, '#' comments in the header).
DepthImage read_pgm(const std::string& path) {
  const std::vector<uint8_t> data = read_file(path);
  size_t pos = 0;
  auto bad = [&](const std::string& why) { return RunError("'" + path + "' is not a usable PGM: " + why); };
  auto skip_space = [&]() {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(data[pos])) {
        ++pos;
      } else {
        break;
      }
    }
  };
  auto number = [&](const char* what) -> uint32_t {
    skip_space();
    uint64_t v = 0;
    size_t digits = 0;
    while (pos < data.size() && std::isdigit(data[pos]) && digits < 10) {
      v = v * 10 + (data[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0) throw bad(std::string("missing ") + what);
    if (v > 65535) throw bad(std::string(what) + " too large");
    return static_cast<uint32_t>(v);
  };
  if (data.size() < 2 || data[0] != 'P' || data[1] != '5') throw bad("no 'P5' signature (8-bit binary PGM)");
  pos = 2;
  DepthImage img;
  img.width = number("width");
  img.height = number("height");
  const uint32_t maxval = number("maximum value");
  if (img.width == 0 || img.height == 0) throw bad("empty image");
  if (maxval == 0 || maxval > 255) throw bad("maximum value must be 1..255 (8-bit)");
  // The library's working buffer (7 bytes per pixel and the debug block) is
  // sized in 32 bits.
  if (static_cast<uint64_t>(img.width) * img.height * 7 + kSwTagBlockBytes > UINT32_MAX) throw bad("image too large");
  if (pos >= data.size() || !std::isspace(data[pos])) throw bad("header does not end in white space");
  ++pos;
  const size_t need = static_cast<size_t>(img.width) * img.height;
  const size_t have = data.size() - pos;
  if (have < need) {
    throw RunError("'" + path + "' is truncated: " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                   " needs " + std::to_string(need) + " pixel bytes, found " + std::to_string(have));
  }
  img.pixels.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + need));
  return img;
}

void write_bytes(const fs::path& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  if (!out) throw RunError("cannot write '" + path.string() + "'");
}

void write_text(const fs::path& path, const std::string& text) { write_bytes(path, text.data(), text.size()); }

void write_pgm(const fs::path& path, const QELVOBufferInfo& plane) {
  std::string out = "P5\n" + std::to_string(plane.width) + " " + std::to_string(plane.height) + "\n255\n";
  for (uint32_t y = 0; y < plane.height; ++y) {
    out.append(reinterpret_cast<const char*>(plane.va) + static_cast<size_t>(y) * plane.stride, plane.width);
  }
  write_text(path, out);
}

// Words as little-endian bytes, whatever the host's byte order.
void write_words(const fs::path& path, const uint32_t* words, size_t count) {
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  write_bytes(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- tuning

// The preset database with the words a file names. A file holding a NUL
// byte is taken as the binary form; any other as text.
std::vector<uint32_t> load_tuning(const std::string& path) {
  std::vector<uint32_t> tuning(qelvo::kTuningPresets, qelvo::kTuningPresets + qelvo::kTuningWordCount);
  if (path.empty()) return tuning;
  const std::vector<uint8_t> data = read_file(path);
  if (std::find(data.begin(), data.end(), 0) != data.end()) {
    if (data.size() != kTuningDBBytes) {
      throw RunError("'" + path + "': a binary tuning database is 1240 bytes (310 little-endian words), this one has " +
                     std::to_string(data.size()));
    }
    for (uint32_t i = 0; i < qelvo::kTuningWordCount; ++i) {
      tuning[i] = static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                  static_cast<uint32_t>(data[4 * i + 2]) << 16 | static_cast<uint32_t>(data[4 * i + 3]) << 24;
    }
    return tuning;
  }
  std::map<int32_t, size_t> set_on;
  std::stringstream text(std::string(data.begin(), data.end()));
  std::string line;
  size_t number = 0;
  while (std::getline(text, line)) {
    ++number;
    const std::string where = "'" + path + "' line " + std::to_string(number) + ": ";
    const size_t hash = line.find('#');
    const std::string body = trim(hash == std::string::npos ? line : line.substr(0, hash));
    if (body.empty()) continue;
    const size_t eq = body.find('=');
    if (eq == std::string::npos) throw RunError(where + "expected 'NAME = value', got '" + body + "'");
    const std::string name = trim(body.substr(0, eq));
    const std::string value = trim(body.substr(eq + 1));
    const int32_t index = qelvo::tuning_word_index(name.c_str());
    if (index < 0) throw RunError(where + "unknown tuning name '" + name + "'");
    const auto seen = set_on.find(index);
    if (seen != set_on.end()) {
      throw RunError(where + "'" + name + "' is set again (first on line " + std::to_string(seen->second) + ")");
    }
    int64_t v = 0;
    const bool is_signed = qelvo::kTuningTable[index].is_signed;
    const int64_t lo = is_signed ? INT32_MIN : 0;
    const int64_t hi = is_signed ? INT32_MAX : UINT32_MAX;
    if (!parse_i64(value, v) || v < lo || v > hi) {
      throw RunError(where + "bad value '" + value + "' for '" + name + "' (an integer from " + std::to_string(lo) +
                     " to " + std::to_string(hi) + ")");
    }
    tuning[static_cast<size_t>(index)] = static_cast<uint32_t>(v);
    set_on.emplace(index, number);
  }
  return tuning;
}

// ---------------------------------------------------------------- scene

// The demo scene of the shared kit at the built-in F1 size.
DepthImage make_scene_f1() {
  DepthImage img;
  img.width = kSceneF1Width;
  img.height = kSceneF1Height;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  qelvo_test::fill_depth_scene(qelvo_test::DepthScene::kDemo, img.pixels.data(), img.width, img.height, img.width);
  return img;
}

// The F2 map: the mean of each scale x scale block.
DepthImage downscale(const DepthImage& src, uint32_t scale) {
  DepthImage img;
  img.width = src.width / scale;
  img.height = src.height / scale;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < scale; ++j)
        for (uint32_t i = 0; i < scale; ++i) sum += src.pixels[(static_cast<size_t>(y) * scale + j) * src.width + x * scale + i];
      img.pixels[static_cast<size_t>(y) * img.width + x] = static_cast<uint8_t>(sum / (scale * scale));
    }
  }
  return img;
}

// The scene's focus box on frame f of n: a square on the subject's body that
// moves from its left to its right.
Box scene_box(uint32_t f, uint32_t n) {
  const int32_t side = static_cast<int32_t>(kSceneF1Height / 10);
  const double t = n > 1 ? static_cast<double>(f) / (n - 1) : 0.0;
  const int32_t cx = static_cast<int32_t>(kSceneF1Width * (0.38 + 0.24 * t));
  const int32_t cy = static_cast<int32_t>(kSceneF1Height * 0.75);
  return Box{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

// ---------------------------------------------------------------- dumps

std::string swtag_text(const uint32_t* block) {
  const qelvo::SwTagTable& table = qelvo::swtag_table();
  std::string out;
  char line[160];
  for (uint32_t i = 0; i < qelvo::kSwTagStatusBase; ++i) {
    const qelvo::SwTagRow& row = table[i];
    if (row.is_signed) {
      std::snprintf(line, sizeof line, "%3u %-48s = %" PRId32 "\n", i, row.name, static_cast<int32_t>(block[i]));
    } else {
      std::snprintf(line, sizeof line, "%3u %-48s = %" PRIu32 "\n", i, row.name, block[i]);
    }
    out += line;
  }
  for (uint32_t i = qelvo::kSwTagStatusBase; i < qelvo::kSwTagCount; ++i) {
    std::snprintf(line, sizeof line, "%3u %-48s = %" PRIu32 "\n", i, "status snapshot", block[i]);
    out += line;
  }
  return out;
}

std::string regs_text(const QELVOCore& core, const uint32_t* const images[3], uint32_t kernel) {
  std::string out;
  char line[96];
  for (int p = 0; p < 3; ++p) {
    std::snprintf(line, sizeof line, "# pass F%d: regs_f%d.bin (kernel template %u in words 0..376)\n", p, p, kernel);
    out += line;
    out += "# boost tables (words 377..568), four 6-bit entries per word, BOOST, BOOST_RB, BOOST_G:\n";
    for (uint32_t w = 377; w < 569; w += 8) {
      std::snprintf(line, sizeof line, "%3u:", w);
      out += line;
      for (uint32_t k = w; k < w + 8; ++k) {
        std::snprintf(line, sizeof line, " %08" PRIX32, images[p][k]);
        out += line;
      }
      out += "\n";
    }
    out += "# control words (569..606):\n";
    for (uint32_t w = 569; w < kBokD1aRegsWords; ++w) {
      std::snprintf(line, sizeof line, "%3u: %08" PRIX32 "\n", w, images[p][w]);
      out += line;
    }
    out += "# register fields the control words were packed from:\n";
    out += qelvo::print_bok_csr(core.bok_f[p], "bok_f" + std::to_string(p));
    out += "\n";
  }
  return out;
}

std::string frame_name(uint32_t f, const char* what) {
  char name[64];
  std::snprintf(name, sizeof name, "frame_%03u_%s", f, what);
  return name;
}

// ---------------------------------------------------------------- run

// Which way the frame's blur maps were made, as the refinement stage
// recorded it: copied through (refinement switched off), held (the hold
// count ran down), by the vision-processor job or by the CPU chain.
const char* refinement_path_text(qelvo::RefinementPath path) {
  switch (path) {
    case qelvo::RefinementPath::kPassThrough:
      return "pass-through";
    case qelvo::RefinementPath::kHold:
      return "hold";
    case qelvo::RefinementPath::kOffload:
      return "vision processor";
    case qelvo::RefinementPath::kCpu:
      break;
  }
  return "CPU";
}

int run(const Options& o) {
  // Inputs first: every file is checked before the library is touched.
  DepthImage f1, f2;
  if (o.f1_path.empty()) {
    f1 = make_scene_f1();
    f2 = downscale(f1, kSceneScale);
  } else {
    f1 = read_pgm(o.f1_path);
    f2 = read_pgm(o.f2_path);
    if (static_cast<uint64_t>(f2.width) * f2.height > static_cast<uint64_t>(f1.width) * f1.height) {
      throw RunError("the F2 depth map must not have more pixels than the F1 map");
    }
  }
  std::vector<uint32_t> tuning = load_tuning(o.tuning_path);
  std::vector<uint8_t> kernel_db = qelvo_test::make_kernel_db();
  const fs::path out_dir(o.out_dir);
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) throw RunError("cannot create the output folder '" + o.out_dir + "': " + ec.message());

  for (const auto& kv : o.props) pernox_property_set(kv.first.c_str(), kv.second.c_str());

  // Planes shared through a file descriptor, as the camera pipeline hands
  // them over, so that the vision-processor path can import them.
  qelvo_test::FdPlane in1(f1.width, f1.height, f1.width, 0, "qelvo_inF1");
  qelvo_test::FdPlane in2(f2.width, f2.height, f2.width, 0, "qelvo_inF2");
  qelvo_test::FdPlane out1(f1.width, f1.height, f1.width, 0, "qelvo_outF1");
  qelvo_test::FdPlane out2(f2.width, f2.height, f2.width, 0, "qelvo_outF2");
  std::memcpy(in1.data(), f1.pixels.data(), f1.pixels.size());
  std::memcpy(in2.data(), f2.pixels.data(), f2.pixels.size());
  std::vector<uint32_t> images[3];
  uint32_t* image_ptrs[3];
  for (int p = 0; p < 3; ++p) {
    images[p].assign(kBokD1aRegsWords, 0);
    image_ptrs[p] = images[p].data();
  }
  std::vector<uint32_t> swtag(kSwTagBlockBytes / 4, 0);

  QELVOProcInfo proc{};
  proc.inputF1 = in1.info();
  proc.inputF2 = in2.info();
  qelvo_test::set_reference_request(proc, tuning, kernel_db);
  proc.bokFocusIn.conf = 100;

  QELVOResultInfo result{};
  result.outputF1 = out1.info();
  result.outputF2 = out2.info();
  result.bokD1aRegs.regs = image_ptrs;
  result.swtagBuf = swtag.data();

  // The instance goes away on every way out, a failed output write too.
  struct Instance {
    ZYNQELVO* p = ZYNQELVO::CreateInstance();
    ~Instance() { p->DestroyInstance(p); }
  } owner;
  ZYNQELVO* inst = owner.p;
  QELVOCore* core = static_cast<AppQELVO*>(inst)->core;
  QELVOInitInfo init{f1.width, f1.height};
  inst->Init(&init);
  std::vector<uint8_t> working(inst->GetWorkingBufSize());
  QELVOBufferInfo wb;
  std::memset(&wb, 0, sizeof wb);
  wb.fd = -1;
  wb.va = working.data();
  inst->SetWorkingBufAddr(&wb);

  std::string csv =
      "frame,bm_en,bm_focus,bm_single_side,bm_gain_bg,bm_gain_fg,bm_clear_range,bm_max_blur_bg,bm_max_blur_fg,"
      "zoom_app,zoom_sensor,zoom_p1,zoom_p2\n";
  // Given depth maps: the middle half of the F1 map unless a box is given.
  const Box centre_box{static_cast<int32_t>(f1.width / 4), static_cast<int32_t>(f1.height / 4),
                       static_cast<int32_t>(f1.width * 3 / 4), static_cast<int32_t>(f1.height * 3 / 4)};
  double total_ms = 0.0;
  for (uint32_t f = 0; f < o.frames; ++f) {
    const Box box = o.has_box ? o.box : o.f1_path.empty() ? scene_box(f, o.frames) : centre_box;
    proc.frameId = f;
    proc.bokFocusIn.frameId = f;
    proc.bokFocusIn.box0[0] = box.x0;
    proc.bokFocusIn.box0[1] = box.y0;
    proc.bokFocusIn.box1[0] = box.x1;
    proc.bokFocusIn.box1[1] = box.y1;
    proc.zoomRatio = f < o.frames / 2 ? 1.0f : 1.5f;

    const auto t0 = std::chrono::steady_clock::now();
    inst->Main(&proc, &result);
    const auto t1 = std::chrono::steady_clock::now();
    const char* path = refinement_path_text(core->refinement_path);
    total_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();

    const BOKParams& p = result.bokparams;
    write_pgm(out_dir / frame_name(f, "f1.pgm"), result.outputF1);
    write_pgm(out_dir / frame_name(f, "f2.pgm"), result.outputF2);
    for (int k = 0; k < 3; ++k) {
      write_words(out_dir / frame_name(f, ("regs_f" + std::to_string(k) + ".bin").c_str()), images[k].data(),
                  kBokD1aRegsWords);
    }
    write_text(out_dir / frame_name(f, "regs.txt"), regs_text(*core, image_ptrs, proc.kernelID));
    write_words(out_dir / frame_name(f, "swtag.bin"), swtag.data(), swtag.size());
    write_text(out_dir / frame_name(f, "swtag.txt"), swtag_text(swtag.data()));

    char line[256];
    std::snprintf(line, sizeof line, "%u,%d,%d,%d,%d,%d,%d,%d,%d,%.6f,%.6f,%.6f,%.6f\n", f, p.bm_en, p.bm_focus,
                  p.bm_single_side, p.bm_gain_bg, p.bm_gain_fg, p.bm_clear_range, p.bm_max_blur_bg, p.bm_max_blur_fg,
                  static_cast<double>(p.zoomRatio.app), static_cast<double>(p.zoomRatio.sensor),
                  static_cast<double>(p.zoomRatio.p1), static_cast<double>(p.zoomRatio.p2));
    csv += line;
    std::printf(
        "frame %3u  box (%d,%d)-(%d,%d)  zoom %.2f  focus %3d  gain bg %3d fg %3d  clear %3d  max blur bg %3d fg %3d"
        "  path %s\n",
        f, box.x0, box.y0, box.x1, box.y1, static_cast<double>(p.zoomRatio.app), p.bm_focus, p.bm_gain_bg,
        p.bm_gain_fg, p.bm_clear_range, p.bm_max_blur_bg, p.bm_max_blur_fg, path);
  }
  write_text(out_dir / "bokparams.csv", csv);

  std::printf("mean time per frame: %.3f ms over %u frames (%ux%u F1, %ux%u F2); outputs in %s\n",
              total_ms / o.frames, o.frames, f1.width, f1.height, f2.width, f2.height, o.out_dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse_args(argc, argv);
    return run(o);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qelvo_run: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelvo_run: %s\n", e.what());
    return 1;
  }
}
