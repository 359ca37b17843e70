#include "platform/large_block.h"

#include <windows.h>

// Large pages need a privilege that a user's account does not hold, so the
// block has the ordinary ones.
bool LargeBlock::allocate(size_t bytes) {
  release();
  if (bytes == 0) return true;
  void* base =
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!base) return false;
  base_ = base;
  reserved_ = bytes;
  bytes_ = static_cast<unsigned char*>(base);
  size_ = bytes;
  return true;
}

void LargeBlock::release() {
  if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  base_ = nullptr;
  reserved_ = 0;
  bytes_ = nullptr;
  size_ = 0;
}
