/*
 * Checks that the archive's fixed-size blocks survive decoding and encoding unchanged, and that
 * each version's layout reads its own fields. A table pairs each stream reader with its writer,
 * and two tests run it over whole and truncated input. Further tests pin the byte order against
 * hand-encoded words, put the buffer codecs through the same round trip, and check how the version
 * word selects a layout and how that layout splits an ID entry.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zkr_records.h"
#include "archive_builder.h"
#include "test_support.h"

namespace {

// Reads one block from `in` and writes it to `out`: a record's round trip.
using RoundTrip = std::function<bool(FILE* in, FILE* out)>;

// The reader and writer are template arguments, so one lambda without captures serves each block
// type. `&&` skips the writer when the read fails, which is why a truncated block leaves `out`
// empty.
template <typename Record, bool (*Read)(Record&, FILE*),
          bool (*Write)(const Record&, FILE*)>
RoundTrip roundTrip() {
  return [](FILE* in, FILE* out) {
    Record record;
    return Read(record, in) && Write(record, out);
  };
}

// `size` is written out as a number in the table, so a codec that changes its block size fails
// here instead of moving the expectation along with it.
struct RecordCase {
  const char* name;
  size_t size;
  RoundTrip trip;
};

const RecordCase kRecordCases[] = {
    {"ZKRheader", 24, roundTrip<ZKRheader, readZKRheader, writeZKRheader>()},
    {"ZKRidHeader", 12,
     roundTrip<ZKRidHeader, readZKRidHeader, writeZKRidHeader>()},
    {"ZKRsampleHeader", 32,
     roundTrip<ZKRsampleHeader, readZKRsampleHeader, writeZKRsampleHeader>()},
    {"FoleyTableEntry", 32,
     roundTrip<FoleyTableEntry, readFoleyTableEntry, writeFoleyTableEntry>()},
    {"transferFunctionTable", 36,
     roundTrip<transferFunctionTable, readTransferFunctionTable,
               writeTransferFunctionTable>()},
};

TEST(ArchiveRecords, EveryRecordComesOutByteIdenticalAndMovesExactlyOneBlock) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    // Two blocks of arbitrary bytes: only the first may be moved.
    Bytes input = patternBytes(2 * c.size, static_cast<uint32_t>(c.size));
    FILE* in = streamWith(input);
    FILE* out = tmpfile();
    ASSERT_TRUE(c.trip(in, out));
    // `ftell` gives the logical position, whatever the stream has buffered: 24 of the 48 bytes for
    // `ZKRheader`.
    EXPECT_EQ(static_cast<long>(c.size), ftell(in));
    EXPECT_EQ(Bytes(input.begin(), input.begin() + c.size), contentsOf(out));
    fclose(in);
    fclose(out);
  }
}

TEST(ArchiveRecords, ABlockCutShortIsReportedNotInvented) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    // One byte short is the tightest truncation: 23 bytes for a block of 24.
    FILE* in = streamWith(patternBytes(c.size - 1, 7));
    FILE* out = tmpfile();
    EXPECT_FALSE(c.trip(in, out));
    EXPECT_TRUE(contentsOf(out).empty());
    fclose(in);
    fclose(out);
  }
}

TEST(ArchiveRecords, WordsAreLittleEndianInFileOrder) {
  // The second word has four different bytes, so a reversed order would give 0x01020304. The words
  // with the top bit set would show a value spoiled by sign extension.
  Bytes bytes = words({0x00000140u, 0x04030201u, 0x00000018u, 0xFFFFFFFEu,
                       0x80000000u, 0x0000002Au});
  ASSERT_EQ(0x01, bytes[4]);  // the hand encoding, checked once
  FILE* in = streamWith(bytes);
  ZKRheader h;
  ASSERT_TRUE(readZKRheader(h, in));
  EXPECT_EQ(0x140u, h.version);
  EXPECT_EQ(0x04030201u, h.sampleCount);
  EXPECT_EQ(24u, h.idTableOffset);
  EXPECT_EQ(0xFFFFFFFEu, h.foleyCount);
  EXPECT_EQ(0x80000000u, h.foleyTableOffset);
  EXPECT_EQ(42u, h.idCount);
  fclose(in);

  RecordPlan record;
  record.formatCode = 100;
  record.sizeWord = 0x1234;
  record.opaque[1] = 0xAABBCCDD;
  record.data = patternBytes(9, 1);
  ArchivePlan plan;
  plan.records = {record};
  plan.ids = {IdPlan{}};
  // The stream below starts at record 0, so the header is the first thing read. `opaque[1]` of the
  // plan comes back as `word3`.
  Bytes archive = buildBetaArchive(plan);
  in = streamWith(Bytes(archive.begin() + betaRecordOffset(plan, 0),
                        archive.end()));
  ZKRsampleHeader s;
  ASSERT_TRUE(readZKRsampleHeader(s, in));
  EXPECT_EQ(100u, s.formatCode);
  EXPECT_EQ(0x1234u, s.sizeWord);
  EXPECT_EQ(0xAABBCCDDu, s.word3);
  EXPECT_EQ(9u, s.dataSize);
  fclose(in);
}

TEST(ArchiveRecords, WritesToAStreamThatCannotTakeThemFail) {
  ScratchDir dir;
  // The file has to exist first, since opening with "rb" does not create it. The write then fails
  // because of the stream's mode.
  ASSERT_TRUE(writeFileBytes(dir.file("r"), Bytes()));
  FILE* readOnly = fopen(dir.file("r").c_str(), "rb");
  ASSERT_NE(nullptr, readOnly);
  EXPECT_FALSE(writeZKRheader(ZKRheader{}, readOnly));
  fclose(readOnly);
}

// The byte codecs and the stream functions agree: decoding a record's bytes
// and encoding it again gives the same bytes, and so does the stream round
// trip above, which is built on them.
TEST(ArchiveRecords, EveryByteCodecGivesBackTheBytesItWasGiven) {
  // The input is as long as the longest block, and each case decodes only its first bytes. A case
  // larger than this would make `out.size() - c.size` below wrap around.
  Bytes input = patternBytes(kIdEntrySize150, 11);
  const unsigned char* in = input.data();
  Bytes out(input.size());
  const struct {
    const char* name;
    size_t size;
    std::function<void(unsigned char*)> trip;
  } cases[] = {
      {"ZKRheader", kHeaderSize,
       [&](unsigned char* o) { encodeZKRheader(decodeZKRheader(in), o); }},
      {"ZKRidHeader", kIdHeaderSize,
       [&](unsigned char* o) { encodeZKRidHeader(decodeZKRidHeader(in), o); }},
      {"ZKRsampleHeader", kSampleHeaderSize,
       [&](unsigned char* o) {
         encodeZKRsampleHeader(decodeZKRsampleHeader(in), o);
       }},
      {"FoleyTableEntry", kFoleyEntryHeadSize,
       [&](unsigned char* o) {
         encodeFoleyTableEntry(decodeFoleyTableEntry(in), o);
       }},
      {"transferFunctionTable", kTransferFunctionTableSize,
       [&](unsigned char* o) {
         encodeTransferFunctionTable(decodeTransferFunctionTable(in), o);
       }},
      {"RecordHead", kRecordHeadSize,
       [&](unsigned char* o) { encodeRecordHead(decodeRecordHead(in), o); }},
      {"v150 ZKRidEntry", kIdEntrySize150,
       [&](unsigned char* o) {
         encodeV150IdEntry(decodeIdEntry(in, kLayout150), o);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes past the record's size stay as they were.
    std::fill(out.begin(), out.end(), 0xEE);
    c.trip(out.data());
    EXPECT_EQ(Bytes(input.begin(), input.begin() + c.size),
              Bytes(out.begin(), out.begin() + c.size));
    // An encoder that writes past its block would overwrite some of the 0xEE filler. For the v150
    // entry this tail is empty.
    EXPECT_EQ(Bytes(out.size() - c.size, 0xEE),
              Bytes(out.begin() + c.size, out.end()));
  }
}

// Each version's sound-ID entry: which words it holds, in which order,
// and where the next entry starts.
TEST(ArchiveRecords, EachLayoutDecodesItsOwnIdEntry) {
  // Fourteen words make the 56 bytes of the longest entry, and the same bytes are read under each
  // layout. Version 0x130 takes four words and 0x140 six; fields a layout does not hold must come
  // out as 0.
  Bytes entry = words({0xA1, 200, 36, 0x1E6, 7, 8, 110, 3, 4, 20, 6, 7, 8, 9});
  ZKRidEntry v130 = decodeIdEntry(entry.data(), kLayout130);
  EXPECT_EQ(0xA1u, v130.id.soundId);
  EXPECT_EQ(200u, v130.id.sampleOffset);
  EXPECT_EQ(36u, v130.id.sampleSize);
  EXPECT_EQ(0x1E6u, v130.legacyWord);
  EXPECT_EQ(0u, v130.extraWord1);
  EXPECT_EQ(0u, v130.head.header.formatCode);

  ZKRidEntry v140 = decodeIdEntry(entry.data(), kLayout140);
  EXPECT_EQ(0x1E6u, v140.legacyWord);
  EXPECT_EQ(7u, v140.extraWord1);
  EXPECT_EQ(8u, v140.extraWord2);
  EXPECT_EQ(0u, v140.head.extensionFlag);

  ZKRidEntry v150 = decodeIdEntry(entry.data(), kLayout150);
  // This layout has no legacy word, so the fourth word, 0x1E6, becomes `extraWord1` and the record
  // head starts at the sixth.
  EXPECT_EQ(0u, v150.legacyWord);
  EXPECT_EQ(0x1E6u, v150.extraWord1);
  EXPECT_EQ(7u, v150.extraWord2);
  EXPECT_EQ(8u, v150.head.header.word0);
  EXPECT_EQ(110u, v150.head.header.formatCode);
  EXPECT_EQ(20u, v150.head.header.dataSize);
  EXPECT_EQ(9u, v150.head.extensionFlag);
  uint32_t head[kRecordHeadWords];
  // The head goes back to nine words in file order, with the extension flag last, after the eight
  // header words.
  recordHeadWords(v150.head, head);
  EXPECT_EQ((std::vector<uint32_t>{8, 110, 3, 4, 20, 6, 7, 8, 9}),
            std::vector<uint32_t>(head, head + kRecordHeadWords));
}

TEST(ArchiveRecords, TheVersionWordChoosesTheLayout) {
  const struct {
    uint32_t word;
    // Null marks a version with no layout, which is anything below 0x130. The words 0x130 and
    // 0x150 must match exactly; the others listed, even 0x151 and 0xFFFFFFFF, get the 0x140
    // layout. The test compares addresses, so the function must return the shared objects and not
    // copies.
    const ArchiveLayout* layout;
  } cases[] = {{0x000, nullptr},     {0x12F, nullptr},     {0x130, &kLayout130},
               {0x131, &kLayout140}, {0x140, &kLayout140}, {0x14F, &kLayout140},
               {0x150, &kLayout150}, {0x151, &kLayout140},
               {0xFFFFFFFF, &kLayout140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.layout, layoutForVersion(c.word));
  }
  EXPECT_EQ(16u, kLayout130.idEntrySize);
  EXPECT_EQ(140u, kLayout130.foleyEntrySize);
  EXPECT_EQ(24u, kLayout140.idEntrySize);
  EXPECT_EQ(152u, kLayout140.foleyEntrySize);
  EXPECT_EQ(56u, kLayout150.idEntrySize);
  ZKRheader header = {0x140, 1, 500, 0, 0, 1};
  EXPECT_EQ(500u, idTableStart(header, kLayout140));
  EXPECT_EQ(500u, idTableStart(header, kLayout130));
  // The v150 table directly follows the 24-byte header, so the stored offset of 500 is ignored.
  EXPECT_EQ(24u, idTableStart(header, kLayout150));
}

}  // namespace
