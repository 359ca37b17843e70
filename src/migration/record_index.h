// Finds the converted form of a source record by the offset a sound-ID
// entry names.
#ifndef ZKRUPDATE_MIGRATION_RECORD_INDEX_H_
#define ZKRUPDATE_MIGRATION_RECORD_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "migration/convert_body.h"

// Record offsets rise strictly in file order. The index splits the range
// they span into at most kMaxBuckets buckets of equal width and notes the
// first record of each, so a lookup reads its bucket and searches the few
// records that bucket holds: about two waits for memory, where a binary
// search over the whole table waits at each of its lower levels. A bucket
// that holds many records, where records differ widely in size, is still
// searched by halves.
class RecordIndex {
 public:
  // `table` is the body pass's relocation table, whose last entry holds no
  // record; it must outlive the index.
  explicit RecordIndex(const std::vector<SampleRelocation>& table);

  static constexpr size_t kMaxBuckets = size_t{1} << 20;

  // Finds, for each of `n` keys, the entry whose oldOffset equals it, or
  // nullptr. The lookups of a batch go in steps over all keys, so that the
  // processor overlaps their waits for memory.
  void find(const uint32_t* keys, size_t n,
            const SampleRelocation** found) const;

 private:
  const SampleRelocation* records_;
  uint32_t count_ = 0;  // records, without the table's last entry
  uint32_t lowest_ = 0;
  uint32_t highest_ = 0;
  unsigned shift_ = 0;  // a bucket spans 1 << shift_ offsets
  // buckets_[b]: the first record at or past the start of bucket b; one
  // more entry holds count_.
  std::vector<uint32_t> buckets_;
};

#endif  // ZKRUPDATE_MIGRATION_RECORD_INDEX_H_
