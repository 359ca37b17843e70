// What the check keeps of a record instead of its head: a digest that no
// head differing in one or two bits, or with two words swapped, shares.
#include "info/archive_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <string>

namespace {

RecordHead sampleHead() {
  RecordHead head;
  uint32_t words[9] = {0xA0000001, 110, 1004, 0, 50, 0x01020304,
                       0x05060708, 0x11111111, 0};
  static_assert(sizeof words == sizeof head, "nine words");
  memcpy(&head, words, sizeof head);
  return head;
}

TEST(ArchiveReader, TheHeadDigestTellsEveryChangedBitAndSwappedWords) {
  const RecordHead head = sampleHead();
  const uint64_t digest = headDigest(head);
  std::set<uint64_t> seen = {digest};
  for (size_t bit = 0; bit < 8 * sizeof head; ++bit) {
    SCOPED_TRACE(bit);
    RecordHead changed = head;
    reinterpret_cast<unsigned char*>(&changed)[bit / 8] ^=
        static_cast<unsigned char>(1u << (bit % 8));
    EXPECT_TRUE(seen.insert(headDigest(changed)).second);
    // A second changed bit does not undo the first: a product alone would
    // carry a word's top bit to the digest's top bit unchanged, so two
    // top bits cancelled out.
    for (size_t second = bit + 1; second < 8 * sizeof head; ++second) {
      RecordHead twice = changed;
      reinterpret_cast<unsigned char*>(&twice)[second / 8] ^=
          static_cast<unsigned char>(1u << (second % 8));
      if (headDigest(twice) == digest) {
        ADD_FAILURE() << "bits " << bit << " and " << second << " cancel";
        break;
      }
    }
  }
  uint32_t words[9];
  memcpy(words, &head, sizeof head);
  for (int a = 0; a < 9; ++a) {
    for (int b = a + 1; b < 9; ++b) {
      if (words[a] == words[b]) continue;
      SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b));
      uint32_t swapped[9];
      memcpy(swapped, words, sizeof words);
      std::swap(swapped[a], swapped[b]);
      RecordHead other;
      memcpy(&other, swapped, sizeof other);
      EXPECT_NE(digest, headDigest(other));
    }
  }
}

}  // namespace
