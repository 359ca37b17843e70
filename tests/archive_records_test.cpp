/*
 * Checks the stream readers and writers of the archive's fixed-size blocks. A table of
 * read-then-write pairs is run over full input, where the bytes must come out unchanged, and over
 * input one byte short, where nothing may be written. The remaining tests compare decoded fields
 * with hand-encoded words and with a built archive, and make writes fail on a read-only stream.
 */
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "archive/zkr_records.h"
#include "archive_builder.h"
#include "test_support.h"

namespace {

// Reads one block from `in` and writes it to `out`: a record's round trip.
using RoundTrip = std::function<bool(FILE* in, FILE* out)>;

// `Read` must succeed before `Write` is called, so a failed read leaves the output stream
// untouched. The truncation test depends on this.
template <typename Record, bool (*Read)(Record&, FILE*),
          bool (*Write)(const Record&, FILE*)>
RoundTrip roundTrip() {
  return [](FILE* in, FILE* out) {
    Record record;
    return Read(record, in) && Write(record, out);
  };
}

struct RecordCase {
  const char* name;
  size_t size;
  RoundTrip trip;
};

// The sizes are whole words: 24 bytes are the six words of `ZKRheader`, 32 the eight of
// `ZKRsampleHeader`.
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
    // A reader that took too much would leave the next block in a file starting at the wrong
    // place, so the position is checked as well as the bytes.
    EXPECT_EQ(static_cast<long>(c.size), ftell(in));
    EXPECT_EQ(Bytes(input.begin(), input.begin() + c.size), contentsOf(out));
    fclose(in);
    fclose(out);
  }
}

TEST(ArchiveRecords, ABlockCutShortIsReportedNotInvented) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    FILE* in = streamWith(patternBytes(c.size - 1, 7));
    FILE* out = tmpfile();
    EXPECT_FALSE(c.trip(in, out));
    EXPECT_TRUE(contentsOf(out).empty());
    fclose(in);
    fclose(out);
  }
}

TEST(ArchiveRecords, WordsAreLittleEndianInFileOrder) {
  Bytes bytes = words({0x00000140u, 0x04030201u, 0x00000018u, 0xFFFFFFFEu,
                       0x80000000u, 0x0000002Au});
  // The low byte of 0x04030201 must come first, which proves the test's own input before the
  // reader is judged by it.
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
  // Reading from the record's offset to the archive's end leaves data after the header, which the
  // reader must not need.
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
  ASSERT_TRUE(writeFileBytes(dir.file("r"), Bytes()));
  FILE* readOnly = fopen(dir.file("r").c_str(), "rb");
  ASSERT_NE(nullptr, readOnly);
  EXPECT_FALSE(writeZKRheader(ZKRheader{}, readOnly));
  // A single word must report the failure just as a whole header does.
  EXPECT_FALSE(writeWord(1, readOnly));
  fclose(readOnly);
}

}  // namespace
