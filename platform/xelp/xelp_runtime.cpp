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

// Every entry point, in the order of the host control's function indexes:
// the enum and the names both come from this one list.
#define XELP_FUNCTIONS(X) \
  X(CreatePlayer) \
  X(DestroyPlayer) \
  X(CreatePattern) \
  X(DestroyPattern) \
  X(GetPatternArgInfo) \
  X(GetPatternArgInfoSize) \
  X(CreatePatternGraph) \
  X(DestroyPatternGraph) \
  X(AddPattern) \
  X(BuildPatternGraph) \
  X(DestroyPatternNode) \
  X(SetPatternNodeOption) \
  X(SetPatternNodeArg) \
  X(UpdatePatternNode) \
  X(PlayPatternGraph) \
  X(WaitPatternJob) \
  X(DestroyPatternJob) \
  X(CreateMem) \
  X(DestroyMem) \
  X(ImportMem) \
  X(UnimportMem) \
  X(MapMem) \
  X(UnmapMem) \
  X(FlushMem) \
  X(InvalidateMem)

enum Fn {
#define XELP_FN_ENUM(fn) F_##fn,
  XELP_FUNCTIONS(XELP_FN_ENUM)
#undef XELP_FN_ENUM
  F_Count
};

const char* const kFnNames[F_Count] = {
#define XELP_FN_NAME(fn) "xelp" #fn,
    XELP_FUNCTIONS(XELP_FN_NAME)
#undef XELP_FN_NAME
};

// Each name is the name of an entry point declared in xelp_pattern.h.
#define XELP_FN_DECLARED(fn) static_assert(sizeof(&xelp##fn) != 0, "xelp" #fn " is declared");
XELP_FUNCTIONS(XELP_FN_DECLARED)
#undef XELP_FN_DECLARED

int fn_index(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < F_Count; ++i) {
    if (std::strcmp(kFnNames[i], name) == 0) return i;
  }
  return -1;
}

// One planned run of failures for one function. Calls are numbered from 1 after a reset: first = 3
// with count = 2 fails calls 3 and 4. A status of 0 selects XELP_HOST_INJECTED_STATUS.
struct FailPlan {
  uint32_t first;
  uint32_t count;  // 0: no end
  int32_t status;
};

// ---- the objects ----

struct Player {
  std::string name;
};

// The vectors ids, sizes and name_of_arg are parallel: index i in each describes declaration i.
// parse_package fills them to the same length, and nothing changes them afterwards.
struct Pattern {
  uint32_t program = 0;
  std::vector<uint32_t> ids;
  std::vector<uint64_t> sizes;
  std::string names_text;               // as stored, without its NUL
  std::vector<std::string> name_of_arg; // per declaration; empty when the text ran out
};

// Carries copies of the pattern's declarations, so the pattern may be destroyed once the node
// exists. Here ids, sizes, names and bound share one index.
struct Node {
  // Set to 0 when the graph is destroyed first; no graph has serial 0, so a later search finds
  // nothing.
  uint64_t graph = 0;
  uint32_t program = 0;
  std::vector<uint32_t> ids;
  std::vector<uint64_t> sizes;
  std::vector<std::string> names;
  std::vector<uint64_t> bound;  // memory serial per declaration, 0 = none
  bool dirty = true;            // arguments changed since the last good update
  // Keeps the last value set for an option. Playing a graph does not pass these on;
  // xelp_host_node_option reads them back.
  std::map<uint32_t, uint32_t> options;
};

// Refers to its player and nodes by serial, not by pointer, so a destroyed player is noticed by a
// registry search. The order in nodes is the order in which they run.
struct Graph {
  uint64_t player = 0;
  std::vector<uint64_t> nodes;
  // Set by a successful build and not cleared again; from then on xelpAddPattern refuses new
  // nodes.
  bool built = false;
};

// Holds the result of a run that had already ended when the job was created, so waiting only reads
// it.
struct Job {
  int32_t status = XELP_OK;
};

// The imported flag decides how data is released: munmap for an imported descriptor, delete[] for
// a host allocation. Using the wrong one would be undefined behavior, so set both fields together.
struct Mem {
  bool imported = false;
  uint8_t* data = nullptr;  // host allocation or mmap of the descriptor
  uint64_t size = 0;
  // A flag, not a count: after two maps, one unmap is enough and a second one fails with
  // XELP_ERR_STATE.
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

// Built on first use, which C++ does once even when threads race for it. Its destructor runs at
// process exit and releases the memories that are left.
State& st() {
  static State s;
  return s;
}

// The pointer's bits are the serial itself, so a null handle becomes 0. The result must go through
// a registry and must not be treated as an address.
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

// The format attribute lets the compiler check the arguments against the format text, which is why
// callers use PRIu64 for 64-bit sizes and c_str() for strings.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  // Text beyond 511 characters is cut by vsnprintf, so a very long object name shortens the
  // journal text and cannot overrun the buffer.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Building a std::string straight from a null pointer is undefined, and callers may pass null
// names, so null is turned into visible text first.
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
  // A null handle is a failure for the caller but is not counted as stale.
  if (serial == 0) return nullptr;
  auto it = reg.find(serial);
  if (it == reg.end()) {
    ++s.stale_calls;
    return nullptr;
  }
  // std::map does not move its elements, so this pointer survives inserting or erasing other
  // entries and ends only when this entry is erased.
  return &it->second;
}

// Created and imported memories share one registry, so a handle of the wrong sort is found by
// lookup. It is refused and counted here, which keeps delete[] away from mapped memory and munmap
// away from host allocations.
Mem* lookup_mem(State& s, uint64_t serial, bool imported) {
  Mem* m = lookup(s, s.mems, serial);
  if (m != nullptr && m->imported != imported) {
    ++s.stale_calls;
    return nullptr;
  }
  return m;
}

uint64_t new_serial(State& s) { return s.next_serial++; }

// The runtime's state, held under its lock for as long as this lives.
struct Locked {
  State& s = st();
  std::lock_guard<std::recursive_mutex> lock{s.mu};
};

// The prologue every entry point shares: takes the lock, counts the call,
// checks for a planned failure and keeps the call's journal arguments. A
// handle looked up through it is null on an injected failure, without a
// lookup (so without a stale count). Each way out of an entry point journals
// once, through result, null, handle or journal.
class Call : public Locked {
 public:
  Call(Fn fn, std::string args) : fn_(fn), args_(std::move(args)) { hit_ = injected(s, fn, &injected_status_); }

  bool hit() const { return hit_; }
  int32_t injected_status() const { return injected_status_; }

  template <typename T>
  T* find(std::map<uint64_t, T>& reg, uint64_t serial) {
    return hit_ ? nullptr : lookup(s, reg, serial);
  }
  Mem* find_mem(uint64_t serial, bool imported) { return hit_ ? nullptr : lookup_mem(s, serial, imported); }

  void journal(const std::string& result) { note(s, fn_, args_, result); }
  XelpStatus result(int32_t status) {
    journal(status_text(status));
    return status;
  }
  std::nullptr_t null() {
    journal("null");
    return nullptr;
  }
  template <typename H>
  H handle(uint64_t serial) {
    journal(hname(serial));
    return handle_of<H>(serial);
  }

 private:
  Fn fn_;
  std::string args_;
  bool hit_ = false;
  int32_t injected_status_ = XELP_OK;
};

// Finders of one live handle for on_handle.
template <typename T>
auto live(std::map<uint64_t, T> State::*reg, uint64_t serial) {
  return [reg, serial](Call& c) { return c.find(c.s.*reg, serial); };
}
auto live_mem(uint64_t serial, bool imported) {
  return [serial, imported](Call& c) { return c.find_mem(serial, imported); };
}

// The common form of a call on one handle that gives a status: the status of
// an injected failure, XELP_ERR_BAD_HANDLE for a handle that is not live,
// else what act gives for the object.
template <typename Find, typename Act>
XelpStatus on_handle(Fn fn, std::string args, Find find, Act act) {
  Call c(fn, std::move(args));
  if (c.hit()) return c.result(c.injected_status());
  auto* obj = find(c);
  return c.result(obj != nullptr ? act(c.s, *obj) : XELP_ERR_BAD_HANDLE);
}

// A destroy call of an object that holds nothing else to release; the
// journal names the handle as `kind`.
template <typename T>
XelpStatus erase_call(Fn fn, const char* kind, std::map<uint64_t, T> State::*reg, uint64_t id) {
  return on_handle(fn, std::string(kind) + "=" + hname(id), live(reg, id), [reg, id](State& s, T&) -> XelpStatus {
    (s.*reg).erase(id);
    return XELP_OK;
  });
}

// Registers a memory over data (a host allocation or the mapping of an
// imported descriptor) and hands out its handle.
XelpMem new_mem(Call& c, bool imported, uint8_t* data, uint32_t size, const char* name) {
  const uint64_t id = new_serial(c.s);
  Mem& m = c.s.mems[id];
  m.imported = imported;
  m.data = data;
  m.size = size;
  m.name = name ? name : "";
  return c.handle<XelpMem>(id);
}

// Reads little-endian bytes one at a time, so neither alignment nor the host's byte order matters:
// bytes 01 02 00 00 give 1 + 2 * 256 = 513. The casts come before the shifts because a byte
// shifted by 24 could reach the sign bit of int.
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

// Byte size of one kind of argument information, or -1 for an unknown kind.
int64_t arg_info_size(const Pattern& p, uint32_t type) {
  // xelpGetPatternArgInfo compares the caller's buffer with these sizes alone, so each must equal
  // the number of bytes it copies for the same kind.
  switch (type) {
    case XELP_ARG_INFO_COUNT:
      return 8;
    case XELP_ARG_INFO_IDS:
      return static_cast<int64_t>(p.ids.size()) * 4;
    case XELP_ARG_INFO_SIZES:
      return static_cast<int64_t>(p.sizes.size()) * 8;
    case XELP_ARG_INFO_NAMES:
      // The extra byte is the closing NUL, which is copied with the text.
      return static_cast<int64_t>(p.names_text.size()) + 1;
    default:
      return -1;
  }
}

}  // namespace

extern "C" {

// ---- player ----

XelpPlayer xelpCreatePlayer(const char* name) {
  Call c(F_CreatePlayer, "name=" + text_or_null(name));
  if (c.hit()) return c.null();
  const uint64_t id = new_serial(c.s);
  c.s.players[id].name = name ? name : "";
  return c.handle<XelpPlayer>(id);
}

XelpStatus xelpDestroyPlayer(XelpPlayer player) {
  return erase_call(F_DestroyPlayer, "player", &State::players, serial_of(player));
}

// ---- pattern ----

XelpPattern xelpCreatePattern(XelpPlayer player, const void* package, uint32_t packageLen, const char* name) {
  const uint64_t pid = serial_of(player);
  Call c(F_CreatePattern,
         fmt("player=%s len=%u name=%s", hname(pid).c_str(), packageLen, text_or_null(name).c_str()));
  if (c.hit()) return c.null();
  if (c.s.override_package) {
    package = c.s.package.data();
    packageLen = static_cast<uint32_t>(c.s.package.size());
  }
  Pattern pat;
  if (c.find(c.s.players, pid) == nullptr ||
      !parse_package(static_cast<const uint8_t*>(package), packageLen, &pat)) {
    return c.null();
  }
  const uint64_t id = new_serial(c.s);
  c.s.patterns[id] = std::move(pat);
  return c.handle<XelpPattern>(id);
}

XelpStatus xelpDestroyPattern(XelpPattern pattern) {
  return erase_call(F_DestroyPattern, "pattern", &State::patterns, serial_of(pattern));
}

XelpStatus xelpGetPatternArgInfo(XelpPattern pattern, uint32_t type, void* buf, uint64_t bufSize) {
  const uint64_t id = serial_of(pattern);
  return on_handle(F_GetPatternArgInfo, fmt("pattern=%s type=%u size=%" PRIu64, hname(id).c_str(), type, bufSize),
                   live(&State::patterns, id), [&](State&, const Pattern& p) -> XelpStatus {
                     const int64_t need = arg_info_size(p, type);
                     if (need < 0 || bufSize < static_cast<uint64_t>(need) || (need > 0 && buf == nullptr)) {
                       return XELP_ERR_BAD_ARG;
                     }
                     uint8_t* out = static_cast<uint8_t*>(buf);
                     if (type == XELP_ARG_INFO_COUNT) {
                       const uint64_t count = p.ids.size();
                       std::memcpy(out, &count, 8);
                     } else if (type == XELP_ARG_INFO_IDS) {
                       if (!p.ids.empty()) std::memcpy(out, p.ids.data(), p.ids.size() * 4);
                     } else if (type == XELP_ARG_INFO_SIZES) {
                       if (!p.sizes.empty()) std::memcpy(out, p.sizes.data(), p.sizes.size() * 8);
                     } else {
                       std::memcpy(out, p.names_text.c_str(), p.names_text.size() + 1);
                     }
                     return XELP_OK;
                   });
}

XelpStatus xelpGetPatternArgInfoSize(XelpPattern pattern, uint32_t type, uint64_t* size) {
  const uint64_t id = serial_of(pattern);
  return on_handle(F_GetPatternArgInfoSize, fmt("pattern=%s type=%u", hname(id).c_str(), type),
                   live(&State::patterns, id), [&](State&, const Pattern& p) -> XelpStatus {
                     const int64_t need = arg_info_size(p, type);
                     if (need < 0 || size == nullptr) return XELP_ERR_BAD_ARG;
                     *size = static_cast<uint64_t>(need);
                     return XELP_OK;
                   });
}

// ---- graph and node ----

XelpGraph xelpCreatePatternGraph(XelpPlayer player, const char* name) {
  const uint64_t pid = serial_of(player);
  Call c(F_CreatePatternGraph, "player=" + hname(pid) + " name=" + text_or_null(name));
  if (c.find(c.s.players, pid) == nullptr) return c.null();
  const uint64_t id = new_serial(c.s);
  c.s.graphs[id].player = pid;
  return c.handle<XelpGraph>(id);
}

XelpStatus xelpDestroyPatternGraph(XelpGraph graph) {
  const uint64_t id = serial_of(graph);
  return on_handle(F_DestroyPatternGraph, "graph=" + hname(id), live(&State::graphs, id),
                   [id](State& s, Graph& g) -> XelpStatus {
                     // Nodes still in the graph stay live handles of their own (released
                     // with xelpDestroyPatternNode); they just belong to no graph any more.
                     for (uint64_t n : g.nodes) {
                       auto it = s.nodes.find(n);
                       if (it != s.nodes.end()) it->second.graph = 0;
                     }
                     s.graphs.erase(id);
                     return XELP_OK;
                   });
}

XelpStatus xelpAddPattern(XelpGraph graph, XelpPattern pattern, uint32_t depCount, const XelpNode* deps,
                          XelpNode* node, const char* name) {
  const uint64_t gid = serial_of(graph);
  const uint64_t pid = serial_of(pattern);
  Call c(F_AddPattern, fmt("graph=%s pattern=%s deps=%u name=%s", hname(gid).c_str(), hname(pid).c_str(), depCount,
                           text_or_null(name).c_str()));
  if (c.hit()) return c.result(c.injected_status());
  Graph* g = c.find(c.s.graphs, gid);
  const Pattern* p = c.find(c.s.patterns, pid);
  if (g == nullptr || p == nullptr) return c.result(XELP_ERR_BAD_HANDLE);
  if (node == nullptr || (depCount > 0 && deps == nullptr)) return c.result(XELP_ERR_BAD_ARG);
  if (g->built) return c.result(XELP_ERR_STATE);
  for (uint32_t i = 0; i < depCount; ++i) {
    const Node* d = c.find(c.s.nodes, serial_of(deps[i]));
    if (d == nullptr || d->graph != gid) return c.result(XELP_ERR_BAD_ARG);
  }
  const uint64_t id = new_serial(c.s);
  Node& n = c.s.nodes[id];
  n.graph = gid;
  n.program = p->program;
  n.ids = p->ids;
  n.sizes = p->sizes;
  n.names = p->name_of_arg;
  n.bound.assign(p->ids.size(), 0);
  g->nodes.push_back(id);
  *node = handle_of<XelpNode>(id);
  return c.result(XELP_OK);
}

XelpStatus xelpBuildPatternGraph(XelpGraph graph) {
  const uint64_t id = serial_of(graph);
  return on_handle(F_BuildPatternGraph, "graph=" + hname(id), live(&State::graphs, id),
                   [](State&, Graph& g) -> XelpStatus {
                     if (g.built || g.nodes.empty()) return XELP_ERR_STATE;
                     g.built = true;
                     return XELP_OK;
                   });
}

XelpStatus xelpDestroyPatternNode(XelpNode node) {
  const uint64_t id = serial_of(node);
  return on_handle(F_DestroyPatternNode, "node=" + hname(id), live(&State::nodes, id),
                   [id](State& s, Node& n) -> XelpStatus {
                     auto g = s.graphs.find(n.graph);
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
                     return XELP_OK;
                   });
}

XelpStatus xelpSetPatternNodeOption(XelpNode node, uint32_t option, uint32_t value) {
  const uint64_t id = serial_of(node);
  return on_handle(F_SetPatternNodeOption, fmt("node=%s option=%u value=%u", hname(id).c_str(), option, value),
                   live(&State::nodes, id), [&](State&, Node& n) -> XelpStatus {
                     n.options[option] = value;
                     return XELP_OK;
                   });
}

XelpStatus xelpSetPatternNodeArg(XelpNode node, uint32_t argId, XelpMem mem, uint64_t argSize) {
  const uint64_t id = serial_of(node);
  const uint64_t mid = serial_of(mem);
  Call c(F_SetPatternNodeArg,
         fmt("node=%s id=%u mem=%s size=%" PRIu64, hname(id).c_str(), argId, hname(mid).c_str(), argSize));
  if (c.hit()) return c.result(c.injected_status());
  Node* n = c.find(c.s.nodes, id);
  const Mem* m = c.find(c.s.mems, mid);
  if (n == nullptr || m == nullptr) return c.result(XELP_ERR_BAD_HANDLE);
  size_t slot = n->ids.size();
  for (size_t i = 0; i < n->ids.size(); ++i) {
    if (n->ids[i] == argId) {
      slot = i;
      break;
    }
  }
  if (slot == n->ids.size() || n->sizes[slot] != argSize || m->size < argSize) return c.result(XELP_ERR_BAD_ARG);
  n->bound[slot] = mid;
  n->dirty = true;
  return c.result(XELP_OK);
}

XelpStatus xelpUpdatePatternNode(XelpNode node) {
  const uint64_t id = serial_of(node);
  return on_handle(F_UpdatePatternNode, "node=" + hname(id), live(&State::nodes, id),
                   [](State& s, Node& n) -> XelpStatus {
                     for (uint64_t b : n.bound) {
                       if (b == 0 || s.mems.find(b) == s.mems.end()) return XELP_ERR_STATE;
                     }
                     n.dirty = false;
                     return XELP_OK;
                   });
}

// ---- jobs ----

XelpStatus xelpPlayPatternGraph(XelpPlayer player, XelpGraph graph, const void* options, XelpJob* job) {
  const uint64_t pid = serial_of(player);
  const uint64_t gid = serial_of(graph);
  Call c(F_PlayPatternGraph, fmt("player=%s graph=%s options=%p job_out=%p", hname(pid).c_str(), hname(gid).c_str(),
                                 options, static_cast<const void*>(job)));
  if (c.hit()) return c.result(c.injected_status());
  State& s = c.s;
  const Player* p = c.find(s.players, pid);
  const Graph* g = c.find(s.graphs, gid);
  if (p == nullptr || g == nullptr) return c.result(XELP_ERR_BAD_HANDLE);
  if (options != nullptr || job == nullptr || g->player != pid) return c.result(XELP_ERR_BAD_ARG);
  if (!g->built || g->nodes.empty()) return c.result(XELP_ERR_STATE);
  for (uint64_t nid : g->nodes) {
    const Node& n = s.nodes.at(nid);
    if (n.dirty) return c.result(XELP_ERR_STATE);
    for (uint64_t b : n.bound) {
      if (b == 0 || s.mems.find(b) == s.mems.end()) return c.result(XELP_ERR_STATE);
    }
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
  c.journal("0 job=" + hname(id) + " status=" + status_text(job_status));
  return XELP_OK;
}

XelpStatus xelpWaitPatternJob(XelpJob job) {
  const uint64_t id = serial_of(job);
  return on_handle(F_WaitPatternJob, "job=" + hname(id), live(&State::jobs, id),
                   [](State&, const Job& j) -> XelpStatus { return j.status; });
}

XelpStatus xelpDestroyPatternJob(XelpJob job) {
  return erase_call(F_DestroyPatternJob, "job", &State::jobs, serial_of(job));
}

// ---- memories ----

XelpMem xelpCreateMem(XelpPlayer player, uint32_t size, const char* name) {
  const uint64_t pid = serial_of(player);
  Call c(F_CreateMem, fmt("player=%s size=%u name=%s", hname(pid).c_str(), size, text_or_null(name).c_str()));
  if (c.find(c.s.players, pid) == nullptr || size == 0) return c.null();
  uint8_t* data = new (std::nothrow) uint8_t[size]();
  if (data == nullptr) return c.null();
  return new_mem(c, false, data, size, name);
}

XelpStatus xelpDestroyMem(XelpMem mem) {
  const uint64_t id = serial_of(mem);
  return on_handle(F_DestroyMem, "mem=" + hname(id), live_mem(id, false), [id](State& s, Mem& m) -> XelpStatus {
    delete[] m.data;
    s.mems.erase(id);
    return XELP_OK;
  });
}

XelpMem xelpImportMem(XelpPlayer player, int32_t fd, uint32_t size, const char* name) {
  const uint64_t pid = serial_of(player);
  Call c(F_ImportMem,
         fmt("player=%s fd=%d size=%u name=%s", hname(pid).c_str(), fd, size, text_or_null(name).c_str()));
  if (c.find(c.s.players, pid) == nullptr || size == 0) return c.null();
  // The descriptor's file must hold at least size bytes: a mapping past its
  // end would fault on access.
  struct stat sb;
  if (fd < 0 || fstat(fd, &sb) != 0 || sb.st_size < 0 || static_cast<uint64_t>(sb.st_size) < size) return c.null();
  void* va = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (va == MAP_FAILED) return c.null();
  return new_mem(c, true, static_cast<uint8_t*>(va), size, name);
}

XelpStatus xelpUnimportMem(XelpMem mem) {
  const uint64_t id = serial_of(mem);
  return on_handle(F_UnimportMem, "mem=" + hname(id), live_mem(id, true), [id](State& s, Mem& m) -> XelpStatus {
    munmap(m.data, static_cast<size_t>(m.size));
    s.mems.erase(id);
    return XELP_OK;
  });
}

void* xelpMapMem(XelpMem mem) {
  const uint64_t id = serial_of(mem);
  Call c(F_MapMem, "mem=" + hname(id));
  Mem* m = c.find(c.s.mems, id);
  if (m == nullptr) return c.null();
  m->mapped = true;
  c.journal("va");
  return m->data;
}

XelpStatus xelpUnmapMem(XelpMem mem) {
  const uint64_t id = serial_of(mem);
  return on_handle(F_UnmapMem, "mem=" + hname(id), live(&State::mems, id), [](State&, Mem& m) -> XelpStatus {
    if (!m.mapped) return XELP_ERR_STATE;
    m.mapped = false;
    return XELP_OK;
  });
}

// Host and vision processor share the bytes here, so flushing and
// invalidating only check the handle.
XelpStatus xelpFlushMem(XelpMem mem) {
  const uint64_t id = serial_of(mem);
  return on_handle(F_FlushMem, "mem=" + hname(id), live(&State::mems, id),
                   [](State&, Mem&) -> XelpStatus { return XELP_OK; });
}

XelpStatus xelpInvalidateMem(XelpMem mem) {
  const uint64_t id = serial_of(mem);
  return on_handle(F_InvalidateMem, "mem=" + hname(id), live(&State::mems, id),
                   [](State&, Mem&) -> XelpStatus { return XELP_OK; });
}

// ---- host controls ----

int32_t xelp_host_fail_calls(const char* function, uint32_t first, uint32_t count, int32_t status) {
  Locked held;
  State& s = held.s;
  const int fn = fn_index(function);
  if (fn < 0) return -1;
  s.plans[fn].push_back(FailPlan{first, count, status});
  return 0;
}

void xelp_host_reset(void) {
  Locked held;
  State& s = held.s;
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
  Locked held;
  State& s = held.s;
  s.override_package = package != nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(package);
  s.package.assign(p, p ? p + len : p);
}

int32_t xelp_host_call_count(const char* function) {
  Locked held;
  State& s = held.s;
  const int fn = fn_index(function);
  return fn < 0 ? -1 : static_cast<int32_t>(s.calls[fn]);
}

// Together with xelp_host_function_name this lets a caller walk through all functions without
// keeping its own list.
int32_t xelp_host_function_count(void) { return F_Count; }

const char* xelp_host_function_name(int32_t index) {
  return (index >= 0 && index < F_Count) ? kFnNames[index] : nullptr;
}

int32_t xelp_host_live_handles(XelpHostKind kind) {
  Locked held;
  State& s = held.s;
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
  Locked held;
  State& s = held.s;
  return s.stale_calls;
}

int32_t xelp_host_journal_count(void) {
  Locked held;
  State& s = held.s;
  return static_cast<int32_t>(s.journal.size());
}

uint64_t xelp_host_journal_dropped(void) {
  Locked held;
  State& s = held.s;
  return s.journal_dropped;
}

int32_t xelp_host_journal_entry(int32_t i, char* buf, int32_t buf_size) {
  Locked held;
  State& s = held.s;
  const size_t n = s.journal.size();
  if (i < 0 || static_cast<size_t>(i) >= n) return 0;
  const std::string& entry = s.journal[(s.journal_head + static_cast<size_t>(i)) % n];
  if (buf != nullptr && buf_size > 0) std::snprintf(buf, static_cast<size_t>(buf_size), "%s", entry.c_str());
  return 1;
}

uint64_t xelp_host_mem_size(XelpMem mem) {
  Locked held;
  State& s = held.s;
  auto it = s.mems.find(serial_of(mem));
  return it == s.mems.end() ? 0 : it->second.size;
}

int64_t xelp_host_node_option(XelpNode node, uint32_t option) {
  Locked held;
  State& s = held.s;
  auto it = s.nodes.find(serial_of(node));
  if (it == s.nodes.end()) return -1;
  auto o = it->second.options.find(option);
  return o == it->second.options.end() ? -1 : static_cast<int64_t>(o->second);
}

}  // extern "C"
