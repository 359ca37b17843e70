#include "platform/large_block.h"

#include <sys/mman.h>

// The block has the ordinary small pages. Large ones were asked for once;
// on a virtual machine whose host had taken back the memory they came
// from, each cost more to clear than the thousands of small faults it
// saved, and a run took up to twice as long at random.
bool LargeBlock::allocate(size_t bytes) {
  release();
  if (bytes == 0) return true;
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  base_ = base;
  reserved_ = bytes;
  bytes_ = static_cast<unsigned char*>(base);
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
