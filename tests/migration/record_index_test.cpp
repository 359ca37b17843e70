#include "migration/record_index.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The index must find exactly the records a full scan would: every record's
// offset, and nothing between, before or after them, however unevenly the
// records lie, and whether few or more records than buckets.
TEST(RecordIndex, FindsExactlyTheRecordsAScanWould) {
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;
  };
  std::vector<Case> cases = {
      {"one record", {24}},
      {"two far apart", {100, 0xFFFFFFF0u}},
      {"even", {}},
      {"a long record among short ones", {}},
      {"more records than buckets", {}},
  };
  for (uint32_t i = 0; i < 1000; ++i) cases[2].offsets.push_back(24 + 100 * i);
  for (uint32_t i = 0; i < 500; ++i) cases[3].offsets.push_back(24 + 36 * i);
  for (uint32_t i = 0; i < 500; ++i)
    cases[3].offsets.push_back(400000000u + 40 * i);
  for (uint32_t i = 0; i < RecordIndex::kMaxBuckets + 5000; ++i)
    cases[4].offsets.push_back(1000 + 37 * i + (i % 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SampleRelocation> table;
    for (uint32_t offset : c.offsets) table.push_back({offset, 0, 0, {}});
    table.push_back({0, 0, 0, {}});  // the entry after the last record
    const RecordIndex index(table);
    std::vector<uint32_t> keys = {0, 1, UINT32_MAX};
    for (size_t i = 0; i < c.offsets.size(); i += 1 + c.offsets.size() / 3000)
      for (int delta : {-1, 0, 1}) keys.push_back(c.offsets[i] + delta);
    keys.push_back(c.offsets.back());
    std::vector<const SampleRelocation*> found(keys.size());
    index.find(keys.data(), keys.size(), found.data());
    for (size_t k = 0; k < keys.size(); ++k) {
      auto at = std::lower_bound(
          table.begin(), table.end() - 1, keys[k],
          [](const SampleRelocation& r, uint32_t key) {
            return r.oldOffset < key;
          });
      const SampleRelocation* expected =
          at != table.end() - 1 && at->oldOffset == keys[k] ? &*at : nullptr;
      ASSERT_EQ(expected, found[k]) << "key " << keys[k];
    }
  }
}

}  // namespace
