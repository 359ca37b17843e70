// The listing in-process, through its text form: what it shows of each
// layout, worked out by hand, and where it finds each layout's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive_builder.h"
#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/listing_sinks.h"
#include "test_support.h"

namespace {

// Two records (the first of format code 100 in a beta archive, the second
// with a 3-byte extension), three IDs of which the last names no record,
// and one Foley entry.
ArchivePlan smallPlan(uint32_t version) {
  ArchivePlan plan;
  plan.version = version;
  RecordPlan old;
  old.formatCode = 100;
  old.sizeWord = 40;
  old.data = textBytes("ABCD");
  RecordPlan extended;
  extended.formatCode = 7;
  extended.sizeWord = 9;
  extended.extensionFlag = 1;
  extended.extension = textBytes("xyz");
  extended.data = textBytes("pq");
  plan.records = {old, extended};
  IdPlan first, second, nowhere;
  first.soundId = 0x11;
  first.record = 0;
  second.soundId = 0x22;
  second.record = 1;
  nowhere.soundId = 0x33;
  nowhere.record = -1;
  nowhere.offset = 7;
  nowhere.size = 9;
  plan.ids = {first, second, nowhere};
  FoleyPlan foley;
  foley.head = patternBytes(32, 1);
  for (int t = 0; t < 3; ++t) foley.tables[t] = patternBytes(36, 2 + t);
  plan.foley = {foley};
  return plan;
}

// Lists `bytes` written to a scratch file in-process; the path printed is
// replaced by PATH.
std::string listing(const Bytes& bytes, uint64_t limit, std::string* err) {
  ScratchDir dir;
  std::string path = dir.file("a.zkr");
  EXPECT_TRUE(writeFileBytes(path, bytes));
  FILE* out = tmpfile();
  Status status;
  {
    TextListing sink(out);
    status = listArchive(path, limit, sink);
  }
  *err = status.ok() ? "" : problemText(path, status);
  std::string text(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  if (!text.empty()) {
    EXPECT_EQ(1u, fread(&text[0], text.size(), 1, out));
  }
  fclose(out);
  for (size_t at; (at = text.find(path)) != std::string::npos;)
    text.replace(at, path.size(), "PATH");
  for (size_t at; (at = err->find(path)) != std::string::npos;)
    err->replace(at, path.size(), "PATH");
  return text;
}

// Both layouts of the small archive, worked out by hand from the layout
// rules: v130 entries of 16 bytes put the records at 72 (36 and 45 bytes)
// and the 140-byte Foley entry at 153; v150 entries of 56 bytes put them at
// 192 (the first grown to 40) and the 152-byte entry at 277.
TEST(ListArchive, ShowsHeaderRowsAndSummariesOfEachLayout) {
  const char kTitles[] =
      "  index  soundId     sampleOffset  sampleSize  formatCode  dataSize"
      "  extFlag     extLength  length\n";
  struct {
    uint32_t version;
    std::string expected;
  } cases[] = {
      {0x130,
       std::string("PATH: v130 archive (version word 0x00000130), 293 bytes\n"
                   "\n"
                   "Main header\n"
                   "  offset  word                   value  hex\n"
                   "       0  version                  304  0x00000130\n"
                   "       4  sampleCount                2  0x00000002\n"
                   "       8  idTableOffset             24  0x00000018\n"
                   "      12  foleyCount                 1  0x00000001\n"
                   "      16  foleyTableOffset  4042322160  0xF0F0F0F0\n"
                   "      20  idCount                    3  0x00000003\n"
                   "\n"
                   "Sound-ID table: 3 entries of 16 bytes at offset 24\n") +
           kTitles +
           "      0  0x00000011            72          36         100"
           "         4  -                   -      36\n"
           "      1  0x00000022           108          45           7"
           "         2  0x00000001          3      45\n"
           "      2  0x00000033             7           9"
           "  (no sample record starts here)\n"
           "\n"
           "Sample area: 2 records, 81 bytes at offset 72; 1 of format code "
           "100\n"
           "Foley table: 1 entry of 140 bytes, 140 bytes at offset 153\n"},
      {0x150,
       std::string("PATH: v150 archive (version word 0x00000150), 429 bytes\n"
                   "\n"
                   "Main header\n"
                   "  offset  word                   value  hex\n"
                   "       0  version                  336  0x00000150\n"
                   "       4  sampleCount                2  0x00000002\n"
                   "       8  idTableOffset             24  0x00000018\n"
                   "      12  foleyCount                 1  0x00000001\n"
                   "      16  foleyTableOffset         277  0x00000115\n"
                   "      20  idCount                    3  0x00000003\n"
                   "\n"
                   "Sound-ID table: 3 entries of 56 bytes at offset 24\n") +
           kTitles +
           "      0  0x00000011           192          40         110"
           "         4  0x00000000          -      40\n"
           "      1  0x00000022           232          45           7"
           "         2  0x00000001          3      45\n"
           "      2  0x00000033             7           9"
           "  (no sample record starts here)\n"
           "\n"
           "Sample area: 2 records, 85 bytes at offset 192; 0 of format code "
           "100\n"
           "Foley table: 1 entry of 152 bytes, 152 bytes at offset 277\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ArchivePlan plan = smallPlan(c.version);
    Bytes bytes =
        c.version == 0x150 ? buildV150Archive(plan) : buildBetaArchive(plan);
    std::string err;
    EXPECT_EQ(c.expected, listing(bytes, 0, &err));
    EXPECT_EQ("", err);
  }
}

// The sound-ID table and the sample area are found where each layout puts
// them, whatever the header's idTableOffset says in v150, and any version
// word above v130 but v150 reads as v140, as the converter treats it.
TEST(ListArchive, FindsEveryLayoutsTables) {
  ArchivePlan padded = sampleArchivePlan(0x140);  // IDs at 32, not 24
  struct {
    uint32_t version;
    bool v150;
    const char* versionLine;
    const char* idLine;
    const char* sampleLine;
    const char* foleyLine;
  } cases[] = {
      {0x130, false, "v130 archive (version word 0x00000130), ",
       "5 entries of 16 bytes at offset 32",
       "4 records, 250 bytes at offset 112; 2 of format code 100",
       "2 entries of 140 bytes, 280 bytes at offset 362"},
      {0x140, false, "v140 archive (version word 0x00000140), ",
       "5 entries of 24 bytes at offset 32",
       "4 records, 250 bytes at offset 152; 2 of format code 100",
       "2 entries of 152 bytes, 304 bytes at offset 402"},
      {0x151, false, "v151 archive (version word 0x00000151, read as v140), ",
       "5 entries of 24 bytes at offset 32",
       "4 records, 250 bytes at offset 152; 2 of format code 100",
       "2 entries of 152 bytes, 304 bytes at offset 402"},
      {0x140, true, "v150 archive (version word 0x00000150), 866 bytes",
       "5 entries of 56 bytes at offset 24",
       "4 records, 258 bytes at offset 304; 0 of format code 100",
       "2 entries of 152 bytes, 304 bytes at offset 562"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versionLine);
    padded.version = c.version;
    Bytes bytes = c.v150 ? buildV150Archive(padded) : buildBetaArchive(padded);
    std::string err;
    std::string text = listing(bytes, 0, &err);
    EXPECT_EQ("", err);
    EXPECT_NE(std::string::npos, text.find(c.versionLine)) << text;
    EXPECT_NE(std::string::npos,
              text.find(std::string("Sound-ID table: ") + c.idLine))
        << text;
    EXPECT_NE(std::string::npos,
              text.find(std::string("Sample area: ") + c.sampleLine))
        << text;
    EXPECT_NE(std::string::npos,
              text.find(std::string("Foley table: ") + c.foleyLine))
        << text;
    EXPECT_EQ(std::string::npos, text.find("no sample record")) << text;
  }
}

}  // namespace
