// The listing in-process, through its text form: what it shows of each
// layout, worked out by hand, and where it finds each layout's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
                   "      16  foleyTableOffset  4042322160  0xF0F0F0F0"
                   "  (not used in v130)\n"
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
                   "       8  idTableOffset             24  0x00000018"
                   "  (not used in v150)\n"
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

namespace {

// The rows `sink` wrote after its table's title line.
std::vector<std::string> rowLines(FILE* out) {
  std::string text(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  if (!text.empty()) {
    EXPECT_EQ(1u, fread(&text[0], text.size(), 1, out));
  }
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
       at = end + 1)
    lines.push_back(text.substr(at, end - at + 1));
  // The table's first line and its column titles.
  lines.erase(lines.begin(), lines.begin() + std::min<size_t>(2, lines.size()));
  return lines;
}

// A listing keeps what it converted for the row before: the row number's
// leading digits, and the columns whose numbers repeat. Each row must still
// read as it does when it is listed alone: rows of records alike and not,
// in runs, between IDs that name no record, across every tenth row number
// and the buffer's flushes (5,000 rows of about 120 bytes).
TEST(ListArchive, EveryRowReadsAsItDoesAloneWhereRowsAreAlike) {
  const ArchiveLayout& layout = *layoutForVersion(0x150);
  ZKRheader header = {};
  header.version = 0x150;
  header.idCount = 5000;
  const uint64_t length = 900000000;
  RecordShape shapes[5] = {};
  shapes[0].head.header.formatCode = 110;
  shapes[0].head.header.dataSize = 64;
  shapes[0].hasFlag = true;
  shapes[0].length = 100;
  shapes[1] = shapes[0];
  shapes[1].head.header.dataSize = 65;  // one word differs
  shapes[1].length = 101;
  shapes[2] = shapes[0];
  shapes[2].head.extensionFlag = 1;  // an extension of the same length
  shapes[2].extensionLength = 0;
  shapes[3] = shapes[2];
  shapes[3].extensionLength = 7;
  shapes[4] = shapes[0];
  shapes[4].hasFlag = false;  // as a beta record of format code 100
  shapes[4].head.header.formatCode = 100;
  auto entryFor = [](uint64_t i) {
    ZKRidEntry entry = {};
    entry.id.soundId = static_cast<uint32_t>(0xA0000000u + i);
    entry.id.sampleOffset = static_cast<uint32_t>(1000 + 100 * i);
    entry.id.sampleSize = i % 11 == 0 ? 99 : 100;  // sizes differ too
    return entry;
  };
  // Runs of alike rows of every length from 1 to 6, of each shape in turn,
  // with an ID that names no record now and then.
  auto shapeFor = [&](uint64_t i) -> const RecordShape* {
    if (i % 37 == 5) return nullptr;
    return &shapes[(i / (1 + i % 6)) % 5];
  };

  FILE* all = tmpfile();
  {
    TextListing sink(all);
    sink.idTable(header, layout, length, header.idCount);
    for (uint64_t i = 0; i < header.idCount; ++i)
      sink.row(i, entryFor(i).id, shapeFor(i));
    sink.rowsEnd(true);
  }
  const std::vector<std::string> rows = rowLines(all);
  fclose(all);

  ASSERT_EQ(header.idCount, rows.size());
  for (uint64_t i = 0; i < header.idCount; ++i) {
    FILE* one = tmpfile();
    {
      TextListing sink(one);
      sink.idTable(header, layout, length, header.idCount);
      sink.row(i, entryFor(i).id, shapeFor(i));
      sink.rowsEnd(false);
    }
    const std::vector<std::string> alone = rowLines(one);
    fclose(one);
    ASSERT_EQ(1u, alone.size());
    if (alone[0] != rows[i]) {
      ADD_FAILURE() << "row " << i << ":\n" << rows[i] << "alone:\n"
                    << alone[0];
      break;
    }
  }
}

}  // namespace

namespace {

// The rows of a listing's text, between the column titles and what
// follows the table.
std::vector<std::string> tableRows(const std::string& text) {
  std::vector<std::string> rows;
  size_t at = text.find("soundId");
  at = at == std::string::npos ? at : text.find('\n', at);
  for (size_t end; at != std::string::npos &&
                   (end = text.find('\n', at + 1)) != std::string::npos;
       at = end) {
    std::string line = text.substr(at + 1, end - at);
    if (line == "\n" || line.rfind("  ...", 0) == 0) break;
    rows.push_back(line);
  }
  return rows;
}

// A listing of more than 1,024 rows shows each record from the words its
// walk kept: its start, format code, data size and flag word, the length
// and extension length worked out from where the next record starts. Its
// first rows must read as a listing of 1,024 rows, which reads each record
// from the file: with one format code and flag word throughout, with a
// second pair that comes late, with extensions from late on, with pairs
// that come back, and with hundreds of pairs, in both layouts, the IDs all
// over the records and some naming none.
TEST(ListArchive, RowsFromTheWalksWordsReadAsRowsFromTheFile) {
  const size_t kRecords = 1100;
  struct {
    const char* name;
    uint32_t version;
    RecordPlan (*record)(size_t i);
  } cases[] = {
      {"one kind", 0x140,
       [](size_t i) {
         RecordPlan r;
         r.data = patternBytes(i % 9, static_cast<uint32_t>(i));
         return r;
       }},
      {"a second kind from record 700 on", 0x140,
       [](size_t i) {
         RecordPlan r;
         if (i >= 700 && i % 3 == 0) r.formatCode = 100;
         r.data = patternBytes(i % 5, static_cast<uint32_t>(i));
         return r;
       }},
      {"the first extension at record 900", 0x140,
       [](size_t i) {
         RecordPlan r;
         if (i % 5 == 2) r.formatCode = 100;
         if (i >= 900 && i % 2 == 0) {
           r.extensionFlag = 2;
           r.extension = patternBytes(i % 4, 9);
         }
         r.data = patternBytes(i % 6, 4);
         return r;
       }},
      {"kinds that come back", 0x150,
       [](size_t i) {
         RecordPlan r;
         r.formatCode = 110 + static_cast<uint32_t>(i % 3);
         r.extensionFlag = i % 4 == 1 ? 0x80000001u : 0;
         if (r.extensionFlag) r.extension = patternBytes(i % 6, 7);
         r.data = patternBytes(i % 4, 3);
         return r;
       }},
      {"more kinds than the walk names", 0x140,
       [](size_t i) {
         RecordPlan r;
         r.formatCode = i % 2 ? 100 : static_cast<uint32_t>(200 + i % 301);
         r.extensionFlag = static_cast<uint32_t>(i % 7 == 0 ? 0 : i);
         if (r.extensionFlag) r.extension = patternBytes(i % 3, 1);
         r.data = patternBytes(i % 8, 5);
         return r;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchivePlan plan;
    plan.version = c.version == 0x150 ? 0x140 : c.version;
    for (size_t i = 0; i < kRecords; ++i) plan.records.push_back(c.record(i));
    for (size_t i = 0; i < kRecords; ++i) {
      IdPlan id;
      id.soundId = static_cast<uint32_t>(0xC0000000u + i);
      // The first names the first record; the rest go all over.
      id.record = i == 0 ? 0 : static_cast<int>((i * 7919) % kRecords);
      if (i % 97 == 50) {
        id.record = -1;
        id.offset = 12345;
        id.size = 6;
      }
      plan.ids.push_back(id);
    }
    const Bytes bytes =
        c.version == 0x150 ? buildV150Archive(plan) : buildBetaArchive(plan);
    std::string err;
    const std::vector<std::string> kept = tableRows(listing(bytes, 0, &err));
    EXPECT_EQ("", err);
    const std::vector<std::string> read =
        tableRows(listing(bytes, 1024, &err));
    EXPECT_EQ("", err);
    ASSERT_EQ(kRecords, kept.size());
    ASSERT_EQ(1024u, read.size());
    for (size_t i = 0; i < read.size(); ++i)
      if (kept[i] != read[i]) {
        ADD_FAILURE() << "row " << i << ":\n" << kept[i] << "from the file:\n"
                      << read[i];
        break;
      }
  }
}

// Rows as printf lays them out, against the rows a listing builds: numbers
// that fit their columns, in files whose length makes the columns narrow,
// ordinary and wider than a row of 128 bytes, and numbers wider than their
// columns, which push the rest of their row on.
TEST(ListArchive, RowsAreLaidOutAsPrintfWouldLayThemOut) {
  const ArchiveLayout& layout = *layoutForVersion(0x150);
  ZKRheader header = {};
  header.version = 0x150;
  header.idCount = 3;
  RecordShape plain = {};
  plain.head.header.formatCode = 110;
  plain.head.header.dataSize = 7;
  plain.hasFlag = true;
  plain.length = 43;
  RecordShape extended = plain;
  extended.head.extensionFlag = 0xABCDEF01u;
  extended.extensionLength = 5;
  extended.length = 52;
  RecordShape old = plain;
  old.head.header.formatCode = 100;
  old.hasFlag = false;
  RecordShape huge = extended;
  huge.head.header.dataSize = 4000000000u;
  huge.extensionLength = 3000000000u;
  huge.length = 7000000044u;
  const RecordShape* shapes[] = {&plain, &extended, &old, &huge, nullptr};
  for (uint64_t length : {uint64_t{900}, uint64_t{156000024},
                          uint64_t{1000000000000000}}) {
    SCOPED_TRACE(length);
    const int number = static_cast<int>(std::to_string(length).size());
    const int w = std::max(8, number);  // dataSize, the narrowest title
    FILE* out = tmpfile();
    std::vector<std::string> expected;
    {
      TextListing sink(out);
      sink.idTable(header, layout, length, header.idCount);
      for (size_t i = 0; i < sizeof shapes / sizeof shapes[0]; ++i) {
        ZKRidHeader id = {0x1A2B3C00u + static_cast<uint32_t>(i),
                          static_cast<uint32_t>(24 + 977 * i),
                          static_cast<uint32_t>(43 + i)};
        sink.row(i, id, shapes[i]);
        char text[512];
        int n = snprintf(text, sizeof text, "  %5u  0x%08X  %*u  %*u",
                         static_cast<unsigned>(i),
                         id.soundId, std::max(12, number), id.sampleOffset,
                         std::max(10, number), id.sampleSize);
        const RecordShape* r = shapes[i];
        if (!r) {
          snprintf(text + n, sizeof text - n,
                   "  (no sample record starts here)\n");
        } else {
          n += snprintf(text + n, sizeof text - n, "  %*u  %*u",
                        std::max(10, number), r->head.header.formatCode, w,
                        r->head.header.dataSize);
          n += r->hasFlag ? snprintf(text + n, sizeof text - n, "  0x%08X",
                                     r->head.extensionFlag)
                          : snprintf(text + n, sizeof text - n, "  %-10s",
                                     "-");
          if (r->head.extensionFlag)
            n += snprintf(text + n, sizeof text - n, "  %*u",
                          std::max(9, number), r->extensionLength);
          else
            n += snprintf(text + n, sizeof text - n, "  %*s",
                          std::max(9, number), "-");
          snprintf(text + n, sizeof text - n, "  %*s\n", std::max(6, number),
                   std::to_string(r->length).c_str());
        }
        expected.push_back(text);
      }
      sink.rowsEnd(true);
    }
    EXPECT_EQ(expected, rowLines(out));
    fclose(out);
  }
}

}  // namespace
