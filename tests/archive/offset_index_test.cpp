/*
 * Checks that OffsetIndex gives the position of each offset it was built over, and kNone for a key
 * that is not among them. Each test asks bucketWords for the size of the bucket table, allocates
 * it, and hands it to the index together with the offsets. Single lookups, batches and the
 * decoding of an ID table are then held against positions the test knows by construction or finds
 * with std::lower_bound.
 */
#include "archive/offset_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "archive_builder.h"

namespace {

// The offsets ascend without duplicates: the first and last are passed on as the range, and each
// must be found at its own position.
struct IndexCase {
  const char* name;
  std::vector<uint32_t> offsets;
};

std::vector<uint32_t> evenlySpaced(uint32_t from, uint32_t step, uint32_t n) {
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < n; ++i) offsets.push_back(from + i * step);
  return offsets;
}

std::vector<uint32_t> clusteredThenFar() {
  // One bucket holds nearly all: it is searched by halves.
  std::vector<uint32_t> offsets = evenlySpaced(100, 3, 300);
  offsets.push_back(0x80000000u);
  // One below the maximum, so that UINT32_MAX remains a key that misses.
  offsets.push_back(UINT32_MAX - 1);
  return offsets;
}

// Gaps follow the square of i and drop back when it passes a multiple of 5000. The offsets begin
// 24, 57, 93, 134; the gap is 4932 at i = 70 and 73 at i = 71.
std::vector<uint32_t> widening() {
  std::vector<uint32_t> offsets;
  uint64_t at = 24;
  for (uint32_t i = 0; i < 2000; ++i, at += 32 + (i * i) % 5000)
    offsets.push_back(static_cast<uint32_t>(at));
  return offsets;
}

const IndexCase kCases[] = {
    {"none", {}},
    {"one", {1000}},
    {"two neighbours", {0, 1}},
    {"dense", evenlySpaced(24, 32, 5000)},
    {"records of many sizes", widening()},
    {"clustered, then far apart", clusteredThenFar()},
};

// Keys that name no offset: each one's neighbours, and the extremes.
std::vector<uint32_t> missesOf(const std::vector<uint32_t>& offsets) {
  std::set<uint32_t> present(offsets.begin(), offsets.end());
  // The neighbour below offset 0 wraps to UINT32_MAX. For {0, 1} the list is UINT32_MAX, 2,
  // UINT32_MAX: a key may come twice, which only repeats a lookup.
  std::vector<uint32_t> misses;
  for (uint32_t o : offsets)
    for (uint32_t k : {o - 1, o + 1})
      if (!present.count(k)) misses.push_back(k);
  for (uint32_t k : {0u, 1u, UINT32_MAX})
    if (!present.count(k)) misses.push_back(k);
  return misses;
}

// An index kept in an array of structs, as the converter keeps its
// relocation table.
struct Entry {
  uint32_t before;
  uint32_t offset;
  uint32_t after;
};

TEST(OffsetIndex, FindsEveryOffsetAndNothingElse) {
  for (const IndexCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = static_cast<uint32_t>(c.offsets.size());
    std::vector<Entry> entries;
    // Both words around an offset differ from it, so a lookup that steps by the wrong stride
    // compares against wrong values.
    for (uint32_t o : c.offsets) entries.push_back({~o, o, o ^ 0x5A5A5A5Au});
    for (bool strided : {false, true}) {
      SCOPED_TRACE(strided ? "in structs" : "plain");
      // With no offsets there is no entries[0] to point into, so the empty case passes the
      // vector's own pointer, which may be null, with a count of 0.
      const uint32_t* first =
          strided && n ? &entries[0].offset : c.offsets.data();
      size_t stride = strided ? sizeof(Entry) : sizeof(uint32_t);
      std::vector<uint32_t> buckets(OffsetIndex::bucketWords(
          n, n ? c.offsets.front() : 0, n ? c.offsets.back() : 0));
      EXPECT_LE(buckets.size(), OffsetIndex::kMaxBuckets + 1);
      OffsetIndex index(first, stride, n, buckets.data());

      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(i, index.find(c.offsets[i]));
      std::vector<uint32_t> misses = missesOf(c.offsets);
      for (uint32_t k : misses)
        ASSERT_EQ(OffsetIndex::kNone, index.find(k)) << k;

      // The batch agrees with the single lookups, across batch borders.
      std::vector<uint32_t> keys;
      // Offsets go in from the last to the first, alternating with misses until one list runs out,
      // so the batch is unsorted. For {0, 1} the keys are 1, UINT32_MAX, 0, 2, UINT32_MAX.
      for (size_t i = 0; i < c.offsets.size() || i < misses.size(); ++i) {
        if (i < c.offsets.size())
          keys.push_back(c.offsets[c.offsets.size() - 1 - i]);
        if (i < misses.size()) keys.push_back(misses[i]);
      }
      std::vector<uint32_t> found(keys.size());
      index.find(keys.data(), keys.size(), found.data());
      for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(index.find(keys[i]), found[i]) << keys[i];
    }
  }
}

// More offsets than the index has buckets: each bucket holds several, and
// a lookup still finds exactly what a search of the whole array would.
TEST(OffsetIndex, MoreOffsetsThanBucketsAreFoundAsByASearch) {
  std::vector<uint32_t> offsets;
  const uint32_t n = 2 * static_cast<uint32_t>(OffsetIndex::kMaxBuckets) + 5000;
  // Still strictly ascending: a step is 38, or 31 where i % 7 falls from 6 back to 0, as from 1228
  // to 1259.
  for (uint32_t i = 0; i < n; ++i) offsets.push_back(1000 + 37 * i + (i % 7));
  std::vector<uint32_t> buckets(
      OffsetIndex::bucketWords(n, offsets.front(), offsets.back()));
  EXPECT_LE(buckets.size(), OffsetIndex::kMaxBuckets + 1);
  OffsetIndex index(offsets.data(), sizeof(uint32_t), n, buckets.data());
  // Keys outside the range: 999 is just below the first offset, 1000.
  std::vector<uint32_t> keys = {0, 999, UINT32_MAX};
  for (uint32_t i = 0; i < n; i += 997)
    for (uint32_t k : {offsets[i] - 1, offsets[i], offsets[i] + 1})
      keys.push_back(k);
  // Steps of 997 may pass over the last offset, so it is added by itself.
  keys.push_back(offsets.back());
  std::vector<uint32_t> found(keys.size());
  index.find(keys.data(), keys.size(), found.data());
  for (size_t k = 0; k < keys.size(); ++k) {
    // lower_bound stops at the first offset not below the key, which is a hit only if equal: 1001
    // stops at 1038 and expects kNone.
    auto at = std::lower_bound(offsets.begin(), offsets.end(), keys[k]);
    const uint32_t expected =
        at != offsets.end() && *at == keys[k]
            ? static_cast<uint32_t>(at - offsets.begin())
            : OffsetIndex::kNone;
    ASSERT_EQ(expected, found[k]) << "key " << keys[k];
  }
}

// The sound-ID table of a beta archive read a batch at a time: each entry
// as the builder wrote it, and the record it names, over more entries than
// one batch holds.
TEST(OffsetIndex, ABatchOfIdsFindsTheRecordsTheyName) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version);
    std::vector<IdPlan> ids;
    for (uint32_t i = 0; i < 600; ++i) {
      IdPlan id = plan.ids[i % plan.ids.size()];
      id.soundId = 0x1000 + i;
      id.record = static_cast<int>((i * 7) % plan.records.size());
      if (i % 11 == 5) {  // names no record
        // The -1 tells the checks below to expect kNone; the offset is one byte past the start of
        // record 1.
        id.record = -1;
        id.offset = betaRecordOffset(plan, 1) + 1;
        id.size = 3;
      }
      ids.push_back(id);
    }
    ids[0].record = 0;  // the first locates the sample area
    plan.ids = ids;
    Bytes archive = buildBetaArchive(plan);
    const ArchiveLayout& layout = *layoutForVersion(version);
    // Filled in record order, so a position in the index is also a record number.
    std::vector<uint32_t> starts;
    for (size_t r = 0; r < plan.records.size(); ++r)
      starts.push_back(betaRecordOffset(plan, r));
    std::vector<uint32_t> buckets(OffsetIndex::bucketWords(
        static_cast<uint32_t>(starts.size()), starts.front(), starts.back()));
    OffsetIndex index(starts.data(), sizeof(uint32_t),
                      static_cast<uint32_t>(starts.size()), buckets.data());

    std::vector<ZKRidEntry> entries(ids.size());
    std::vector<uint32_t> records(ids.size());
    // The word at byte 8 of the archive is used as the place where the ID table starts.
    decodeIdBatch(archive.data() + getWord(archive, 8), ids.size(), layout,
                  index, entries.data(), records.data());
    for (size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ids[i].soundId, entries[i].id.soundId);
      EXPECT_EQ(ids[i].legacyWord, entries[i].legacyWord);
      if (version == 0x140) {
        EXPECT_EQ(ids[i].extraWord1, entries[i].extraWord1);
      }
      if (ids[i].record < 0) {
        EXPECT_EQ(OffsetIndex::kNone, records[i]);
      } else {
        EXPECT_EQ(static_cast<uint32_t>(ids[i].record), records[i]);
      }
    }
  }
}

}  // namespace
