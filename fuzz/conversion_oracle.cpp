/*
 * Works out what a conversion should make of a source archive and compares that with what a run
 * left on disk. expectedRun collects the converted records and Foley entries in one body first,
 * since the ID table written ahead of them needs their new offsets, sizes and heads.
 * checkRunAftermath then goes from the reported outcome to the directory's names to the files'
 * bytes, and ends with checkV150Layout, which knows nothing of the source. The checks return false
 * at the first broken rule and describe it in `broken`.
 */
#include "conversion_oracle.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace {

// Where a record landed. newOffset counts from the start of the body, not of the file, and newSize
// covers the whole converted record.
struct Relocated {
  uint32_t newOffset;
  uint32_t newSize;
};

// Whether `count` items of `itemSize` bytes fit between `position` and the
// end. Nothing is needed of a table with no entries, wherever it claims to be.
bool holds(const Bytes& bytes, uint64_t position, uint64_t count,
           uint64_t itemSize) {
  // A position past the end leaves no room, so the subtraction cannot wrap. Dividing avoids the
  // overflow that count * itemSize could bring: 10 bytes of room hold 10 / 4 = 2 words.
  uint64_t room = position < bytes.size() ? bytes.size() - position : 0;
  return count <= room / itemSize;
}

// Checks no bounds: the caller must have asked holds() about the same stretch first.
void append(Bytes& to, const Bytes& from, uint64_t position, uint64_t count) {
  to.insert(to.end(), from.begin() + position,
            from.begin() + position + count);
}

// Lowest byte first: 0x150 becomes 50 01 00 00.
void appendWord(Bytes& to, uint32_t word) {
  for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

bool fail(std::string* broken, const std::string& why) {
  *broken = why;
  return false;
}

bool sameFile(const std::string& path, const Bytes& expected,
              std::string* broken) {
  Bytes actual;
  if (!readFileBytes(path, &actual)) return fail(broken, "cannot read " + path);
  if (actual != expected)
    return fail(broken, path + " holds " + std::to_string(actual.size()) +
                            " bytes that differ from the " +
                            std::to_string(expected.size()) + " expected");
  return true;
}

}  // namespace

ExpectedRun expectedRun(const Bytes& src) {
  ExpectedRun failed;
  if (src.size() < 24) return failed;
  uint32_t version = getWord(src, 0);
  // Decided before any offset is looked at, so a damaged archive of these versions still counts as
  // refused and not as failed.
  if (version == 0x150 || version < 0x130) {
    failed.outcome = Outcome::kRefused;
    return failed;
  }
  uint32_t sampleCount = getWord(src, 4);
  uint32_t idTableOffset = getWord(src, 8);
  uint32_t foleyCount = getWord(src, 12);
  uint32_t idCount = getWord(src, 20);
  bool v130 = version == 0x130;
  uint64_t idEntrySize = v130 ? 16 : 24;
  if (!holds(src, idTableOffset, idCount, idEntrySize)) return failed;

  uint64_t position = 24;
  // The sample area's start is the second word at the ID table, read even when idCount is 0. With
  // neither samples nor Foley entries nothing needs it, so its absence is no failure.
  if (sampleCount != 0 || foleyCount != 0) {
    if (!holds(src, uint64_t{idTableOffset} + 4, 1, 4)) return failed;
    position = getWord(src, uint64_t{idTableOffset} + 4);
  }

  Bytes body;
  std::map<uint32_t, Relocated> records;  // by source position
  for (uint32_t i = 0; i < sampleCount; ++i) {
    uint64_t start = position;
    if (!holds(src, position, 1, 32)) return failed;
    Bytes head(src.begin() + position, src.begin() + position + 32);
    uint32_t dataSize = getWord(src, position + 16);
    position += 32;
    uint32_t flag = 0;
    // Format code 100 marks a record without a flag word. It becomes 110, its size word grows by
    // 4, and the zero flag appended below makes up those 4 bytes.
    if (getWord(head, 4) == 100) {
      putWord(head, 4, 110);
      putWord(head, 8, getWord(head, 8) + 4);
    } else {
      if (!holds(src, position, 1, 4)) return failed;
      flag = getWord(src, position);
      position += 4;
    }
    Relocated moved{static_cast<uint32_t>(body.size()), 0};
    body.insert(body.end(), head.begin(), head.end());
    appendWord(body, flag);
    if (flag != 0) {
      if (!holds(src, position, 1, 4)) return failed;
      uint32_t length = getWord(src, position);
      position += 4;
      // Each piece is checked before position moves past it, so position never leaves the file.
      if (!holds(src, position, length, 1)) return failed;
      appendWord(body, length);
      append(body, src, position, length);
      position += length;
    }
    if (!holds(src, position, dataSize, 1)) return failed;
    append(body, src, position, dataSize);
    position += dataSize;
    moved.newSize = static_cast<uint32_t>(body.size() - moved.newOffset);
    // Keyed by the record's start in the source, because that is what the ID entries name.
    records[static_cast<uint32_t>(start)] = moved;
  }

  // The 24-byte header, then per ID five words and a 36-byte record head, 56 bytes in all: two IDs
  // end at 24 + 112 = 136.
  uint64_t idTableEnd = 24 + 56 * uint64_t{idCount};
  // Must be taken here, while the body holds the records alone; the loop below adds the Foley
  // entries to it.
  uint32_t foleyTableOffset = static_cast<uint32_t>(idTableEnd + body.size());
  // An entry is 32 bytes and three blocks of 36, or of 40 after v130: 140 or 152. This one check
  // covers all reads of the loop below.
  if (foleyCount != 0 && !holds(src, position, foleyCount, v130 ? 140 : 152))
    return failed;
  for (uint32_t i = 0; i < foleyCount; ++i) {
    append(body, src, position, 32);
    position += 32;
    for (int t = 0; t < 3; ++t) {
      append(body, src, position, 36);
      position += 36;
      // A v130 block lacks its last word and gets a zero instead, so position moves on only for
      // the later layout.
      appendWord(body, v130 ? 0 : getWord(src, position));
      if (!v130) position += 4;
    }
  }

  ExpectedRun converted;
  converted.outcome = Outcome::kConverted;
  Bytes& out = converted.archive;
  // The third word keeps the source's ID table offset, although the table itself is written right
  // after these 24 bytes.
  for (uint32_t word : {0x150u, sampleCount, idTableOffset, foleyCount,
                        foleyTableOffset, idCount})
    appendWord(out, word);
  for (uint32_t j = 0; j < idCount; ++j) {
    uint64_t entry = idTableOffset + j * idEntrySize;
    uint32_t offset = getWord(src, entry + 4);
    uint32_t size = getWord(src, entry + 8);
    Bytes head(36, 0);
    auto found = records.find(offset);
    // An offset that is no record's start keeps its old offset and size and gets an all-zero head.
    // A match takes its size from the converted record, whatever the source entry said.
    if (found != records.end()) {
      head.assign(body.begin() + found->second.newOffset,
                  body.begin() + found->second.newOffset + 36);
      // From body offset to file offset: with two IDs the first record lies at 136 + 0.
      offset = static_cast<uint32_t>(idTableEnd + found->second.newOffset);
      size = found->second.newSize;
    }
    appendWord(out, getWord(src, entry));
    appendWord(out, offset);
    appendWord(out, size);
    appendWord(out, v130 ? 0 : getWord(src, entry + 16));
    appendWord(out, v130 ? 0 : getWord(src, entry + 20));
    out.insert(out.end(), head.begin(), head.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  return converted;
}

bool checkV150Layout(const Bytes& a, std::string* broken) {
  if (a.size() < 24) return fail(broken, "shorter than a main header");
  if (getWord(a, 0) != 0x150) return fail(broken, "version is not 0x150");
  uint32_t sampleCount = getWord(a, 4);
  uint32_t foleyCount = getWord(a, 12);
  uint32_t foleyTableOffset = getWord(a, 16);
  uint32_t idCount = getWord(a, 20);
  uint64_t sampleArea = 24 + 56 * uint64_t{idCount};
  // Also keeps every read of the ID loop at the end within the file.
  if (sampleArea > a.size()) return fail(broken, "ID table runs past the end");

  std::map<uint64_t, uint64_t> lengths;  // record start -> record length
  uint64_t position = sampleArea;
  for (uint32_t i = 0; i < sampleCount; ++i) {
    std::string at = "record " + std::to_string(i) + " at " +
                     std::to_string(position);
    if (!holds(a, position, 1, 36)) return fail(broken, at + " is cut off");
    if (getWord(a, position + 4) == 100)
      return fail(broken, at + " still has format code 100");
    // The sum is 64 bits wide, so large lengths cannot wrap it, and the one comparison with the
    // file's size below covers extension and data together.
    uint64_t end = position + 36;
    if (getWord(a, position + 32) != 0) {
      if (!holds(a, end, 1, 4)) return fail(broken, at + " is cut off");
      end += 4 + uint64_t{getWord(a, end)};
    }
    end += getWord(a, position + 16);
    if (end > a.size()) return fail(broken, at + " runs past the end");
    lengths[position] = end - position;
    position = end;
  }
  if (foleyTableOffset != position)
    return fail(broken, "foleyTableOffset " + std::to_string(foleyTableOffset) +
                            " is not the sample area's end " +
                            std::to_string(position));
  // position is at most the file's size by now, so this cannot wrap. Equality rules out both a
  // short table and trailing bytes.
  if (a.size() - position != 152 * uint64_t{foleyCount})
    return fail(broken, "the file does not end right after the Foley table");

  for (uint32_t j = 0; j < idCount; ++j) {
    uint64_t entry = 24 + 56 * uint64_t{j};
    uint32_t offset = getWord(a, entry + 4);
    Bytes head(a.begin() + entry + 20, a.begin() + entry + 56);
    auto record = lengths.find(offset);
    // The order matters: only an offset found among the records, each at least 36 bytes long, may
    // be used to read the archive.
    bool matches = record != lengths.end() &&
                   getWord(a, entry + 8) == record->second &&
                   std::equal(head.begin(), head.end(), a.begin() + offset);
    // Only the head has to be zero; such an entry's offset and size may hold anything.
    bool dangling = head == Bytes(36, 0);
    if (!matches && !dangling)
      return fail(broken, "ID entry " + std::to_string(j) +
                              " neither names a record nor is all zero");
  }
  return true;
}

bool checkRunAftermath(const Bytes& source, const ExpectedRun& expected,
                       Outcome outcome, const std::string& dir,
                       const std::string& stem, std::string* broken) {
  // Indexed by Outcome, so the order must follow the enumerators.
  static const char* const kNames[] = {"refused", "failed", "converted"};
  if (outcome != expected.outcome)
    return fail(broken, std::string("the run ") +
                            kNames[static_cast<int>(outcome)] +
                            ", but it should have " +
                            kNames[static_cast<int>(expected.outcome)]);

  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.insert(entry.path().filename().string());
  if (error) return fail(broken, "cannot list " + dir + ": " + error.message());

  std::string archive = dir + "/" + stem + ".zkr";
  // The sets must be equal, so a leftover temporary file fails the check just as a missing backup
  // does.
  std::set<std::string> wanted = {stem + ".zkr"};
  if (outcome == Outcome::kConverted) wanted.insert(stem + ".zkr.bak");
  if (names != wanted) {
    std::string listed;
    for (const std::string& name : names) listed += " " + name;
    return fail(broken, "the directory holds" + listed);
  }
  if (outcome != Outcome::kConverted) return sameFile(archive, source, broken);

  if (!sameFile(archive + ".bak", source, broken) ||
      !sameFile(archive, expected.archive, broken))
    return false;
  // The file equals the expected archive by now, so this tests both, and can catch a mistake that
  // the two converters share.
  if (!checkV150Layout(expected.archive, broken)) {
    *broken = "the converted archive breaks the v150 layout: " + *broken;
    return false;
  }
  return true;
}
