#include "pernox_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct State {
  std::mutex mu;
  pernox_log_sink sink = nullptr;
  void* sink_user = nullptr;
  std::map<std::string, std::string> props;
  bool props_seeded = false;
  // The last PERNOX_TRACE_KEEP trace events: filled in order, then each new
  // event overwrites the oldest (at trace_head) and reuses its storage.
  std::vector<std::string> trace_events;
  size_t trace_head = 0;
  uint64_t trace_dropped = 0;
  int32_t trace_depth = 0;
};

// Built on the first call, so it is usable even from other units' static initialisers.
State& state() {
  static State s;
  return s;
}

// The caller must hold s.mu. Items without "=" or with an empty key are skipped, and the first "="
// splits: "a=1;;=2;b=x=y" gives a="1" and b="x=y". A repeated key keeps its last value.
void seed_properties_locked(State& s) {
  if (s.props_seeded) return;
  s.props_seeded = true;
  const char* env = std::getenv("PERNOX_PROPERTIES");
  if (env == nullptr) return;
  std::string all(env);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(pos, end - pos);
    size_t eq = item.find('=');
    if (eq != std::string::npos && eq > 0) s.props[item.substr(0, eq)] = item.substr(eq + 1);
    pos = end + 1;
  }
}

// The slot for a new trace event: a new one until the ring is full, then the
// oldest one, which is dropped.
std::string& next_trace_slot_locked(State& s) {
  // The ring's slots are reserved at once: a traced section allocates
  // nothing once its name fits a slot's storage.
  if (s.trace_events.capacity() < PERNOX_TRACE_KEEP) s.trace_events.reserve(PERNOX_TRACE_KEEP);
  if (s.trace_events.size() < PERNOX_TRACE_KEEP) {
    s.trace_events.emplace_back();
    return s.trace_events.back();
  }
  std::string& slot = s.trace_events[s.trace_head];
  s.trace_head = (s.trace_head + 1) % PERNOX_TRACE_KEEP;
  ++s.trace_dropped;
  return slot;
}

}  // namespace

extern "C" {

void utilLOGD(UTILModuleIdEnum module, const char* tag, const char* fmt, ...) {
  char stack_buf[2048];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first formatting pass uses up ap, so a second pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(stack_buf, sizeof stack_buf, fmt ? fmt : "", ap);
  va_end(ap);
  std::string text;
  if (n < 0) {
    text = "";
  } else if (static_cast<size_t>(n) < sizeof stack_buf) {
    text.assign(stack_buf, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, ap2);
    text.resize(static_cast<size_t>(n));
  }
  va_end(ap2);

  State& s = state();
  pernox_log_sink sink;
  void* user;
  {
    // The pair is copied under the lock but the sink runs outside it, so a sink may call back into
    // these functions without deadlocking on the non-recursive mutex.
    std::lock_guard<std::mutex> lock(s.mu);
    sink = s.sink;
    user = s.sink_user;
  }
  const char* t = tag ? tag : "";
  if (sink != nullptr) {
    sink(user, static_cast<uint32_t>(module), t, text.c_str());
    return;
  }
  // Default: one line per call; a trailing newline of the text ends the line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "D/%s: %s\n", t, text.c_str());
}

int32_t utilPropertyGet(const char* key, char* value) {
  if (key == nullptr || value == nullptr) return 0;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  seed_properties_locked(s);
  auto it = s.props.find(key);
  if (it == s.props.end()) return 0;
  size_t n = it->second.size();
  // Longer values are cut to 127 bytes plus the NUL, so a 128-byte buffer always suffices. For a
  // missing key, value is left untouched.
  if (n > 127) n = 127;
  std::memcpy(value, it->second.data(), n);
  value[n] = '\0';
  return 1;
}

void utilTraceBegin(const char* name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  std::string& slot = next_trace_slot_locked(s);
  slot.assign("B:");
  slot.append(name ? name : "");
  ++s.trace_depth;
}

void utilTraceEnd(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  next_trace_slot_locked(s).assign("E");
  if (s.trace_depth > 0) --s.trace_depth;
}

void pernox_set_log_sink(pernox_log_sink sink, void* user) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sink = sink;
  s.sink_user = user;
}

void pernox_property_set(const char* key, const char* value) {
  if (key == nullptr) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  // Seeding first keeps a later first read from overwriting this value with the environment's.
  seed_properties_locked(s);
  s.props[key] = value ? value : "";
}

void pernox_property_clear(const char* key) {
  if (key == nullptr) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  seed_properties_locked(s);
  s.props.erase(key);
}

void pernox_property_clear_all(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  // Marking the store as seeded keeps the environment's values from coming back on the next
  // access.
  s.props_seeded = true;
  s.props.clear();
}

void pernox_trace_reset(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.trace_events.clear();
  s.trace_head = 0;
  s.trace_dropped = 0;
  s.trace_depth = 0;
}

int32_t pernox_trace_depth(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.trace_depth;
}

int32_t pernox_trace_event_count(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return static_cast<int32_t>(s.trace_events.size());
}

uint64_t pernox_trace_dropped(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.trace_dropped;
}

int32_t pernox_trace_event(int32_t i, char* buf, int32_t buf_size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  const size_t n = s.trace_events.size();
  if (i < 0 || static_cast<size_t>(i) >= n || buf == nullptr || buf_size <= 0) return 0;
  const std::string& ev = s.trace_events[(s.trace_head + static_cast<size_t>(i)) % n];
  std::snprintf(buf, static_cast<size_t>(buf_size), "%s", ev.c_str());
  return 1;
}

}  // extern "C"
