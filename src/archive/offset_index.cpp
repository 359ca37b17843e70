#include "archive/offset_index.h"

#include <algorithm>

namespace {

// About one offset to a bucket, at most kMaxBuckets of them: a search then
// mostly reads the entry it finds and no other.
unsigned bucketShift(uint32_t count, uint32_t lowest, uint32_t highest) {
  const uint64_t span = uint64_t{highest} - lowest + 1;
  const uint64_t wanted = std::min<uint64_t>(std::max<uint64_t>(count, 1),
                                             OffsetIndex::kMaxBuckets);
  unsigned shift = 0;
  while (((span - 1) >> shift) + 1 > wanted) ++shift;
  return shift;
}

// Above this many offsets a bucket is searched by halves.
const uint32_t kShortBucket = 16;

}  // namespace

size_t OffsetIndex::bucketWords(uint32_t count, uint32_t lowest,
                                uint32_t highest) {
  if (count == 0) return 0;
  unsigned shift = bucketShift(count, lowest, highest);
  return static_cast<size_t>(((uint64_t{highest} - lowest) >> shift) + 2);
}

OffsetIndex::OffsetIndex(const uint32_t* first, size_t stride, uint32_t count,
                         uint32_t* buckets)
    : first_(first), stride_(stride), count_(count), buckets_(buckets) {
  if (count_ == 0) return;
  lowest_ = offset(0);
  highest_ = offset(count_ - 1);
  shift_ = bucketShift(count_, lowest_, highest_);
  const size_t words = bucketWords(count_, lowest_, highest_);
  size_t b = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const size_t in = (offset(i) - lowest_) >> shift_;
    while (b <= in) buckets[b++] = i;
  }
  while (b < words) buckets[b++] = count_;
}

uint32_t OffsetIndex::search(uint32_t key, uint32_t low, uint32_t high) const {
  if (high - low > kShortBucket) {
    // The first offset at or past the key, found by halves.
    uint32_t count = high - low;
    while (count > 0) {
      uint32_t half = count / 2;
      if (offset(low + half) < key) {
        low += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
  } else {
    while (low < high && offset(low) < key) ++low;
  }
  return low < high && offset(low) == key ? low : kNone;
}

uint32_t OffsetIndex::find(uint32_t key) const {
  if (count_ == 0 || key < lowest_ || key > highest_) return kNone;
  const size_t b = (key - lowest_) >> shift_;
  return search(key, buckets_[b], buckets_[b + 1]);
}

void OffsetIndex::find(const uint32_t* keys, size_t n, uint32_t* found) const {
  // Each key's bucket, then the offsets it names, then the search.
  size_t bucket[kIdBatchSize];
  for (size_t start = 0; start < n; start += kIdBatchSize) {
    const size_t m = std::min(kIdBatchSize, n - start);
    for (size_t i = 0; i < m; ++i) {
      const uint32_t key = keys[start + i];
      if (count_ == 0 || key < lowest_ || key > highest_) {
        bucket[i] = SIZE_MAX;
        continue;
      }
      bucket[i] = (key - lowest_) >> shift_;
      prefetchMemory(buckets_ + bucket[i]);
    }
    // The whole stretch the search reads: every offset of the bucket and
    // the one after, which ends the last one's record. Where the offsets
    // are fields of larger entries, the entry found is then in memory too.
    for (size_t i = 0; i < m; ++i) {
      if (bucket[i] == SIZE_MAX || buckets_[bucket[i]] >= count_) continue;
      const unsigned char* from =
          reinterpret_cast<const unsigned char*>(offsetAt(buckets_[bucket[i]]));
      const unsigned char* to = reinterpret_cast<const unsigned char*>(
          offsetAt(std::min(buckets_[bucket[i] + 1], count_ - 1)));
      for (int line = 0; line < 3 && from < to; ++line, from += 64)
        prefetchMemory(from);
      prefetchMemory(to + sizeof(uint32_t) - 1);
    }
    for (size_t i = 0; i < m; ++i)
      found[start + i] = bucket[i] == SIZE_MAX
                             ? kNone
                             : search(keys[start + i], buckets_[bucket[i]],
                                      buckets_[bucket[i] + 1]);
  }
}

void decodeIdBatch(const unsigned char* bytes, size_t n,
                   const ArchiveLayout& layout, const OffsetIndex& index,
                   ZKRidEntry* entries, uint32_t* records) {
  uint32_t keys[kIdBatchSize];
  for (size_t start = 0; start < n; start += kIdBatchSize) {
    const size_t m = std::min(kIdBatchSize, n - start);
    for (size_t i = 0; i < m; ++i) {
      entries[start + i] =
          decodeIdEntry(bytes + (start + i) * layout.idEntrySize, layout);
      keys[i] = entries[start + i].id.sampleOffset;
    }
    index.find(keys, m, records + start);
  }
}
