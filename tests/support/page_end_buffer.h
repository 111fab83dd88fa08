// A byte buffer whose last byte is the last one of a page followed by an
// inaccessible page, so that a kernel reading even one byte past the planes
// it was given stops the test with a fault (also where the sanitizers do not
// look, as in vector gathers and masked loads).
#ifndef QELVO_TEST_PAGE_END_BUFFER_H
#define QELVO_TEST_PAGE_END_BUFFER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qelvo_test {

class PageEndBuffer {
 public:
  explicit PageEndBuffer(size_t n) : n_(n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t span = (n + page - 1) / page * page;
    map_bytes_ = span + page;
    void* base = mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(base);
    if (mprotect(base_ + span, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = base_ + span - n;
  }
  explicit PageEndBuffer(const std::vector<uint8_t>& bytes) : PageEndBuffer(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  PageEndBuffer(const PageEndBuffer&) = delete;
  PageEndBuffer& operator=(const PageEndBuffer&) = delete;
  ~PageEndBuffer() { munmap(base_, map_bytes_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return n_; }

 private:
  size_t n_ = 0, map_bytes_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace qelvo_test

#endif
