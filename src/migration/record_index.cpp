/*
 * Looks up records by offset in two stages. The constructor cuts the span of offsets into buckets
 * of a power-of-two width and stores where each begins; find turns a key into a bucket by a
 * subtraction and a shift, then halves the stretch up to the next bucket's start. Both need the
 * table sorted by oldOffset.
 */
#include "migration/record_index.h"

#include <algorithm>

namespace {

// Starts loading a record's entry, so that the searches of a batch wait for
// memory together rather than one after another.
inline void prefetch(const SampleRelocation* entry) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(entry);
#else
  (void)entry;
#endif
}

}  // namespace

// The table must hold at least its closing entry, or size() - 1 wraps.
RecordIndex::RecordIndex(const std::vector<SampleRelocation>& table)
    : records_(table.data()),
      count_(static_cast<uint32_t>(table.size() - 1)) {
  if (count_ == 0) return;
  lowest_ = records_[0].oldOffset;
  highest_ = records_[count_ - 1].oldOffset;
  const uint64_t span = uint64_t{highest_} - lowest_ + 1;
  // Offsets 100, 120 and 180 give a span of 81 and wanted 3: 80 >> 4 is 5, 80 >> 5 is 2, so shift_
  // is 5 and buckets_ becomes {0, 2, 2, 3}, the equal pair marking an empty bucket.
  const uint64_t wanted = std::min<uint64_t>(count_, kMaxBuckets);
  while ((span - 1) >> shift_ >= wanted) ++shift_;
  const size_t buckets = static_cast<size_t>(((span - 1) >> shift_) + 1);
  buckets_.resize(buckets + 1);
  uint32_t i = 0;
  for (size_t b = 0; b < buckets; ++b) {
    while (i < count_ && (records_[i].oldOffset - lowest_) >> shift_ < b) ++i;
    buckets_[b] = i;
  }
  buckets_[buckets] = count_;
}

void RecordIndex::find(const uint32_t* keys, size_t n,
                       const SampleRelocation** found) const {
  // Each key's stretch of records, [first, last).
  uint32_t first[256], last[256];
  for (size_t start = 0; start < n; start += 256) {
    const size_t m = std::min<size_t>(256, n - start);
    for (size_t i = 0; i < m; ++i) {
      const uint32_t key = keys[start + i];
      if (count_ == 0 || key < lowest_ || key > highest_) {
        // An empty stretch passes through the later steps without reading a record and ends as
        // nullptr.
        first[i] = last[i] = 0;
        continue;
      }
      const size_t b = (key - lowest_) >> shift_;
      first[i] = buckets_[b];
      last[i] = buckets_[b + 1];
    }
    for (size_t i = 0; i < m; ++i)
      if (first[i] < last[i]) prefetch(&records_[first[i]]);
    for (size_t i = 0; i < m; ++i) {
      const uint32_t key = keys[start + i];
      uint32_t lo = first[i], count = last[i] - first[i];
      // The first record at or past the key, found by halves.
      while (count > 0) {
        uint32_t half = count / 2;
        if (records_[lo + half].oldOffset < key) {
          lo += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      found[start + i] = lo < last[i] && records_[lo].oldOffset == key
                             ? &records_[lo]
                             : nullptr;
    }
  }
}
