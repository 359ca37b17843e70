// Memory for a large table that is filled once and then read at random,
// straight from the system: it takes memory only as it is written, and
// goes back whole when released.
#ifndef ZKRUPDATE_PLATFORM_LARGE_BLOCK_H_
#define ZKRUPDATE_PLATFORM_LARGE_BLOCK_H_

#include <cstddef>
#include <utility>

class LargeBlock {
 public:
  LargeBlock() = default;
  ~LargeBlock() { release(); }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  // Reserves `bytes`, releasing what the block held; pages take memory only
  // once written. False when the system refuses.
  bool allocate(size_t bytes);
  void release();

  // Trades what the two blocks hold.
  void swap(LargeBlock& other) {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(base_, other.base_);
    std::swap(reserved_, other.reserved_);
  }

  unsigned char* bytes() const { return bytes_; }
  void* memory() const { return base_; }
  size_t size() const { return size_; }

 private:
  unsigned char* bytes_ = nullptr;
  size_t size_ = 0;
  void* base_ = nullptr;  // what the system handed out
  size_t reserved_ = 0;
};

// The block as an array of plain structs: the system hands out memory
// aligned for any of them.
template <typename T>
T* arrayIn(const LargeBlock& block) {
  return static_cast<T*>(block.memory());
}

#endif  // ZKRUPDATE_PLATFORM_LARGE_BLOCK_H_
