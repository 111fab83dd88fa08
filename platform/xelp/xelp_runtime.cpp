// Host stand-in of the vision-processor pattern runtime: handles, memories
// (host allocations and imported file descriptors), kernel packages, pattern
// graphs and jobs that run the package's program on the CPU, plus the
// host-only controls of xelp_host.h (failure injection, handle counts, a call
// journal).
//
// Handles are serial numbers, never addresses, and every call looks its
// handles up in a registry before use: a null, released or wrong-kind handle
// gives a failure (and is counted), never a dereference.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "xelp_host.h"
#include "xelp_package.h"
#include "xelp_pattern.h"
#include "xelp_program.h"

namespace {

// ---- the calls, for counting and failure injection ----

enum Fn {
  F_CreatePlayer,
  F_DestroyPlayer,
  F_CreatePattern,
  F_DestroyPattern,
  F_GetPatternArgInfo,
  F_GetPatternArgInfoSize,
  F_CreatePatternGraph,
  F_DestroyPatternGraph,
  F_AddPattern,
  F_BuildPatternGraph,
  F_DestroyPatternNode,
  F_SetPatternNodeOption,
  F_SetPatternNodeArg,
  F_UpdatePatternNode,
  F_PlayPatternGraph,
  F_WaitPatternJob,
  F_DestroyPatternJob,
  F_CreateMem,
  F_DestroyMem,
  F_ImportMem,
  F_UnimportMem,
  F_MapMem,
  F_UnmapMem,
  F_FlushMem,
  F_InvalidateMem,
  F_Count
};

const char* const kFnNames[F_Count] = {
    "xelpCreatePlayer",       "xelpDestroyPlayer",      "xelpCreatePattern",
    "xelpDestroyPattern",     "xelpGetPatternArgInfo",  "xelpGetPatternArgInfoSize",
    "xelpCreatePatternGraph", "xelpDestroyPatternGraph", "xelpAddPattern",
    "xelpBuildPatternGraph",  "xelpDestroyPatternNode", "xelpSetPatternNodeOption",
    "xelpSetPatternNodeArg",  "xelpUpdatePatternNode",  "xelpPlayPatternGraph",
    "xelpWaitPatternJob",     "xelpDestroyPatternJob",  "xelpCreateMem",
    "xelpDestroyMem",         "xelpImportMem",          "xelpUnimportMem",
    "xelpMapMem",             "xelpUnmapMem",           "xelpFlushMem",
    "xelpInvalidateMem",
};

int fn_index(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < F_Count; ++i) {
    if (std::strcmp(kFnNames[i], name) == 0) return i;
  }
  return -1;
}

struct FailPlan {
  uint32_t first;
  uint32_t count;  // 0: no end
  int32_t status;
};

// ---- the objects ----

struct Player {
  std::string name;
};

struct Pattern {
  uint32_t program = 0;
  std::vector<uint32_t> ids;
  std::vector<uint64_t> sizes;
  std::string names_text;               // as stored, without its NUL
  std::vector<std::string> name_of_arg; // per declaration; empty when the text ran out
};

struct Node {
  uint64_t graph = 0;
  uint32_t program = 0;
  std::vector<uint32_t> ids;
  std::vector<uint64_t> sizes;
  std::vector<std::string> names;
  std::vector<uint64_t> bound;  // memory serial per declaration, 0 = none
  bool dirty = true;            // arguments changed since the last good update
  std::map<uint32_t, uint32_t> options;
};

struct Graph {
  uint64_t player = 0;
  std::vector<uint64_t> nodes;
  bool built = false;
};

struct Job {
  int32_t status = XELP_OK;
};

struct Mem {
  bool imported = false;
  uint8_t* data = nullptr;  // host allocation or mmap of the descriptor
  uint64_t size = 0;
  bool mapped = false;
  std::string name;
};

struct State {
  std::recursive_mutex mu;
  uint64_t next_serial = 1;
  std::map<uint64_t, Player> players;
  std::map<uint64_t, Pattern> patterns;
  std::map<uint64_t, Graph> graphs;
  std::map<uint64_t, Node> nodes;
  std::map<uint64_t, Job> jobs;
  std::map<uint64_t, Mem> mems;  // created and imported
  uint32_t calls[F_Count] = {};
  std::vector<FailPlan> plans[F_Count];  // only plans that can still hit a call
  // The last XELP_HOST_JOURNAL_KEEP calls: filled in order, then each new
  // entry overwrites the oldest (at journal_head) and reuses its storage.
  std::vector<std::string> journal;
  size_t journal_head = 0;
  uint64_t journal_dropped = 0;
  int32_t stale_calls = 0;
  bool override_package = false;
  std::vector<uint8_t> package;

  // Memories a caller never released go with the process, like a driver's.
  ~State() {
    for (auto& m : mems) {
      if (m.second.imported) {
        munmap(m.second.data, static_cast<size_t>(m.second.size));
      } else {
        delete[] m.second.data;
      }
    }
  }
};

State& st() {
  static State s;
  return s;
}

template <typename H>
uint64_t serial_of(H h) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
}

template <typename H>
H handle_of(uint64_t serial) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(serial));
}

std::string hname(uint64_t serial) {
  if (serial == 0) return "null";
  return "h" + std::to_string(serial);
}

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string text_or_null(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// Counts one call of fn and says whether a planned failure hits it. A plan
// whose last call has gone by is forgotten, so that plans made during a long
// run do not pile up.
bool injected(State& s, Fn fn, int32_t* status) {
  const uint32_t n = ++s.calls[fn];
  bool hit = false;
  std::vector<FailPlan>& plans = s.plans[fn];
  for (size_t i = 0; i < plans.size();) {
    const FailPlan& p = plans[i];
    if (!hit && n >= p.first && (p.count == 0 || n - p.first < p.count)) {
      *status = p.status != 0 ? p.status : XELP_HOST_INJECTED_STATUS;
      hit = true;
    }
    const uint64_t last = static_cast<uint64_t>(p.first) + p.count - 1;
    if (p.count != 0 && n >= last) {
      plans.erase(plans.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return hit;
}

void note(State& s, Fn fn, const std::string& args, const std::string& result) {
  std::string* slot;
  if (s.journal.size() < XELP_HOST_JOURNAL_KEEP) {
    slot = &s.journal.emplace_back();
  } else {
    slot = &s.journal[s.journal_head];
    s.journal_head = (s.journal_head + 1) % XELP_HOST_JOURNAL_KEEP;
    ++s.journal_dropped;
  }
  slot->assign(kFnNames[fn]);
  if (!args.empty()) slot->append(" ").append(args);
  slot->append(" -> ").append(result);
}

std::string status_text(int32_t status) { return std::to_string(status); }

// Looks a handle up in one registry; a non-null miss counts as a stale call.
template <typename T>
T* lookup(State& s, std::map<uint64_t, T>& reg, uint64_t serial) {
  if (serial == 0) return nullptr;
  auto it = reg.find(serial);
  if (it == reg.end()) {
    ++s.stale_calls;
    return nullptr;
  }
  return &it->second;
}

Mem* lookup_mem(State& s, uint64_t serial, bool imported) {
  Mem* m = lookup(s, s.mems, serial);
  if (m != nullptr && m->imported != imported) {
    ++s.stale_calls;
    return nullptr;
  }
  return m;
}

uint64_t new_serial(State& s) { return s.next_serial++; }

uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t rd64(const uint8_t* p) { return static_cast<uint64_t>(rd32(p)) | (static_cast<uint64_t>(rd32(p + 4)) << 32); }

// The host form of a package's program, or null for an unknown program.
XelpProgramRun find_program(uint32_t program) {
  for (uint32_t i = 0; i < xelp_program_table_size; ++i) {
    if (xelp_program_table[i].program == program) return xelp_program_table[i].run;
  }
  return nullptr;
}

// Parses a package; false when it is malformed or its program is unknown.
bool parse_package(const uint8_t* p, uint32_t len, Pattern* out) {
  if (p == nullptr || len < kXelpPackageHeaderBytes) return false;
  if (rd32(p) != kXelpPackageMagic || rd32(p + 4) != kXelpPackageVersion) return false;
  const uint32_t program = rd32(p + 8);
  const uint32_t count = rd32(p + 12);
  const uint32_t names_bytes = rd32(p + 16);
  const uint32_t body_bytes = rd32(p + 20);
  if (find_program(program) == nullptr || count > kXelpPackageMaxArgs || names_bytes < 1) return false;
  const uint64_t need = static_cast<uint64_t>(kXelpPackageHeaderBytes) +
                        static_cast<uint64_t>(count) * kXelpPackageArgBytes + names_bytes + body_bytes;
  if (need != len) return false;
  const uint8_t* names = p + kXelpPackageHeaderBytes + static_cast<size_t>(count) * kXelpPackageArgBytes;
  if (names[names_bytes - 1] != 0) return false;
  out->program = program;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* d = p + kXelpPackageHeaderBytes + static_cast<size_t>(i) * kXelpPackageArgBytes;
    out->ids.push_back(rd32(d));
    out->sizes.push_back(rd64(d + 8));
  }
  out->names_text.assign(reinterpret_cast<const char*>(names), std::strlen(reinterpret_cast<const char*>(names)));
  // Name i of the text belongs to declaration i; a text with fewer names
  // leaves the last declarations unnamed.
  const std::string& t = out->names_text;
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos >= t.size()) {
      out->name_of_arg.emplace_back();
      continue;
    }
    size_t end = t.find(';', pos);
    if (end == std::string::npos) end = t.size();
    out->name_of_arg.push_back(t.substr(pos, end - pos));
    pos = end + 1;
  }
  return true;
}

}  // namespace

extern "C" {

// ---- player ----

XelpPlayer xelpCreatePlayer(const char* name) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  int32_t inj;
  const std::string args = "name=" + text_or_null(name);
  if (injected(s, F_CreatePlayer, &inj)) {
    note(s, F_CreatePlayer, args, "null");
    return nullptr;
  }
  const uint64_t id = new_serial(s);
  s.players[id].name = name ? name : "";
  note(s, F_CreatePlayer, args, hname(id));
  return handle_of<XelpPlayer>(id);
}

XelpStatus xelpDestroyPlayer(XelpPlayer player) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(player);
  const std::string args = "player=" + hname(id);
  int32_t status;
  if (!injected(s, F_DestroyPlayer, &status)) {
    if (lookup(s, s.players, id) == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      s.players.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_DestroyPlayer, args, status_text(status));
  return status;
}

// ---- pattern ----

XelpPattern xelpCreatePattern(XelpPlayer player, const void* package, uint32_t packageLen, const char* name) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t pid = serial_of(player);
  const std::string args = fmt("player=%s len=%u name=%s", hname(pid).c_str(), packageLen, text_or_null(name).c_str());
  int32_t inj;
  if (injected(s, F_CreatePattern, &inj)) {
    note(s, F_CreatePattern, args, "null");
    return nullptr;
  }
  if (s.override_package) {
    package = s.package.data();
    packageLen = static_cast<uint32_t>(s.package.size());
  }
  Pattern pat;
  if (lookup(s, s.players, pid) == nullptr || !parse_package(static_cast<const uint8_t*>(package), packageLen, &pat)) {
    note(s, F_CreatePattern, args, "null");
    return nullptr;
  }
  const uint64_t id = new_serial(s);
  s.patterns[id] = std::move(pat);
  note(s, F_CreatePattern, args, hname(id));
  return handle_of<XelpPattern>(id);
}

XelpStatus xelpDestroyPattern(XelpPattern pattern) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(pattern);
  int32_t status;
  if (!injected(s, F_DestroyPattern, &status)) {
    if (lookup(s, s.patterns, id) == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      s.patterns.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_DestroyPattern, "pattern=" + hname(id), status_text(status));
  return status;
}

namespace {

// Byte size of one kind of argument information, or -1 for an unknown kind.
int64_t arg_info_size(const Pattern& p, uint32_t type) {
  switch (type) {
    case XELP_ARG_INFO_COUNT:
      return 8;
    case XELP_ARG_INFO_IDS:
      return static_cast<int64_t>(p.ids.size()) * 4;
    case XELP_ARG_INFO_SIZES:
      return static_cast<int64_t>(p.sizes.size()) * 8;
    case XELP_ARG_INFO_NAMES:
      return static_cast<int64_t>(p.names_text.size()) + 1;
    default:
      return -1;
  }
}

}  // namespace

XelpStatus xelpGetPatternArgInfo(XelpPattern pattern, uint32_t type, void* buf, uint64_t bufSize) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(pattern);
  const std::string args = fmt("pattern=%s type=%u size=%" PRIu64, hname(id).c_str(), type, bufSize);
  int32_t status;
  if (!injected(s, F_GetPatternArgInfo, &status)) {
    const Pattern* p = lookup(s, s.patterns, id);
    const int64_t need = p ? arg_info_size(*p, type) : -1;
    if (p == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else if (need < 0 || bufSize < static_cast<uint64_t>(need) || (need > 0 && buf == nullptr)) {
      status = XELP_ERR_BAD_ARG;
    } else {
      uint8_t* out = static_cast<uint8_t*>(buf);
      if (type == XELP_ARG_INFO_COUNT) {
        const uint64_t count = p->ids.size();
        std::memcpy(out, &count, 8);
      } else if (type == XELP_ARG_INFO_IDS) {
        if (!p->ids.empty()) std::memcpy(out, p->ids.data(), p->ids.size() * 4);
      } else if (type == XELP_ARG_INFO_SIZES) {
        if (!p->sizes.empty()) std::memcpy(out, p->sizes.data(), p->sizes.size() * 8);
      } else {
        std::memcpy(out, p->names_text.c_str(), p->names_text.size() + 1);
      }
      status = XELP_OK;
    }
  }
  note(s, F_GetPatternArgInfo, args, status_text(status));
  return status;
}

XelpStatus xelpGetPatternArgInfoSize(XelpPattern pattern, uint32_t type, uint64_t* size) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(pattern);
  const std::string args = fmt("pattern=%s type=%u", hname(id).c_str(), type);
  int32_t status;
  if (!injected(s, F_GetPatternArgInfoSize, &status)) {
    const Pattern* p = lookup(s, s.patterns, id);
    const int64_t need = p ? arg_info_size(*p, type) : -1;
    if (p == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else if (need < 0 || size == nullptr) {
      status = XELP_ERR_BAD_ARG;
    } else {
      *size = static_cast<uint64_t>(need);
      status = XELP_OK;
    }
  }
  note(s, F_GetPatternArgInfoSize, args, status_text(status));
  return status;
}

// ---- graph and node ----

XelpGraph xelpCreatePatternGraph(XelpPlayer player, const char* name) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t pid = serial_of(player);
  const std::string args = "player=" + hname(pid) + " name=" + text_or_null(name);
  int32_t inj;
  if (injected(s, F_CreatePatternGraph, &inj) || lookup(s, s.players, pid) == nullptr) {
    note(s, F_CreatePatternGraph, args, "null");
    return nullptr;
  }
  const uint64_t id = new_serial(s);
  s.graphs[id].player = pid;
  note(s, F_CreatePatternGraph, args, hname(id));
  return handle_of<XelpGraph>(id);
}

XelpStatus xelpDestroyPatternGraph(XelpGraph graph) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(graph);
  int32_t status;
  if (!injected(s, F_DestroyPatternGraph, &status)) {
    if (lookup(s, s.graphs, id) == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      // Nodes still in the graph stay live handles of their own (released
      // with xelpDestroyPatternNode); they just belong to no graph any more.
      for (uint64_t n : s.graphs[id].nodes) {
        auto it = s.nodes.find(n);
        if (it != s.nodes.end()) it->second.graph = 0;
      }
      s.graphs.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_DestroyPatternGraph, "graph=" + hname(id), status_text(status));
  return status;
}

XelpStatus xelpAddPattern(XelpGraph graph, XelpPattern pattern, uint32_t depCount, const XelpNode* deps,
                          XelpNode* node, const char* name) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t gid = serial_of(graph);
  const uint64_t pid = serial_of(pattern);
  const std::string args = fmt("graph=%s pattern=%s deps=%u name=%s", hname(gid).c_str(), hname(pid).c_str(),
                               depCount, text_or_null(name).c_str());
  int32_t status;
  if (!injected(s, F_AddPattern, &status)) {
    Graph* g = lookup(s, s.graphs, gid);
    const Pattern* p = lookup(s, s.patterns, pid);
    if (g == nullptr || p == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else if (node == nullptr || (depCount > 0 && deps == nullptr)) {
      status = XELP_ERR_BAD_ARG;
    } else if (g->built) {
      status = XELP_ERR_STATE;
    } else {
      status = XELP_OK;
      for (uint32_t i = 0; i < depCount && status == XELP_OK; ++i) {
        const Node* d = lookup(s, s.nodes, serial_of(deps[i]));
        if (d == nullptr || d->graph != gid) status = XELP_ERR_BAD_ARG;
      }
      if (status == XELP_OK) {
        const uint64_t id = new_serial(s);
        Node& n = s.nodes[id];
        n.graph = gid;
        n.program = p->program;
        n.ids = p->ids;
        n.sizes = p->sizes;
        n.names = p->name_of_arg;
        n.bound.assign(p->ids.size(), 0);
        g->nodes.push_back(id);
        *node = handle_of<XelpNode>(id);
      }
    }
  }
  note(s, F_AddPattern, args, status_text(status));
  return status;
}

XelpStatus xelpBuildPatternGraph(XelpGraph graph) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(graph);
  int32_t status;
  if (!injected(s, F_BuildPatternGraph, &status)) {
    Graph* g = lookup(s, s.graphs, id);
    if (g == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else if (g->built || g->nodes.empty()) {
      status = XELP_ERR_STATE;
    } else {
      g->built = true;
      status = XELP_OK;
    }
  }
  note(s, F_BuildPatternGraph, "graph=" + hname(id), status_text(status));
  return status;
}

XelpStatus xelpDestroyPatternNode(XelpNode node) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(node);
  int32_t status;
  if (!injected(s, F_DestroyPatternNode, &status)) {
    Node* n = lookup(s, s.nodes, id);
    if (n == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      auto g = s.graphs.find(n->graph);
      if (g != s.graphs.end()) {
        std::vector<uint64_t>& v = g->second.nodes;
        for (size_t i = 0; i < v.size(); ++i) {
          if (v[i] == id) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
      }
      s.nodes.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_DestroyPatternNode, "node=" + hname(id), status_text(status));
  return status;
}

XelpStatus xelpSetPatternNodeOption(XelpNode node, uint32_t option, uint32_t value) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(node);
  const std::string args = fmt("node=%s option=%u value=%u", hname(id).c_str(), option, value);
  int32_t status;
  if (!injected(s, F_SetPatternNodeOption, &status)) {
    Node* n = lookup(s, s.nodes, id);
    if (n == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      n->options[option] = value;
      status = XELP_OK;
    }
  }
  note(s, F_SetPatternNodeOption, args, status_text(status));
  return status;
}

XelpStatus xelpSetPatternNodeArg(XelpNode node, uint32_t argId, XelpMem mem, uint64_t argSize) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(node);
  const uint64_t mid = serial_of(mem);
  const std::string args =
      fmt("node=%s id=%u mem=%s size=%" PRIu64, hname(id).c_str(), argId, hname(mid).c_str(), argSize);
  int32_t status;
  if (!injected(s, F_SetPatternNodeArg, &status)) {
    Node* n = lookup(s, s.nodes, id);
    const Mem* m = lookup(s, s.mems, mid);
    if (n == nullptr || m == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      size_t slot = n->ids.size();
      for (size_t i = 0; i < n->ids.size(); ++i) {
        if (n->ids[i] == argId) {
          slot = i;
          break;
        }
      }
      if (slot == n->ids.size() || n->sizes[slot] != argSize || m->size < argSize) {
        status = XELP_ERR_BAD_ARG;
      } else {
        n->bound[slot] = mid;
        n->dirty = true;
        status = XELP_OK;
      }
    }
  }
  note(s, F_SetPatternNodeArg, args, status_text(status));
  return status;
}

XelpStatus xelpUpdatePatternNode(XelpNode node) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(node);
  int32_t status;
  if (!injected(s, F_UpdatePatternNode, &status)) {
    Node* n = lookup(s, s.nodes, id);
    if (n == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      status = XELP_OK;
      for (uint64_t b : n->bound) {
        if (b == 0 || s.mems.find(b) == s.mems.end()) status = XELP_ERR_STATE;
      }
      if (status == XELP_OK) n->dirty = false;
    }
  }
  note(s, F_UpdatePatternNode, "node=" + hname(id), status_text(status));
  return status;
}

// ---- jobs ----

XelpStatus xelpPlayPatternGraph(XelpPlayer player, XelpGraph graph, const void* options, XelpJob* job) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t pid = serial_of(player);
  const uint64_t gid = serial_of(graph);
  const std::string args = fmt("player=%s graph=%s options=%p job_out=%p", hname(pid).c_str(), hname(gid).c_str(),
                               options, static_cast<const void*>(job));
  int32_t status;
  if (injected(s, F_PlayPatternGraph, &status)) {
    note(s, F_PlayPatternGraph, args, status_text(status));
    return status;
  }
  const Player* p = lookup(s, s.players, pid);
  const Graph* g = lookup(s, s.graphs, gid);
  if (p == nullptr || g == nullptr) {
    status = XELP_ERR_BAD_HANDLE;
  } else if (options != nullptr || job == nullptr || g->player != pid) {
    status = XELP_ERR_BAD_ARG;
  } else if (!g->built || g->nodes.empty()) {
    status = XELP_ERR_STATE;
  } else {
    status = XELP_OK;
    for (uint64_t nid : g->nodes) {
      const Node& n = s.nodes.at(nid);
      if (n.dirty) status = XELP_ERR_STATE;
      for (uint64_t b : n.bound) {
        if (b == 0 || s.mems.find(b) == s.mems.end()) status = XELP_ERR_STATE;
      }
    }
  }
  if (status != XELP_OK) {
    note(s, F_PlayPatternGraph, args, status_text(status));
    return status;
  }
  // The job runs here, to its end; the wait hands over its status.
  int32_t job_status = XELP_OK;
  for (uint64_t nid : g->nodes) {
    const Node& n = s.nodes.at(nid);
    std::vector<XelpProgramArg> pargs;
    for (size_t i = 0; i < n.bound.size(); ++i) {
      Mem& m = s.mems.at(n.bound[i]);
      pargs.push_back(XelpProgramArg{n.names[i].c_str(), m.data, m.size});
    }
    const XelpProgramRun run = find_program(n.program);
    job_status = run != nullptr ? run(pargs.data(), static_cast<uint32_t>(pargs.size())) : XELP_ERR_BAD_PACKAGE;
    if (job_status != XELP_OK) break;
  }
  const uint64_t id = new_serial(s);
  s.jobs[id].status = job_status;
  *job = handle_of<XelpJob>(id);
  note(s, F_PlayPatternGraph, args, "0 job=" + hname(id) + " status=" + status_text(job_status));
  return XELP_OK;
}

XelpStatus xelpWaitPatternJob(XelpJob job) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(job);
  int32_t status;
  if (!injected(s, F_WaitPatternJob, &status)) {
    const Job* j = lookup(s, s.jobs, id);
    status = j ? j->status : XELP_ERR_BAD_HANDLE;
  }
  note(s, F_WaitPatternJob, "job=" + hname(id), status_text(status));
  return status;
}

XelpStatus xelpDestroyPatternJob(XelpJob job) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(job);
  int32_t status;
  if (!injected(s, F_DestroyPatternJob, &status)) {
    if (lookup(s, s.jobs, id) == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      s.jobs.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_DestroyPatternJob, "job=" + hname(id), status_text(status));
  return status;
}

// ---- memories ----

XelpMem xelpCreateMem(XelpPlayer player, uint32_t size, const char* name) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t pid = serial_of(player);
  const std::string args = fmt("player=%s size=%u name=%s", hname(pid).c_str(), size, text_or_null(name).c_str());
  int32_t inj;
  if (injected(s, F_CreateMem, &inj) || lookup(s, s.players, pid) == nullptr || size == 0) {
    note(s, F_CreateMem, args, "null");
    return nullptr;
  }
  uint8_t* data = new (std::nothrow) uint8_t[size]();
  if (data == nullptr) {
    note(s, F_CreateMem, args, "null");
    return nullptr;
  }
  const uint64_t id = new_serial(s);
  Mem& m = s.mems[id];
  m.data = data;
  m.size = size;
  m.name = name ? name : "";
  note(s, F_CreateMem, args, hname(id));
  return handle_of<XelpMem>(id);
}

XelpStatus xelpDestroyMem(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(mem);
  int32_t status;
  if (!injected(s, F_DestroyMem, &status)) {
    Mem* m = lookup_mem(s, id, false);
    if (m == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      delete[] m->data;
      s.mems.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_DestroyMem, "mem=" + hname(id), status_text(status));
  return status;
}

XelpMem xelpImportMem(XelpPlayer player, int32_t fd, uint32_t size, const char* name) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t pid = serial_of(player);
  const std::string args =
      fmt("player=%s fd=%d size=%u name=%s", hname(pid).c_str(), fd, size, text_or_null(name).c_str());
  int32_t inj;
  if (injected(s, F_ImportMem, &inj) || lookup(s, s.players, pid) == nullptr || size == 0) {
    note(s, F_ImportMem, args, "null");
    return nullptr;
  }
  // The descriptor's file must hold at least size bytes: a mapping past its
  // end would fault on access.
  struct stat sb;
  if (fd < 0 || fstat(fd, &sb) != 0 || sb.st_size < 0 || static_cast<uint64_t>(sb.st_size) < size) {
    note(s, F_ImportMem, args, "null");
    return nullptr;
  }
  void* va = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (va == MAP_FAILED) {
    note(s, F_ImportMem, args, "null");
    return nullptr;
  }
  const uint64_t id = new_serial(s);
  Mem& m = s.mems[id];
  m.imported = true;
  m.data = static_cast<uint8_t*>(va);
  m.size = size;
  m.name = name ? name : "";
  note(s, F_ImportMem, args, hname(id));
  return handle_of<XelpMem>(id);
}

XelpStatus xelpUnimportMem(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(mem);
  int32_t status;
  if (!injected(s, F_UnimportMem, &status)) {
    Mem* m = lookup_mem(s, id, true);
    if (m == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else {
      munmap(m->data, static_cast<size_t>(m->size));
      s.mems.erase(id);
      status = XELP_OK;
    }
  }
  note(s, F_UnimportMem, "mem=" + hname(id), status_text(status));
  return status;
}

void* xelpMapMem(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(mem);
  int32_t inj;
  Mem* m = nullptr;
  if (!injected(s, F_MapMem, &inj)) m = lookup(s, s.mems, id);
  if (m == nullptr) {
    note(s, F_MapMem, "mem=" + hname(id), "null");
    return nullptr;
  }
  m->mapped = true;
  note(s, F_MapMem, "mem=" + hname(id), "va");
  return m->data;
}

XelpStatus xelpUnmapMem(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(mem);
  int32_t status;
  if (!injected(s, F_UnmapMem, &status)) {
    Mem* m = lookup(s, s.mems, id);
    if (m == nullptr) {
      status = XELP_ERR_BAD_HANDLE;
    } else if (!m->mapped) {
      status = XELP_ERR_STATE;
    } else {
      m->mapped = false;
      status = XELP_OK;
    }
  }
  note(s, F_UnmapMem, "mem=" + hname(id), status_text(status));
  return status;
}

// Host and vision processor share the bytes here, so flushing and
// invalidating only check the handle.
XelpStatus xelpFlushMem(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(mem);
  int32_t status;
  if (!injected(s, F_FlushMem, &status)) status = lookup(s, s.mems, id) ? XELP_OK : XELP_ERR_BAD_HANDLE;
  note(s, F_FlushMem, "mem=" + hname(id), status_text(status));
  return status;
}

XelpStatus xelpInvalidateMem(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const uint64_t id = serial_of(mem);
  int32_t status;
  if (!injected(s, F_InvalidateMem, &status)) status = lookup(s, s.mems, id) ? XELP_OK : XELP_ERR_BAD_HANDLE;
  note(s, F_InvalidateMem, "mem=" + hname(id), status_text(status));
  return status;
}

// ---- host controls ----

int32_t xelp_host_fail_calls(const char* function, uint32_t first, uint32_t count, int32_t status) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const int fn = fn_index(function);
  if (fn < 0) return -1;
  s.plans[fn].push_back(FailPlan{first, count, status});
  return 0;
}

void xelp_host_reset(void) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  for (int i = 0; i < F_Count; ++i) {
    s.calls[i] = 0;
    s.plans[i].clear();
  }
  s.journal.clear();
  s.journal_head = 0;
  s.journal_dropped = 0;
  s.stale_calls = 0;
  s.override_package = false;
  s.package.clear();
}

void xelp_host_override_package(const void* package, uint32_t len) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  s.override_package = package != nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(package);
  s.package.assign(p, p ? p + len : p);
}

int32_t xelp_host_call_count(const char* function) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const int fn = fn_index(function);
  return fn < 0 ? -1 : static_cast<int32_t>(s.calls[fn]);
}

int32_t xelp_host_function_count(void) { return F_Count; }

const char* xelp_host_function_name(int32_t index) {
  return (index >= 0 && index < F_Count) ? kFnNames[index] : nullptr;
}

int32_t xelp_host_live_handles(XelpHostKind kind) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  switch (kind) {
    case XELP_HOST_PLAYER:
      return static_cast<int32_t>(s.players.size());
    case XELP_HOST_PATTERN:
      return static_cast<int32_t>(s.patterns.size());
    case XELP_HOST_GRAPH:
      return static_cast<int32_t>(s.graphs.size());
    case XELP_HOST_NODE:
      return static_cast<int32_t>(s.nodes.size());
    case XELP_HOST_JOB:
      return static_cast<int32_t>(s.jobs.size());
    case XELP_HOST_MEM:
    case XELP_HOST_IMPORTED: {
      int32_t n = 0;
      for (const auto& m : s.mems) n += (m.second.imported == (kind == XELP_HOST_IMPORTED)) ? 1 : 0;
      return n;
    }
    default:
      return -1;
  }
}

int32_t xelp_host_stale_handle_calls(void) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  return s.stale_calls;
}

int32_t xelp_host_journal_count(void) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  return static_cast<int32_t>(s.journal.size());
}

uint64_t xelp_host_journal_dropped(void) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  return s.journal_dropped;
}

int32_t xelp_host_journal_entry(int32_t i, char* buf, int32_t buf_size) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const size_t n = s.journal.size();
  if (i < 0 || static_cast<size_t>(i) >= n) return 0;
  const std::string& entry = s.journal[(s.journal_head + static_cast<size_t>(i)) % n];
  if (buf != nullptr && buf_size > 0) std::snprintf(buf, static_cast<size_t>(buf_size), "%s", entry.c_str());
  return 1;
}

uint64_t xelp_host_mem_size(XelpMem mem) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  auto it = s.mems.find(serial_of(mem));
  return it == s.mems.end() ? 0 : it->second.size;
}

int64_t xelp_host_node_option(XelpNode node, uint32_t option) {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  auto it = s.nodes.find(serial_of(node));
  if (it == s.nodes.end()) return -1;
  auto o = it->second.options.find(option);
  return o == it->second.options.end() ? -1 : static_cast<int64_t>(o->second);
}

}  // extern "C"
