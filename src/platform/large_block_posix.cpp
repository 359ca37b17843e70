#include "platform/large_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// The large page of x86-64 and of arm64 with 4 KiB pages. A block under a
// quarter of one keeps small pages, so that a small table does not take
// 2 MiB.
const size_t kLargePage = size_t{2} << 20;
const size_t kLargeFrom = kLargePage / 4;

}  // namespace

bool LargeBlock::allocate(size_t bytes) {
  release();
  if (bytes == 0) return true;
  const bool large = bytes >= kLargeFrom;
  // A large page must start on a large-page boundary: one more is asked
  // for, so that the block can start on one.
  size_t whole = large ? (bytes + kLargePage - 1) / kLargePage * kLargePage
                       : bytes;
  size_t reserved = large ? whole + kLargePage : whole;
  if (reserved < bytes) return false;
  void* base = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  if (large) {
    start = (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
#ifdef MADV_HUGEPAGE
    // Only advice: without it the block works the same, more slowly.
    madvise(reinterpret_cast<void*>(start), whole, MADV_HUGEPAGE);
#endif
  }
  base_ = base;
  reserved_ = reserved;
  bytes_ = reinterpret_cast<unsigned char*>(start);
  size_ = bytes;
  return true;
}

void LargeBlock::release() {
  if (base_) munmap(base_, reserved_);
  base_ = nullptr;
  reserved_ = 0;
  bytes_ = nullptr;
  size_ = 0;
}
