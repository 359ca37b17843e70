#include "archive/sample_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

namespace {

// A record as the file holds it, built word by word: the header, the flag
// word unless the format code is 100, the extension length when the flag is
// set, then the extension and the data, each of bytes that would read as a
// large word if they were taken for one.
struct Record {
  // The tables fill these six fields by position: {110, 1, 10, 9, 0, 0} is code 110, a set flag,
  // an extension stored as 10 bytes with 9 present, and no data. They share one type, so
  // reordering them would change the cases without a compile error.
  uint32_t formatCode;
  uint32_t flag;
  uint32_t extensionLength;  // as stored
  uint32_t extensionBytes;   // as present, at most extensionLength
  uint32_t dataSize;
  uint32_t dataBytes;  // as present
};

Bytes recordBytes(const Record& r) {
  // The filler words differ from one another, so a field decoded from the wrong place shows up as
  // a mismatch.
  Bytes bytes = words({0x11111111u, r.formatCode, 0x20u, 0x33333333u,
                       r.dataSize, 0x55555555u, 0x66666666u, 0x77777777u});
  if (r.formatCode != 100) {
    Bytes flag = words({r.flag});
    bytes.insert(bytes.end(), flag.begin(), flag.end());
  }
  if (r.formatCode != 100 && r.flag != 0) {
    Bytes length = words({r.extensionLength});
    bytes.insert(bytes.end(), length.begin(), length.end());
  }
  // Only the bytes said to be present are appended, so a stored length of 0xFFFFFFFF costs no
  // memory.
  bytes.insert(bytes.end(), r.extensionBytes + r.dataBytes, 0xEE);
  return bytes;
}

// Measures `record` cut to `remaining` bytes, from a buffer that holds only
// what measureRecord may read, so that a read past it is caught by the
// sanitizers.
bool measure(const Record& record, uint64_t remaining, RecordShape* shape,
             RecordGap* gap) {
  Bytes all = recordBytes(record);
  // `remaining` can be far more than the record holds, such as 1000 for a record of 36 bytes. The
  // padding keeps `all.begin() + held` inside the buffer then.
  all.resize(std::max<size_t>(all.size(), kMaxRecordFixedLength), 0xEE);
  size_t held =
      static_cast<size_t>(std::min<uint64_t>(kMaxRecordFixedLength, remaining));
  std::vector<unsigned char> bytes(all.begin(), all.begin() + held);
  // The full `remaining` goes in, not `held`: the extension and data are judged by their lengths
  // against it, although their bytes may not be in the buffer.
  return measureRecord(bytes.data(), remaining, shape, gap);
}

// The same through measureHeldRecord, which a walk uses where its window
// holds kMaxRecordFixedLength bytes from the record's start: only where
// the file holds that many.
bool measureHeld(const Record& record, uint64_t remaining, RecordHead* head,
                 uint64_t* length) {
  Bytes all = recordBytes(record);
  all.resize(std::max<size_t>(all.size(), kMaxRecordFixedLength), 0xEE);
  std::vector<unsigned char> bytes(all.begin(),
                                   all.begin() + kMaxRecordFixedLength);
  return measureHeldRecord(bytes.data(), remaining, head, length);
}

// `fixedLength` covers the header plus the flag and extension length words where present; `length`
// adds the extension and the data. With a set flag, 6 extension bytes and 3 data bytes, that is 32
// + 4 + 4 = 40 and 40 + 6 + 3 = 49.
struct WholeCase {
  const char* name;
  Record record;
  uint64_t remaining;  // at least the record's length
  bool hasFlag;
  uint32_t flag;
  uint32_t extensionLength;
  uint32_t fixedLength;
  uint64_t length;
};

// Where `remaining` equals the length, the record must be accepted with no byte to spare. In the
// second case the data would read as a flag of 0xEEEEEEEE if code 100 were taken to have one.
const WholeCase kWholeCases[] = {
    {"code 100 with no data is a header alone",
     {100, 0, 0, 0, 0, 0},
     32,
     false,
     0,
     0,
     32,
     32},
    {"code 100 data follows the header, even where it reads as a flag",
     {100, 0, 0, 0, 9, 9},
     100,
     false,
     0,
     0,
     32,
     41},
    {"code 110 with a zero flag", {110, 0, 0, 0, 7, 7}, 43, true, 0, 0, 36, 43},
    {"a set flag with a zero extension length",
     {110, 1, 0, 0, 9, 9},
     49,
     true,
     1,
     0,
     40,
     49},
    {"a set flag with an extension",
     {110, 0xFFFFFFFFu, 6, 6, 3, 3},
     49,
     true,
     0xFFFFFFFFu,
     6,
     40,
     49},
    {"code 101 behaves like 110", {101, 0, 0, 0, 2, 2}, 38, true, 0, 0, 36, 38},
    {"code 0 behaves like 110", {0, 2, 4, 4, 0, 0}, 44, true, 2, 4, 40, 44},
    {"what follows the record is not read",
     {110, 0, 0, 0, 0, 0},
     1000,
     true,
     0,
     0,
     36,
     36},
};

TEST(SampleArea, MeasureRecordGivesEachShapeItsLength) {
  for (const WholeCase& c : kWholeCases) {
    SCOPED_TRACE(c.name);
    RecordShape shape;
    RecordGap gap;
    ASSERT_TRUE(measure(c.record, c.remaining, &shape, &gap));
    EXPECT_EQ(c.record.formatCode, shape.head.header.formatCode);
    EXPECT_EQ(0x11111111u, shape.head.header.word0);
    EXPECT_EQ(c.record.dataSize, shape.head.header.dataSize);
    EXPECT_EQ(0x77777777u, shape.head.header.word7);
    EXPECT_EQ(c.hasFlag, shape.hasFlag);
    EXPECT_EQ(c.flag, shape.head.extensionFlag);
    EXPECT_EQ(c.extensionLength, shape.extensionLength);
    EXPECT_EQ(c.fixedLength, shape.fixedLength);
    EXPECT_EQ(c.length, shape.length);
    EXPECT_EQ(c.fixedLength, fixedLengthOf(shape.head));
    if (c.remaining >= kMaxRecordFixedLength) {
      RecordHead head;
      uint64_t length = 0;
      EXPECT_TRUE(measureHeld(c.record, c.remaining, &head, &length));
      EXPECT_EQ(0, memcmp(&shape.head, &head, sizeof head));
      EXPECT_EQ(c.length, length);
    }
    // Kept by a walk, the head and the length tell the rest again.
    RecordShape kept = shapeOfWalkedRecord(shape.head, shape.length);
    EXPECT_EQ(c.hasFlag, kept.hasFlag);
    EXPECT_EQ(c.flag, kept.head.extensionFlag);
    EXPECT_EQ(c.extensionLength, kept.extensionLength);
    EXPECT_EQ(c.fixedLength, kept.fixedLength);
    EXPECT_EQ(c.length, kept.length);
  }
}

// `offset` counts from the record's start, and `needed` is the piece's whole size, not the
// shortfall. Data of 8 bytes starting at 50 in a file that ends at 57 lacks one byte, yet `needed`
// is 8.
struct GapCase {
  const char* name;
  Record record;
  uint64_t remaining;
  RecordPiece piece;
  uint64_t offset;
  uint64_t needed;
};

// The piece reported is the first in file order that does not fit. The two cases with 0xFFFFFFFF
// also need 64-bit sums: in 32 bits, 40 + 0xFFFFFFFF wraps to 39 and would seem to fit in 40
// bytes.
const GapCase kGapCases[] = {
    {"nothing at all", {110, 0, 0, 0, 0, 0}, 0, RecordPiece::kHeader, 0, 32},
    {"a header one byte short",
     {110, 0, 0, 0, 0, 0},
     31,
     RecordPiece::kHeader,
     0,
     32},
    {"no flag word after a code 110 header",
     {110, 0, 0, 0, 0, 0},
     32,
     RecordPiece::kExtensionFlag,
     32,
     4},
    {"a flag word cut short",
     {110, 0, 0, 0, 0, 0},
     35,
     RecordPiece::kExtensionFlag,
     32,
     4},
    {"code 100 data cut short",
     {100, 0, 0, 0, 4, 3},
     35,
     RecordPiece::kData,
     32,
     4},
    {"an extension length cut short",
     {110, 1, 0, 0, 0, 0},
     39,
     RecordPiece::kExtensionLength,
     36,
     4},
    {"an extension cut short",
     {110, 1, 10, 9, 0, 0},
     49,
     RecordPiece::kExtension,
     40,
     10},
    {"data after an extension cut short",
     {110, 1, 10, 10, 8, 7},
     57,
     RecordPiece::kData,
     50,
     8},
    {"data after a zero flag cut short",
     {110, 0, 0, 0, 5, 4},
     40,
     RecordPiece::kData,
     36,
     5},
    {"an extension longer than any file",
     {110, 1, 0xFFFFFFFFu, 0, 0, 0},
     40,
     RecordPiece::kExtension,
     40,
     0xFFFFFFFFu},
    {"data longer than any file",
     {110, 0, 0, 0, 0xFFFFFFFFu, 0},
     36,
     RecordPiece::kData,
     36,
     0xFFFFFFFFu},
};

TEST(SampleArea, MeasureRecordNamesThePieceTheFileEndsInside) {
  for (const GapCase& c : kGapCases) {
    SCOPED_TRACE(c.name);
    RecordShape shape;
    RecordGap gap;
    ASSERT_FALSE(measure(c.record, c.remaining, &shape, &gap));
    EXPECT_EQ(recordPieceName(c.piece),
              std::string(recordPieceName(gap.piece)));
    EXPECT_EQ(c.offset, gap.offset);
    EXPECT_EQ(c.needed, gap.needed);
    RecordHead head;
    uint64_t length;
    if (c.remaining >= kMaxRecordFixedLength) {
      EXPECT_FALSE(measureHeld(c.record, c.remaining, &head, &length));
    }
  }
}

// Both programs put these words in their messages.
TEST(SampleArea, EachPieceHasTheNameTheMessagesUse) {
  EXPECT_STREQ("header", recordPieceName(RecordPiece::kHeader));
  EXPECT_STREQ("extension flag", recordPieceName(RecordPiece::kExtensionFlag));
  EXPECT_STREQ("extension length",
               recordPieceName(RecordPiece::kExtensionLength));
  EXPECT_STREQ("extension", recordPieceName(RecordPiece::kExtension));
  EXPECT_STREQ("data", recordPieceName(RecordPiece::kData));
}

TEST(SampleArea, OnlyARecordWithoutAFlagWordChangesWhenConverted) {
  RecordShape shape;
  RecordGap gap;
  ASSERT_TRUE(measure({100, 0, 0, 0, 9, 9}, 41, &shape, &gap));
  RecordHead head = convertedHead(shape);
  // The added flag word is four zero bytes. It raises the size word from 0x20 to 0x24 and the
  // record from 41 bytes to 45, while the data size and the other header words carry over.
  EXPECT_EQ(110u, head.header.formatCode);
  EXPECT_EQ(0x24u, head.header.sizeWord);
  EXPECT_EQ(0u, head.extensionFlag);
  EXPECT_EQ(9u, head.header.dataSize);
  EXPECT_EQ(0x33333333u, head.header.word3);
  EXPECT_EQ(45u, convertedLength(shape));

  for (uint32_t code : {110u, 101u, 0u}) {
    SCOPED_TRACE(code);
    // These records take 32 + 4 + 4 + 2 + 1 = 43 bytes and have a flag word already, so codes 101
    // and 0 are kept rather than turned into 110.
    ASSERT_TRUE(measure({code, 3, 2, 2, 1, 1}, 43, &shape, &gap));
    head = convertedHead(shape);
    EXPECT_EQ(code, head.header.formatCode);
    EXPECT_EQ(0x20u, head.header.sizeWord);
    EXPECT_EQ(3u, head.extensionFlag);
    EXPECT_EQ(43u, convertedLength(shape));
  }
}

}  // namespace

namespace {

ZKRheader headerOf(const Bytes& archive) {
  return decodeZKRheader(archive.data());
}

// Where `archive` places its sample area, read as both programs read it.
uint64_t sampleAreaOf(const Bytes& archive) {
  ZKRheader header = headerOf(archive);
  // `layoutForVersion` gives null for versions below 0x130, so this helper is only for archives
  // whose version has a layout.
  const ArchiveLayout& layout = *layoutForVersion(header.version);
  const unsigned char* word = nullptr;
  // In a layout that does not store the start, `word` stays null, and `locateSampleArea` must
  // manage without it.
  if (sampleAreaStartIsStored(layout))
    word = archive.data() + sampleAreaWordOffset(header, layout);
  return locateSampleArea(header, layout, word);
}

// A start is noted before its record is stepped over, so a fault in `step` leaves `starts` one
// longer than `shapes`. `end` is set only when the walk finishes and stays 0 after a fault.
struct Walked {
  std::vector<uint64_t> starts;
  std::vector<RecordShape> shapes;
  bool faulted = false;
  RecordFault fault = {};
  uint64_t end = 0;
};

// Walks `count` records from `start` over `archive`, reading only the bytes
// the walk asks for.
Walked walk(const Bytes& archive, uint64_t start, uint32_t count,
            uint64_t fileLength) {
  Walked walked;
  // `fileLength` is apart from `archive.size()` so that a test can pretend the file ends early
  // while the buffer stays whole.
  SampleWalk w(start, count, fileLength);
  while (!w.done()) {
    size_t n = 0;
    // Each round asks for the size first, reads that many bytes at `at()`, then hands them to
    // `step`. A fault here comes before anything is read for the record.
    if (!w.bytesToRead(&n, &walked.fault)) {
      walked.faulted = true;
      return walked;
    }
    EXPECT_LE(w.at() + n, archive.size());
    std::vector<unsigned char> bytes(archive.begin() + w.at(),
                                     archive.begin() + w.at() + n);
    // This has to come before `step`, which moves `at()` on to the next record.
    walked.starts.push_back(w.at());
    RecordShape shape;
    if (!w.step(bytes.data(), &shape, &walked.fault)) {
      walked.faulted = true;
      return walked;
    }
    walked.shapes.push_back(shape);
  }
  walked.end = w.at();
  return walked;
}

TEST(SampleArea, EachLayoutPlacesItsSampleArea) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version);
    Bytes beta = buildBetaArchive(plan);
    EXPECT_TRUE(hasSampleArea(headerOf(beta), *layoutForVersion(version)));
    EXPECT_EQ(betaRecordOffset(plan, 0), sampleAreaOf(beta));
    Bytes v150 = buildV150Archive(plan);
    EXPECT_TRUE(hasSampleArea(headerOf(v150), kLayout150));
    // No word is stored for this in v150: the area follows the 24-byte header and 56 bytes for
    // each ID.
    EXPECT_EQ(24u + 56u * plan.ids.size(), sampleAreaOf(v150));
  }
  // Nothing to locate: the word is not even read.
  ZKRheader empty = {0x140, 0, 24, 0, 0, 0};
  EXPECT_FALSE(hasSampleArea(empty, kLayout140));
  empty.foleyCount = 1;
  // A Foley table without samples still needs the area located, because in this layout the table
  // begins where the walk ends.
  EXPECT_TRUE(hasSampleArea(empty, kLayout140));
  // The stored start is the second word of the first ID entry, after the sound ID: 24 + 4 = 28,
  // and below 1000 + 4 = 1004.
  EXPECT_EQ(28u, sampleAreaWordOffset(empty, kLayout140));
  empty.idTableOffset = 1000;
  EXPECT_EQ(1004u, sampleAreaWordOffset(empty, kLayout130));
  EXPECT_EQ(24u, locateSampleArea({0x150, 0, 0, 0, 0, 0}, kLayout150, nullptr));
}

TEST(SampleArea, TheWalkFindsEveryRecordTheBuilderLaidOut) {
  for (uint32_t version : {0x130u, 0x140u, 0x150u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version == 0x150 ? 0x140 : version);
    Bytes archive =
        version == 0x150 ? buildV150Archive(plan) : buildBetaArchive(plan);
    uint64_t start = sampleAreaOf(archive);
    Walked walked =
        walk(archive, start, headerOf(archive).sampleCount, archive.size());
    ASSERT_FALSE(walked.faulted);
    ASSERT_EQ(plan.records.size(), walked.shapes.size());
    // `at` adds up lengths worked out from the plan. It also covers v150, where `betaRecordOffset`
    // does not apply.
    uint64_t at = start;
    for (size_t i = 0; i < plan.records.size(); ++i) {
      const RecordPlan& r = plan.records[i];
      const RecordShape& shape = walked.shapes[i];
      if (version != 0x150) {
        EXPECT_EQ(betaRecordOffset(plan, i), walked.starts[i]);
      }
      EXPECT_EQ(at, walked.starts[i]);
      // In the v150 form a code 100 record has gained its flag word, so only the beta forms have
      // records without one.
      bool flagless = version != 0x150 && r.formatCode == 100;
      EXPECT_EQ(!flagless, shape.hasFlag);
      EXPECT_EQ(flagless ? 0u : r.extensionFlag, shape.head.extensionFlag);
      EXPECT_EQ(r.data.size(), shape.head.header.dataSize);
      EXPECT_EQ(r.opaque[0], shape.head.header.word0);
      uint64_t length =
          32 + (flagless ? 0 : 4) +
          (r.extensionFlag && !flagless ? 4 + r.extension.size() : 0) +
          r.data.size();
      EXPECT_EQ(length, shape.length);
      at += length;
    }
    EXPECT_EQ(at, walked.end);
    // The Foley table follows the records.
    uint64_t foley =
        uint64_t{plan.foley.size()} * (version == 0x130 ? 140 : 152);
    // The file must end exactly with the Foley table, so a walk that stops early or late cannot
    // pass.
    EXPECT_EQ(archive.size(), walked.end + foley);
    ZKRheader header = headerOf(archive);
    EXPECT_EQ(
        walked.end,
        foleyTableStart(header, *layoutForVersion(header.version), walked.end));
  }
  // v150 keeps the Foley table's place in its header, whatever the walk
  // found.
  ZKRheader v150 = {0x150, 0, 24, 1, 1234, 0};
  EXPECT_EQ(1234u, foleyTableStart(v150, kLayout150, 24));
  // Under the 0x140 layout the header's 1234 is ignored and the walk's end is the answer.
  EXPECT_EQ(24u, foleyTableStart(v150, kLayout140, 24));
}

TEST(SampleArea, TheWalkStopsWhereNoRecordCanBe) {
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes archive = buildBetaArchive(plan);
  uint64_t start = sampleAreaOf(archive);
  // Cut inside record 2's extension: records 0 and 1 are walked.
  uint64_t record2 = betaRecordOffset(plan, 2);
  // Record 2 has 40 fixed bytes and a 7-byte extension, so a cut at 41 leaves one extension byte.
  // The gap's offset is relative to the record, while `fault.start` is relative to the file.
  Walked cut = walk(archive, start, 4, record2 + 41);
  ASSERT_TRUE(cut.faulted);
  EXPECT_EQ(2u, cut.shapes.size());
  EXPECT_EQ(2u, cut.fault.index);
  EXPECT_EQ(record2, cut.fault.start);
  EXPECT_FALSE(cut.fault.pastOffsets);
  EXPECT_EQ(RecordPiece::kExtension, cut.fault.gap.piece);
  EXPECT_EQ(40u, cut.fault.gap.offset);
  EXPECT_EQ(7u, cut.fault.gap.needed);

  // More records claimed than the file holds: the next has no header.
  Walked more = walk(archive, start, 5, betaRecordOffset(plan, 3) + 32);
  ASSERT_TRUE(more.faulted);
  EXPECT_EQ(4u, more.fault.index);
  EXPECT_EQ(RecordPiece::kHeader, more.fault.gap.piece);
  EXPECT_EQ(32u, more.fault.gap.needed);

  // A start past the file's end reads nothing.
  Walked beyond = walk(archive, archive.size() + 100, 1, archive.size());
  // Subtracting the start from the file length would wrap to a huge unsigned number here; the walk
  // has to see no bytes left instead.
  ASSERT_TRUE(beyond.faulted);
  EXPECT_EQ(RecordPiece::kHeader, beyond.fault.gap.piece);
  EXPECT_EQ(archive.size() + 100, beyond.fault.start);

  // A start no 32-bit offset names, however long the file.
  SampleWalk far(uint64_t{UINT32_MAX} + 1, 1, uint64_t{1} << 40);
  size_t n = 0;
  RecordFault fault;
  // The file length of 2^40 leaves ample room, so the refusal can only come from the start, and
  // `pastOffsets` tells it from a record cut short.
  ASSERT_FALSE(far.bytesToRead(&n, &fault));
  EXPECT_TRUE(fault.pastOffsets);
  EXPECT_EQ(uint64_t{UINT32_MAX} + 1, fault.start);

  // No records: nothing is asked for.
  Walked none = walk(archive, archive.size() + 100, 0, archive.size());
  EXPECT_FALSE(none.faulted);
  EXPECT_EQ(archive.size() + 100, none.end);
}

// Counts the code 100 records, each of which grows by four bytes on conversion. The comparison
// adds 0 or 1.
uint32_t flaglessRecords(const ArchivePlan& plan) {
  uint32_t n = 0;
  for (const RecordPlan& r : plan.records) n += r.formatCode == 100;
  return n;
}

// The builder lays out the v150 form on its own; the prediction must
// agree with it.
TEST(SampleArea, TheConvertedLengthIsWhatTheConversionMakes) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version);
    Bytes beta = buildBetaArchive(plan);
    const ArchiveLayout& layout = *layoutForVersion(version);
    uint64_t start = sampleAreaOf(beta);
    uint64_t sourceBytes = beta.size() - start;  // records and Foley table
    // The body grows by 4 bytes for each record without a flag word. From version 0x130 each Foley
    // entry also grows by 12, from 140 bytes to 152.
    uint64_t v150Length =
        v150SampleAreaStart(headerOf(beta).idCount) +
        convertedBodyLength(layout, sourceBytes, flaglessRecords(plan),
                            plan.foley.size());
    EXPECT_EQ(buildV150Archive(plan).size(), v150Length);
  }
}

TEST(SampleArea, TheForeseenLengthCountsAFlagWordForEveryRecord) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version);
    Bytes beta = buildBetaArchive(plan);
    ZKRheader header = headerOf(beta);
    const ArchiveLayout& layout = *layoutForVersion(version);
    uint64_t start = sampleAreaOf(beta);
    uint64_t exact =
        buildV150Archive(plan).size() - v150SampleAreaStart(header.idCount);
    // The forecast is given no record codes, so it allows four bytes for every record. It
    // therefore exceeds the exact length by four for each record that has a flag word already.
    uint64_t withFlags = plan.records.size() - flaglessRecords(plan);
    EXPECT_EQ(exact + 4 * withFlags,
              foreseenBodyLength(header, layout, start, beta.size()));
    // Whatever trails the Foley table counts too, but as no Foley entry.
    EXPECT_EQ(exact + 4 * withFlags + 500,
              foreseenBodyLength(header, layout, start, beta.size() + 500));

    // An ID table that lies after the sample area's start is not body.
    Bytes moved = beta;
    uint64_t idBytes = uint64_t{header.idCount} * layout.idEntrySize;
    moved.insert(moved.end(), beta.begin() + header.idTableOffset,
                 beta.begin() + header.idTableOffset + idBytes);
    // Byte 8 is the header's ID table offset, now pointing at the copy. The copied first entry
    // still stores the same sample area start, and the copy's bytes must be left out of the body.
    putWord(moved, 8, static_cast<uint32_t>(beta.size()));
    EXPECT_EQ(start, sampleAreaOf(moved));
    EXPECT_EQ(exact + 4 * withFlags,
              foreseenBodyLength(headerOf(moved), layout, start, moved.size()));

    // A file cut short: as many Foley entries grow as its bytes could
    // hold, records and all.
    EXPECT_EQ(200 + 4 * plan.records.size() + (152 - layout.foleyEntrySize),
              foreseenBodyLength(header, layout, start, start + 200));
    // A start past the end reads nothing.
    EXPECT_EQ(4 * plan.records.size(),
              foreseenBodyLength(header, layout, beta.size() + 1, beta.size()));
    ZKRheader none = header;
    none.sampleCount = none.foleyCount = 0;
    // Without samples or Foley entries there is no body, even though bytes follow `start`.
    EXPECT_EQ(0u, foreseenBodyLength(none, layout, start, beta.size()));
  }
}

}  // namespace
