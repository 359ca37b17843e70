// Runs the built program the way a user does and checks everything the user
// can see: standard output to the byte, standard error, the exit status, and
// what the directory holds afterwards.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else

#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

Bytes headerOnly(uint32_t version) {
  Bytes bytes(24, 0);
  putWord(bytes, 0, version);
  return bytes;
}

// --- Runs that end before any conversion ----------------------------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the archive's path
  std::string fileName;           // written with `contents` when not empty
  Bytes contents;
  std::string expectedOut;
  std::string expectedErr = "";  // "@" stands for the archive's path
};

std::vector<RefusalCase> refusalCases() {
  const std::string wrongType =
      std::string("Incorrect file_type dropped onto window\n") + kPressEnter;
  const std::string current = std::string(
      "Reading main ZKR Header...\n"
      "File is already v150! No need to update it!\n") + kPressEnter;
  const std::string tooOld = std::string(
      "Reading main ZKR Header...\n"
      "File version is earlier than v130! Can't be processed!\n") +
      kPressEnter;
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  return {
      {"no argument", {}, "", {},
       "This is a drag n' drop utility! A beta (v130 or v140) ZKR\n"
       " file must be dropped onto window. Press [enter key] to exit."},
      {"upper-case extension", {"@"}, "music.ZKR", beta, wrongType,
       "Warning: @ ends in \".ZKR\"; rename it to end in \".zkr\", in lower "
       "case, and drop it again\n"},
      {"mixed-case extension", {"@"}, "music.Zkr", beta, wrongType,
       "Warning: @ ends in \".Zkr\"; rename it to end in \".zkr\", in lower "
       "case, and drop it again\n"},
      {"longer extension", {"@"}, "music.zkrx", beta, wrongType},
      {"three characters", {"zkr"}, "", {}, wrongType},
      {"one character", {"z"}, "", {}, wrongType},
      {"empty argument", {""}, "", {}, wrongType},
      // The program has no options: an option is a file of the wrong type.
      {"version option", {"--version"}, "", {}, wrongType},
      {"help option", {"--help"}, "", {}, wrongType},
      {"already v150", {"@"}, "music.zkr", headerOnly(0x150), current},
      {"version 0x12F", {"@"}, "music.zkr", headerOnly(0x12F), tooOld},
      {"version 0", {"@"}, "music.zkr", headerOnly(0), tooOld},
  };
}

TEST(ZkrupdateRun, RefusalsPrintTheirTextWaitAndTouchNothing) {
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (!c.fileName.empty()) {
      ASSERT_TRUE(writeFileBytes(dir.file(c.fileName), c.contents));
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
      if (arg == "@") arg = dir.file(c.fileName);
    auto before = dir.names();

    RunOptions options;
    options.workDir = dir.path();
    RunResult run = runZkrupdate(args, options);

    std::string expectedErr = c.expectedErr;
    size_t at = expectedErr.find('@');
    if (at != std::string::npos)
      expectedErr.replace(at, 1, dir.file(c.fileName));
    EXPECT_EQ(consoleText(c.expectedOut), run.out);
    EXPECT_EQ(consoleText(expectedErr), run.err);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(before, dir.names());
    if (!c.fileName.empty()) {
      EXPECT_EQ(c.contents, readFileOrDie(dir.file(c.fileName)));
    }
  }
}

TEST(ZkrupdateRun, WaitsForACharacterBeforeExiting) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x130))));
  struct {
    std::vector<std::string> args;
    const char* prompt;
    int exitStatus;
  } cases[] = {  // in order: the second run converts the archive
      {{}, " file must be dropped onto window. Press [enter key] to exit.", 0},
      {{path}, "Done! ZKR file has been updated", 0},
      {{path}, "File is already v150! No need to update it!\nPress", 0},
      {{dir.file("missing.zkr")}, kPressEnter, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    RunResult run;
    EXPECT_TRUE(waitsAtPrompt(c.args, consoleText(c.prompt), &run));
    EXPECT_EQ(c.exitStatus, run.exitStatus);
  }
  EXPECT_EQ("", zkrinfoCheckProblem(path));
}

TEST(ZkrupdateRun, ClosedStandardInputEndsTheWait) {
  RunOptions options;
  options.input = "";
  RunResult run = runZkrupdate({}, options);
  EXPECT_EQ(0, run.exitStatus);
}

// --- Conversions ------------------------------------------------------------

ArchivePlan withVersion(ArchivePlan plan, uint32_t version) {
  plan.version = version;
  return plan;
}

struct ConversionCase {
  const char* name;
  ArchivePlan plan;
  std::string fileName = "music.zkr";
};

std::vector<ConversionCase> conversionCases() {
  ArchivePlan noFoley = sampleArchivePlan(0x140);
  noFoley.foley.clear();
  ArchivePlan noRecords = sampleArchivePlan(0x130);
  noRecords.records.clear();
  noRecords.ids.clear();
  ArchivePlan noIds = sampleArchivePlan(0x140);
  noIds.ids.clear();
  ArchivePlan emptyExtension = sampleArchivePlan(0x140);
  emptyExtension.records[1].extensionFlag = 1;  // a flag, then length 0
  ArchivePlan emptyAll;
  emptyAll.version = 0x140;
  ArchivePlan dangling = sampleArchivePlan(0x140);
  IdPlan nowhere;
  nowhere.soundId = 0x0BADF00D;
  nowhere.record = -1;
  nowhere.offset = 31;  // inside the header: no record starts there
  nowhere.size = 77;
  nowhere.extraWord1 = 5;
  dangling.ids.push_back(nowhere);
  // The old offset a dangling ID keeps may be where a record starts in the
  // converted archive: there the record's head and the ID's do not match.
  ArchivePlan danglingOnARecord = dangling;
  danglingOnARecord.ids.back().offset =
      24 + 56 * static_cast<uint32_t>(danglingOnARecord.ids.size());
  // Runs long enough for the system's copy, behind heads and length words
  // that go through the buffers.
  ArchivePlan longRecords = sampleArchivePlan(0x140);
  longRecords.records[0].data = patternBytes(300000, 41);  // format code 100
  longRecords.records[2].extension = patternBytes(40000, 42);
  longRecords.records[2].data = patternBytes(40000, 43);   // one run of both
  longRecords.records[3].data = patternBytes(65536, 44);

  return {
      {"v130", sampleArchivePlan(0x130)},
      {"v140", sampleArchivePlan(0x140)},
      {"0x135 takes the v140 paths", withVersion(sampleArchivePlan(0x140), 0x135)},
      {"0x151 takes the v140 paths", withVersion(sampleArchivePlan(0x140), 0x151)},
      {"largest version word", withVersion(sampleArchivePlan(0x140), 0xFFFFFFFF)},
      {"no Foley table", noFoley},
      {"an extension of length 0", emptyExtension},
      {"no records or IDs, Foley only", noRecords},
      {"no IDs", noIds},
      {"nothing but a header", emptyAll},
      {"an ID that names no record", dangling},
      {"an ID that names no record, at a converted record's offset",
       danglingOnARecord},
      {"long records", longRecords},
      {"path that is only the extension", sampleArchivePlan(0x140), ".zkr"},
      {"a name beyond ASCII", sampleArchivePlan(0x130),
       "\xC3\x9C" "berschall-\xE9\x9F\xB3.zkr"},  // Überschall-音.zkr
  };
}

TEST(ZkrupdateRun, ConvertsInPlaceAndKeepsTheSourceAsBackup) {
  for (const ConversionCase& c : conversionCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file(c.fileName);
    Bytes source = buildBetaArchive(c.plan);
    ASSERT_TRUE(writeFileBytes(path, source));
    char label[16];
    snprintf(label, sizeof label, "v%X", c.plan.version);
    EXPECT_EQ("", zkrinfoCheckProblem(path, label));

    RunResult run = runZkrupdate({path});

    EXPECT_EQ(consoleText(conversionTranscript(!c.plan.foley.empty())),
              run.out);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(buildV150Archive(c.plan), readFileOrDie(path));
    EXPECT_EQ("", zkrinfoCheckProblem(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
    EXPECT_EQ((std::set<std::string>{c.fileName, c.fileName + ".bak"}),
              dir.names());
    bool dangling = c.plan.ids.size() > 0 && c.plan.ids.back().record < 0;
    if (dangling)
      EXPECT_NE(std::string::npos, run.err.find("Warning: sound ID 0x0BADF00D"))
          << run.err;
    else
      EXPECT_EQ("", run.err);
  }
}

// Several files dropped at once: the first is handled as if alone, with the
// same standard output, and one line on standard error names the rest, which
// are left untouched.
TEST(ZkrupdateRun, SeveralDroppedFilesHandleTheFirstAndNameTheRest) {
  const ArchivePlan plan = sampleArchivePlan(0x140);
  const std::string current =
      std::string("Reading main ZKR Header...\n"
                  "File is already v150! No need to update it!\n") +
      kPressEnter;
  struct {
    const char* name;
    Bytes first;
    std::string expectedOut;
  } cases[] = {
      {"a beta archive first", buildBetaArchive(plan),
       conversionTranscript(true)},
      {"a current archive first", headerOnly(0x150), current},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Bytes other = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), c.first));
    ASSERT_TRUE(writeFileBytes(dir.file("b.zkr"), other));
    ASSERT_TRUE(writeFileBytes(dir.file("c d.zkr"), other));
    RunResult run = runZkrupdate(
        {dir.file("a.zkr"), dir.file("b.zkr"), dir.file("c d.zkr")});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(consoleText(c.expectedOut), run.out);
    EXPECT_EQ(consoleText("Warning: one archive is converted per run, so "
                          "these were not: " +
                          dir.file("b.zkr") + ", " + dir.file("c d.zkr") +
                          "; drop them one at a time\n"),
              run.err);
    EXPECT_EQ(other, readFileOrDie(dir.file("b.zkr")));
    EXPECT_EQ(other, readFileOrDie(dir.file("c d.zkr")));
  }
}

// A run long enough to show progress on a console prints nothing more than
// the texts when its output goes to pipes or files.
TEST(ZkrupdateRun, ALongRunThroughPipesPrintsTheTextsAlone) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  writeLongArchive(path, 100u << 20);
  RunResult run = runZkrupdate({path});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(consoleText(conversionTranscript(false)), run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ("", zkrinfoCheckProblem(path));
}

TEST(ZkrupdateRun, AHeaderOnlyArchiveBecomesAHeaderOnlyV150Archive) {
  ScratchDir dir;
  std::string path = dir.file("empty.zkr");
  Bytes source = headerOnly(0x140);
  putWord(source, 8, 0x12345678);  // the ID table is never read: no IDs
  ASSERT_TRUE(writeFileBytes(path, source));
  RunResult run = runZkrupdate({path});
  EXPECT_EQ(0, run.exitStatus);
  Bytes expected = headerOnly(0x150);
  putWord(expected, 8, 0x12345678);
  putWord(expected, 16, 24);
  EXPECT_EQ(expected, readFileOrDie(path));
  EXPECT_EQ("", zkrinfoCheckProblem(path));
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes filled(size_t n, uint8_t value) { return Bytes(n, value); }

void expectConversion(const Bytes& source, const Bytes& expected) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("old.zkr"), source));
  RunResult run = runZkrupdate({dir.file("old.zkr")});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(expected, readFileOrDie(dir.file("old.zkr")));
  EXPECT_EQ("", zkrinfoCheckProblem(dir.file("old.zkr")));
}

// Two archives laid out and converted by hand from the layout tables, so the
// check does not rest on the archive builder.
//
// Source: header; two ID entries at 24; record A at the entry's offset
// (format code 100, size word 40, 4 data bytes: 36 bytes); record B
// (code 110, flag 1, extension "xy", data "pqr": 45 bytes); one Foley entry.
TEST(ZkrupdateRun, V130ExampleWorkedByHand) {
  Bytes recordA = words({0xA0, 100, 40, 0xA3, 4, 0xA5, 0xA6, 0xA7}) +
                  textBytes("ABCD");
  Bytes recordB = words({0xB0, 110, 77, 0xB3, 3, 0xB5, 0xB6, 0xB7}) +
                  words({1, 2}) + textBytes("xypqr");
  Bytes foleyHead = filled(32, 0xF0);
  Bytes tables = filled(36, 0xF1) + filled(36, 0xF2) + filled(36, 0xF3);
  // v130 ID entries are 16 bytes: sample area at 24 + 32 = 56, B at 92.
  Bytes source = words({0x130, 2, 24, 1, 0xDEAD, 2}) +
                 words({0x11, 56, 36, 0x1E9}) +
                 words({0x22, 92, 45, 0x2E9}) + recordA + recordB +
                 foleyHead + tables;
  ASSERT_EQ(277u, source.size());

  // v150: IDs at 24 (2 x 56), samples at 136: A grows to 40 bytes (code 110,
  // size word 44, zero flag), B at 176 stays 45; Foley at 221.
  Bytes newA = words({0xA0, 110, 44, 0xA3, 4, 0xA5, 0xA6, 0xA7, 0}) +
               textBytes("ABCD");
  Bytes expected =
      words({0x150, 2, 24, 1, 221, 2}) +
      words({0x11, 136, 40, 0, 0}) +
      words({0xA0, 110, 44, 0xA3, 4, 0xA5, 0xA6, 0xA7, 0}) +
      words({0x22, 176, 45, 0, 0}) +
      words({0xB0, 110, 77, 0xB3, 3, 0xB5, 0xB6, 0xB7, 1}) + newA + recordB +
      foleyHead + filled(36, 0xF1) + words({0}) + filled(36, 0xF2) +
      words({0}) + filled(36, 0xF3) + words({0});
  ASSERT_EQ(373u, expected.size());

  expectConversion(source, expected);
}

// v140: 24-byte ID entries whose extra words survive; Foley entries with
// tail words copied as they are; the ID table after a gap; two IDs naming
// one record; a record of code 100 with no data.
TEST(ZkrupdateRun, V140ExampleWorkedByHand) {
  Bytes recordA = words({0xA0, 100, 32, 0xA3, 0, 0xA5, 0xA6, 0xA7});
  Bytes recordB = words({0xB0, 7, 50, 0xB3, 2, 0xB5, 0xB6, 0xB7}) +
                  words({0}) + textBytes("hi");
  Bytes foley = filled(32, 0xF0) + filled(36, 0xF1) + words({0x71}) +
                filled(36, 0xF2) + words({0x72}) + filled(36, 0xF3) +
                words({0x73});
  // ID table at 28 after 4 gap bytes; 3 entries of 24: samples at 100, B at
  // 132 (A is 32 bytes), Foley at 170.
  Bytes source = words({0x140, 2, 28, 1, 0, 3}) + filled(4, 0xEE) +
                 words({0x11, 100, 32, 0x1E9, 0x1A, 0x1B}) +
                 words({0x22, 132, 38, 0x2E9, 0x2A, 0x2B}) +
                 words({0x33, 132, 38, 0x3E9, 0x3A, 0x3B}) + recordA +
                 recordB + foley;
  ASSERT_EQ(322u, source.size());

  // v150: IDs at 24 (3 x 56), samples at 192: A grows to 36, B at 228 stays
  // 38; Foley at 266.
  Bytes headA = words({0xA0, 110, 36, 0xA3, 0, 0xA5, 0xA6, 0xA7, 0});
  Bytes headB = words({0xB0, 7, 50, 0xB3, 2, 0xB5, 0xB6, 0xB7, 0});
  Bytes expected = words({0x150, 2, 28, 1, 266, 3}) +
                   words({0x11, 192, 36, 0x1A, 0x1B}) + headA +
                   words({0x22, 228, 38, 0x2A, 0x2B}) + headB +
                   words({0x33, 228, 38, 0x3A, 0x3B}) + headB + headA +
                   recordB + foley;
  ASSERT_EQ(418u, expected.size());

  expectConversion(source, expected);
}

// The programs in the release carry no debug sections: a stripped image
// has no symbol table, and a section with a long name (".debug_info") would
// need one for its name.
TEST(ZkrupdateRun, TheReleaseProgramsAreStripped) {
#ifndef _WIN32
  GTEST_SKIP() << "the release build strips the programs where MinGW links them";
#else
#if !ZKR_STRIPPED
  GTEST_SKIP() << "not a release build";
#endif
  for (const char* program : {ZKRUPDATE_NAME, ZKRINFO_NAME}) {
    SCOPED_TRACE(program);
    Bytes image = readFileOrDie(programPath(program));
    ASSERT_GT(image.size(), 0x40u);
    auto word = [&](size_t at) {
      return uint32_t{image.at(at)} | uint32_t{image.at(at + 1)} << 8 |
             uint32_t{image.at(at + 2)} << 16 |
             uint32_t{image.at(at + 3)} << 24;
    };
    size_t pe = word(0x3C);
    ASSERT_EQ(0x00004550u, word(pe));  // "PE\0\0"
    size_t header = pe + 4;
    EXPECT_EQ(0u, word(header + 8)) << "a symbol table";
    EXPECT_EQ(0u, word(header + 12)) << "symbols";
    unsigned sections = image.at(header + 2) | image.at(header + 3) << 8;
    unsigned optional = image.at(header + 16) | image.at(header + 17) << 8;
    size_t table = header + 20 + optional;
    for (unsigned i = 0; i < sections; ++i) {
      std::string name(reinterpret_cast<const char*>(&image.at(table + 40 * i)),
                       8);
      name = name.c_str();
      EXPECT_NE('/', name[0]) << "a section with a long name: " << name;
      EXPECT_NE(0u, name.rfind(".debug", 0)) << name;
    }
  }
#endif
}

}  // namespace
