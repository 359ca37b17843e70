// Finds a sample record by the offset a sound-ID entry names, among the
// records' offsets in file order. The sound IDs name records in any order,
// so over a large table every lookup waits for memory: the index keeps
// those waits few and lets a batch of lookups wait together.
#ifndef ZKRUPDATE_ARCHIVE_OFFSET_INDEX_H_
#define ZKRUPDATE_ARCHIVE_OFFSET_INDEX_H_

#include <cstddef>
#include <cstdint>

#include "archive/zkr_records.h"

// Asks for the memory at `at` ahead of its use; only a hint.
inline void prefetchMemory(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

// Sound-ID entries are looked up this many at a time: within a batch the
// lookups do not depend on each other, so the processor overlaps them.
const size_t kIdBatchSize = 256;

// The range the offsets span is split into buckets of equal width, and each
// bucket notes the first offset at or past its start: a lookup reads its
// bucket and searches the few offsets the bucket holds, about two waits for
// memory where a binary search over the whole table waits at each level.
class OffsetIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t kMaxBuckets = size_t{1} << 20;

  // The words of bucket table that an index over `count` offsets from
  // `lowest` to `highest` needs.
  static size_t bucketWords(uint32_t count, uint32_t lowest, uint32_t highest);

  OffsetIndex() = default;

  // Indexes `count` offsets that rise strictly, the first at `first` and
  // each `stride` bytes after the one before: a plain array, or a field of
  // an array of structs. `buckets` holds bucketWords(...) words. Both must
  // outlive the index.
  OffsetIndex(const uint32_t* first, size_t stride, uint32_t count,
              uint32_t* buckets);

  // The position of the offset equal to `key`, or kNone.
  uint32_t find(uint32_t key) const;

  // The same for `n` keys: each step goes over all of them, so that their
  // waits for memory overlap.
  void find(const uint32_t* keys, size_t n, uint32_t* found) const;

 private:
  const uint32_t* offsetAt(uint32_t i) const {
    return reinterpret_cast<const uint32_t*>(
        reinterpret_cast<const unsigned char*>(first_) + size_t{i} * stride_);
  }
  uint32_t offset(uint32_t i) const { return *offsetAt(i); }
  uint32_t search(uint32_t key, uint32_t low, uint32_t high) const;

  const uint32_t* first_ = nullptr;
  size_t stride_ = sizeof(uint32_t);
  uint32_t count_ = 0;
  uint32_t lowest_ = 0;
  uint32_t highest_ = 0;
  unsigned shift_ = 0;  // a bucket spans 1 << shift_ offsets
  // buckets_[b]: the first offset at or past the start of bucket b; one
  // more word holds count_.
  const uint32_t* buckets_ = nullptr;
};

// Decodes `n` sound-ID entries of `layout` from `bytes`, and finds through
// `index` the record each names: its position among the offsets, or
// OffsetIndex::kNone.
void decodeIdBatch(const unsigned char* bytes, size_t n,
                   const ArchiveLayout& layout, const OffsetIndex& index,
                   ZKRidEntry* entries, uint32_t* records);

#endif  // ZKRUPDATE_ARCHIVE_OFFSET_INDEX_H_
