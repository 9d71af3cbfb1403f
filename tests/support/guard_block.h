/*
 * guard_block.h - a block whose last byte sits just before an unreadable page
 *
 *   GuardBlock   n bytes ending at a PROT_NONE page: a read or write one byte
 *                past the block stops the program (SIGSEGV) in every build,
 *                not only under AddressSanitizer
 *
 * For tests of code that must stay inside the block the caller described
 * (a page and its row length, offsets included).
 */
#ifndef OV_TESTS_SUPPORT_GUARD_BLOCK_H
#define OV_TESTS_SUPPORT_GUARD_BLOCK_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

class GuardBlock {
 public:
  explicit GuardBlock(size_t n) : n_(n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (n + page - 1) / page * page + page;
    void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      span_ = 0;
      return;
    }
    base_ = static_cast<uint8_t*>(m);
    mprotect(base_ + span_ - page, page, PROT_NONE);
    data_ = base_ + span_ - page - n;
  }
  ~GuardBlock() {
    if (base_) munmap(base_, span_);
  }
  GuardBlock(const GuardBlock&) = delete;
  GuardBlock& operator=(const GuardBlock&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return n_; }

 private:
  size_t n_ = 0, span_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

#endif
