#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "archive/sample_area.h"
#include "test_support.h"

namespace {

// A record as the file holds it, built word by word: the header, the flag
// word unless the format code is 100, the extension length when the flag is
// set, then the extension and the data, each of bytes that would read as a
// large word if they were taken for one.
struct Record {
  uint32_t formatCode;
  uint32_t flag;
  uint32_t extensionLength;  // as stored
  uint32_t extensionBytes;   // as present, at most extensionLength
  uint32_t dataSize;
  uint32_t dataBytes;  // as present
};

Bytes recordBytes(const Record& r) {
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
  bytes.insert(bytes.end(), r.extensionBytes + r.dataBytes, 0xEE);
  return bytes;
}

// Measures `record` cut to `remaining` bytes, from a buffer that holds only
// what measureRecord may read, so that a read past it is caught by the
// sanitizers.
bool measure(const Record& record, uint64_t remaining, RecordShape* shape,
             RecordGap* gap) {
  Bytes all = recordBytes(record);
  all.resize(std::max<size_t>(all.size(), kMaxRecordFixedLength), 0xEE);
  size_t held = static_cast<size_t>(
      std::min<uint64_t>(kMaxRecordFixedLength, remaining));
  std::vector<unsigned char> bytes(all.begin(), all.begin() + held);
  return measureRecord(bytes.data(), remaining, shape, gap);
}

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

const WholeCase kWholeCases[] = {
    {"code 100 with no data is a header alone", {100, 0, 0, 0, 0, 0}, 32,
     false, 0, 0, 32, 32},
    {"code 100 data follows the header, even where it reads as a flag",
     {100, 0, 0, 0, 9, 9}, 100, false, 0, 0, 32, 41},
    {"code 110 with a zero flag", {110, 0, 0, 0, 7, 7}, 43, true, 0, 0, 36, 43},
    {"a set flag with a zero extension length", {110, 1, 0, 0, 9, 9}, 49,
     true, 1, 0, 40, 49},
    {"a set flag with an extension", {110, 0xFFFFFFFFu, 6, 6, 3, 3}, 49, true,
     0xFFFFFFFFu, 6, 40, 49},
    {"code 101 behaves like 110", {101, 0, 0, 0, 2, 2}, 38, true, 0, 0, 36, 38},
    {"code 0 behaves like 110", {0, 2, 4, 4, 0, 0}, 44, true, 2, 4, 40, 44},
    {"what follows the record is not read", {110, 0, 0, 0, 0, 0}, 1000, true,
     0, 0, 36, 36},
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
  }
}

struct GapCase {
  const char* name;
  Record record;
  uint64_t remaining;
  RecordPiece piece;
  uint64_t offset;
  uint64_t needed;
};

const GapCase kGapCases[] = {
    {"nothing at all", {110, 0, 0, 0, 0, 0}, 0, RecordPiece::kHeader, 0, 32},
    {"a header one byte short", {110, 0, 0, 0, 0, 0}, 31,
     RecordPiece::kHeader, 0, 32},
    {"no flag word after a code 110 header", {110, 0, 0, 0, 0, 0}, 32,
     RecordPiece::kExtensionFlag, 32, 4},
    {"a flag word cut short", {110, 0, 0, 0, 0, 0}, 35,
     RecordPiece::kExtensionFlag, 32, 4},
    {"code 100 data cut short", {100, 0, 0, 0, 4, 3}, 35, RecordPiece::kData,
     32, 4},
    {"an extension length cut short", {110, 1, 0, 0, 0, 0}, 39,
     RecordPiece::kExtensionLength, 36, 4},
    {"an extension cut short", {110, 1, 10, 9, 0, 0}, 49,
     RecordPiece::kExtension, 40, 10},
    {"data after an extension cut short", {110, 1, 10, 10, 8, 7}, 57,
     RecordPiece::kData, 50, 8},
    {"data after a zero flag cut short", {110, 0, 0, 0, 5, 4}, 40,
     RecordPiece::kData, 36, 5},
    {"an extension longer than any file", {110, 1, 0xFFFFFFFFu, 0, 0, 0}, 40,
     RecordPiece::kExtension, 40, 0xFFFFFFFFu},
    {"data longer than any file", {110, 0, 0, 0, 0xFFFFFFFFu, 0}, 36,
     RecordPiece::kData, 36, 0xFFFFFFFFu},
};

TEST(SampleArea, MeasureRecordNamesThePieceTheFileEndsInside) {
  for (const GapCase& c : kGapCases) {
    SCOPED_TRACE(c.name);
    RecordShape shape;
    RecordGap gap;
    ASSERT_FALSE(measure(c.record, c.remaining, &shape, &gap));
    EXPECT_EQ(recordPieceName(c.piece), std::string(recordPieceName(gap.piece)));
    EXPECT_EQ(c.offset, gap.offset);
    EXPECT_EQ(c.needed, gap.needed);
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
  EXPECT_EQ(110u, head.header.formatCode);
  EXPECT_EQ(0x24u, head.header.sizeWord);
  EXPECT_EQ(0u, head.extensionFlag);
  EXPECT_EQ(9u, head.header.dataSize);
  EXPECT_EQ(0x33333333u, head.header.word3);
  EXPECT_EQ(45u, convertedLength(shape));

  for (uint32_t code : {110u, 101u, 0u}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(measure({code, 3, 2, 2, 1, 1}, 43, &shape, &gap));
    head = convertedHead(shape);
    EXPECT_EQ(code, head.header.formatCode);
    EXPECT_EQ(0x20u, head.header.sizeWord);
    EXPECT_EQ(3u, head.extensionFlag);
    EXPECT_EQ(43u, convertedLength(shape));
  }
}

}  // namespace
