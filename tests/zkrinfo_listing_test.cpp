// zkrinfo's listing, called in-process and run as the built program, and
// its command line: what a user sees for good archives, bad ones and wrong
// usage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/listing_sinks.h"
#include "test_support.h"

namespace {

// Builds small archives in memory, writes them to a scratch folder and compares what zkrinfo
// reports with text worked out beforehand. The layout tests go through listing(), which calls
// listArchive with a TextListing on a temporary file; the others start the built program and look
// at its exit status, standard output and standard error. Apart from a missing file and a run of
// zero bytes, the damaged inputs are one good v140 archive with words overwritten by patched() or
// its end dropped by cut(). Status 0 means success, 1 an archive or output that failed, and 2
// wrong usage. kUsage is compared whole, so it has to change together with the program's text.
const char kUsage[] =
    "usage: zkrinfo [--json] [--limit N] PATH...  |  "
    "zkrinfo --check [--json] PATH...\n";

// Two records (the first of format code 100 in a beta archive, the second
// with a 3-byte extension), three IDs of which the last names no record,
// and one Foley entry.
ArchivePlan smallPlan(uint32_t version) {
  ArchivePlan plan;
  plan.version = version;
  RecordPlan old;
  // In the v150 layout this record is listed with format code 110 and an extFlag of 0, so its
  // length goes from 36 to 40; in v130 it has neither flag nor extension length, and the listing
  // shows "-" for both.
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
  // With record -1 the offset and size set below are what the listing shows, 7 and 9. Offset 7
  // lies inside the 24-byte header, so no record can start there and the row gets the "no sample
  // record" note.
  nowhere.record = -1;
  nowhere.offset = 7;
  nowhere.size = 9;
  plan.ids = {first, second, nowhere};
  FoleyPlan foley;
  // The head and three tables add up to 32 + 3 * 36 = 140 bytes, the whole of a v130 entry; the
  // same plan takes 152 bytes in v150.
  foley.head = patternBytes(32, 1);
  for (int t = 0; t < 3; ++t) foley.tables[t] = patternBytes(36, 2 + t);
  plan.foley = {foley};
  return plan;
}

// Lists `bytes` written to a scratch file in-process; the path printed is
// replaced by PATH.
std::string listing(const Bytes& bytes, uint64_t limit, std::string* err) {
  // The path is local to this call and differs between runs, which is why it has to be masked in
  // both the text and the error before they can be compared with fixed strings.
  ScratchDir dir;
  std::string path = dir.file("a.zkr");
  EXPECT_TRUE(writeFileBytes(path, bytes));
  FILE* out = tmpfile();
  Status status;
  {
    // The sink lives in its own block so that it is destroyed before the file is measured;
    // anything it did with `out` later than that would be missed by the ftell below.
    TextListing sink(out);
    status = listArchive(path, limit, sink);
  }
  *err = status.ok() ? "" : problemText(path, status);
  // After the writes the file position is at the end, so it doubles as the length of the text. It
  // must be taken before rewind sets it back to 0.
  std::string text(static_cast<size_t>(ftell(out)), '\0');
  rewind(out);
  // The whole text is read as one item, so success is a count of 1. An empty text is skipped
  // because fread returns 0 for items of size 0.
  if (!text.empty()) {
    EXPECT_EQ(1u, fread(&text[0], text.size(), 1, out));
  }
  fclose(out);
  // Each pass searches from the start again and ends when no path is left. That works because
  // "PATH" does not itself contain the scratch path; a replacement that did would loop forever.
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
TEST(ZkrinfoListing, ShowsHeaderRowsAndSummariesOfEachLayout) {
  const char kTitles[] =
      "  index  soundId     sampleOffset  sampleSize  formatCode  dataSize"
      "  extFlag     extLength  length\n";
  // The length column follows from the plan: 32 + 4 data bytes = 36, and 32 + 8 for the
  // extension's flag and length + 3 + 2 = 45. The v130 header prints 0xF0F0F0F0 as
  // foleyTableOffset while the Foley summary says 153, which is 72 + 81, the end of the sample
  // area, so the summary must not take its offset from that word.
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
TEST(ZkrinfoListing, FindsEveryLayoutsTables) {
  ArchivePlan padded = sampleArchivePlan(0x140);  // IDs at 32, not 24
  // The offsets chain from table to table. For v130, 32 + 5 * 16 = 112 and 112 + 250 = 362; for
  // v140, 32 + 5 * 24 = 152 and 152 + 250 = 402; for v150, 24 + 5 * 56 = 304, 304 + 258 = 562, and
  // 304 Foley bytes more make the 866 of the version line. The 8 extra sample bytes in v150 are 4
  // for each of the two records of format code 100.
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
    // The one plan is reused, with only its version changed per case. The last case keeps 0x140
    // here, and buildV150Archive is what yields the 0x00000150 word that is expected.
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
    // Every ID in this plan names a record, so the note would appear only if record starts were
    // worked out wrongly for one of the layouts.
    EXPECT_EQ(std::string::npos, text.find("no sample record")) << text;
  }
}

// Counts the rows by their soundId column, so it works only for archives whose sound IDs all print
// with A as the first hex digit, as those of the sample plan do. Each search resumes one character
// past the last match.
size_t countRows(const std::string& text) {
  size_t rows = 0;
  for (size_t at = 0; (at = text.find("  0xA", at)) != std::string::npos; ++at)
    ++rows;
  return rows;
}

TEST(ZkrinfoListing, LimitCapsTheRowsAndSaysHowManyWereLeftOut) {
  ArchivePlan plan = sampleArchivePlan(0x140);
  // The plan's five IDs are filled up to 60 with copies of the first. Repeated IDs still get a row
  // each, which puts the table 10 rows above the default limit of 50.
  IdPlan id = plan.ids[0];
  while (plan.ids.size() < 60) plan.ids.push_back(id);
  Bytes bytes = buildV150Archive(plan);
  // The limits sit on both sides of the row count: 59 leaves one row out, 60 leaves none and must
  // not print the "more not shown" line. 0 means no limit, and a number too large for 32 bits is
  // accepted as well.
  struct {
    std::vector<std::string> options;
    size_t rows;
    const char* leftOut;  // nullptr when every row is shown
  } cases[] = {
      {{}, 50, "  ... 10 more not shown (--limit 0 shows all)\n"},
      {{"--limit", "0"}, 60, nullptr},
      {{"--limit", "1"}, 1, "  ... 59 more not shown (--limit 0 shows all)\n"},
      {{"--limit", "59"}, 59, "  ... 1 more not shown"},
      {{"--limit", "60"}, 60, nullptr},
      {{"--limit", "1000000000000"}, 60, nullptr},
  };
  ScratchDir dir;
  std::string path = dir.file("many.zkr");
  ASSERT_TRUE(writeFileBytes(path, bytes));
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(path);
    SCOPED_TRACE(args.size() > 1 ? args[1] : "default");
    RunResult run = runZkrinfo(args);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(c.rows, countRows(run.out));
    size_t more = run.out.find("more not shown");
    if (c.leftOut) {
      EXPECT_NE(std::string::npos, run.out.find(consoleText(c.leftOut)))
          << run.out;
    } else {
      EXPECT_EQ(std::string::npos, more) << run.out;
    }
    // The summaries follow the rows either way.
    EXPECT_NE(std::string::npos,
              run.out.find(consoleText("\nSample area: 4 records")));
  }
  EXPECT_EQ(bytes, readFileOrDie(path));
}

// --- Bad input ------------------------------------------------------------

Bytes sampleV140() { return buildBetaArchive(sampleArchivePlan(0x140)); }

// Takes its bytes by value, so calls can be nested to change several words and the archive passed
// in stays as it was.
Bytes patched(Bytes bytes, size_t offset, uint32_t word) {
  putWord(bytes, offset, word);
  return bytes;
}

// `drop` must not exceed the size, since the unsigned subtraction would wrap round to a huge
// length.
Bytes cut(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

struct BadInputCase {
  const char* name;
  Bytes contents;             // empty: nothing is written
  std::string expectedError;  // the whole line after "Error: "
};

std::vector<BadInputCase> badInputCases() {
  // The sample archive is 706 bytes long, and each "only N remain" is 706 less the offset named:
  // 706 - 32 = 674 for the ID table. Record 2 starts at 303; its dataSize word is at +16 and its
  // extension length at +36, so the extension starts at 343 and, being 7 bytes long, puts the data
  // at 350. The locator case also sets idCount to 0, so that the empty ID table passes and the
  // error comes from the word at 5000 + 4. At 32 bytes for the smallest record, 554 bytes hold at
  // most 17.
  uint32_t record2 = betaRecordOffset(sampleArchivePlan(0x140), 2);
  return {
      {"missing file", {}, "cannot open PATH: " + missingFileReason()},
      {"shorter than its header", Bytes(23, 0),
       "PATH: offset 0: the file ends inside the 24-byte main header, which "
       "needs 24 bytes; only 23 remain"},
      {"older than v130", patched(sampleV140(), 0, 0x12F),
       "PATH: offset 0: version word 0x0000012F is older than v130; zkrinfo "
       "reads v130, v140 and v150 archives"},
      {"ID table past the end", patched(sampleV140(), 20, 1000),
       "PATH: offset 32: the file ends inside the sound-ID table of 1000 "
       "24-byte entries, which needs "
       "24000 bytes; only 674 remain"},
      {"locator word past the end",
       patched(patched(sampleV140(), 20, 0), 8, 5000),
       "PATH: offset 5004: the file ends inside the word that locates the "
       "sample area (the first sound-ID entry's sampleOffset), which needs 4 "
       "bytes; "
       "only 0 remain"},
      {"sample count past what the file holds",
       patched(sampleV140(), 4, 0xFFFFFFFF),
       "PATH: offset 4: sampleCount claims 4294967295 sample records, but "
       "the 554 bytes from offset 152 to the end hold at most 17"},
      {"data size past the end", patched(sampleV140(), record2 + 16, 1000),
       "PATH: offset 350: the file ends inside sample record 2's data, which "
       "needs 1000 bytes; only 356 remain"},
      {"extension past the end",
       patched(sampleV140(), record2 + 36, 0x7FFFFFFF),
       "PATH: offset 343: the file ends inside sample record 2's extension, "
       "which needs 2147483647 bytes; only 363 remain"},
      {"Foley table cut short", cut(sampleV140(), 1),
       "PATH: offset 402: the file ends inside the Foley table of 2 152-byte "
       "entries, which needs "
       "304 bytes; only 303 remain"},
  };
}

// A listing that cannot be finished ends with one error line naming the
// file and the offset, exit status 1, and the file as it was.
TEST(ZkrinfoListing, BadInputGetsOneErrorLineAndStatusOne) {
  for (const BadInputCase& c : badInputCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("bad.zkr");
    if (!c.contents.empty()) {
      ASSERT_TRUE(writeFileBytes(path, c.contents));
    }
    std::string expected = c.expectedError;
    // Only the first "PATH" is replaced, so each expected error must contain it exactly once;
    // without it, replace would throw for a position of npos.
    expected.replace(expected.find("PATH"), 4, path);

    for (const char* mode : {"list", "check"}) {
      SCOPED_TRACE(mode);
      // Both modes run on the same file and must give the same error line, so a change to the
      // wording of one has to reach the other.
      bool check = std::string(mode) == "check";
      // The check words its version refusal for the converter.
      if (check && expected.find("older than v130") != std::string::npos)
        continue;
      RunResult run =
          runZkrinfo(check ? std::vector<std::string>{"--check", path}
                           : std::vector<std::string>{path});
      EXPECT_EQ(1, run.exitStatus);
      EXPECT_EQ(consoleText("Error: " + expected + "\n"), run.err);
      // Standard output is checked for the check alone, because a listing may already have printed
      // its header when it meets the error.
      if (check) {
        EXPECT_EQ("", run.out);
      }
    }
    if (!c.contents.empty()) {
      EXPECT_EQ(c.contents, readFileOrDie(path));
    }
  }
}

// The listing prints what it could read before the error.
TEST(ZkrinfoListing, PrintsTheHeaderBeforeAnErrorFurtherOn) {
  ScratchDir dir;
  std::string path = dir.file("bad.zkr");
  ASSERT_TRUE(writeFileBytes(path, cut(sampleV140(), 1)));
  RunResult run = runZkrinfo({path});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(0u, run.out.find(path + ": v140 archive")) << run.out;
  // idCount is the last row of the header table, so finding it shows that the header came out
  // whole. Only the Foley table is cut here, yet the sound-ID section is missing too: the table
  // sizes are checked before any section after the header is printed.
  EXPECT_NE(std::string::npos, run.out.find("      20  idCount"));
  EXPECT_EQ(std::string::npos, run.out.find("Sound-ID table"));
}

#ifndef _WIN32
TEST(ZkrinfoListing, OutputThatCannotBeWrittenIsAnError) {
  // Writes to /dev/full fail with "No space left on device". Small output can sit in a buffer
  // until it is flushed, so the program has to notice a failure that shows up only at the end.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  std::string path = dir.file("a.zkr");
  ASSERT_TRUE(writeFileBytes(path, sampleV140()));
  // A shell runs the command because the redirection is its job. The option carries its own
  // trailing space, so the empty one leaves a plain listing.
  for (const char* option : {"", "--check "}) {
    SCOPED_TRACE(option);
    RunResult run =
        runProgram("/bin/sh", {"-c", std::string(ZKRINFO_PATH) + " " + option +
                                         path + " >/dev/full"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(
        "Error: cannot write to standard output: No space left on "
        "device\n",
        run.err);
  }
}
#endif

// --- The command line -------------------------------------------------------

TEST(ZkrinfoCommand, WrongUsageGetsTheUsageLineAndStatusTwo) {
  // No archive is written for these cases, so the problem has to be found from the arguments
  // alone. In {"--limit", "5"} the 5 is taken as the option's value, which leaves no archive,
  // while an empty argument counts as an archive name and gets its own message.
  struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "no archive given"},
      {{"--check"}, "no archive given"},
      {{"--limit", "5"}, "no archive given"},
      {{"--limit"}, "--limit needs a number"},
      {{"--limit", "-1", "a.zkr"},
       "--limit needs a whole number of rows, not \"-1\""},
      {{"a.zkr", "--limit", "ten"},
       "--limit needs a whole number of rows, not \"ten\""},
      {{"--limit", "", "a.zkr"},
       "--limit needs a whole number of rows, not \"\""},
      {{"--check", "--limit", "5", "a.zkr"},
       "--limit caps the listing's rows; --check lists none"},
      {{"--verbose", "a.zkr"}, "unknown option --verbose"},
      {{""}, "the archive's name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    RunResult run = runZkrinfo(c.args);
    EXPECT_EQ(2, run.exitStatus);
    EXPECT_EQ(consoleText(std::string("Error: ") + c.problem + "\n" + kUsage),
              run.err);
    EXPECT_EQ("", run.out);
  }
}

TEST(ZkrinfoCommand, OptionsMayComeAfterTheArchiveAndHelpPrintsUsage) {
  ScratchDir dir;
  std::string path = dir.file("any name.bak");  // no extension is required
  ASSERT_TRUE(writeFileBytes(path, sampleV140()));
  // The sample archive has five sound IDs, so a limit of 2 leaves out 3.
  RunResult limited = runZkrinfo({path, "--limit", "2"});
  EXPECT_EQ(0, limited.exitStatus);
  EXPECT_NE(std::string::npos, limited.out.find("... 3 more not shown"));
  RunResult checked = runZkrinfo({path, "--check"});
  EXPECT_EQ(0, checked.exitStatus);
  EXPECT_EQ(0u, checked.out.find("OK: " + path)) << checked.out;

  // "/?" is how Windows programs are asked; it wins over an archive too.
  for (const char* ask : {"--help", "-h", "/?"}) {
    // The first list is spelled with its type because the loop takes its element type from it;
    // bare braces such as {path, ask} give the compiler nothing to deduce from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{ask}, {path, ask}}) {
      SCOPED_TRACE(args.back() + " after " + std::to_string(args.size() - 1) +
                   " other arguments");
      RunResult help = runZkrinfo(args);
      EXPECT_EQ(0, help.exitStatus);
      EXPECT_EQ(consoleText(kUsage), help.out);
      EXPECT_EQ("", help.err);
    }
  }
}

// The version comes from the project's, so that a release names itself.
TEST(ZkrinfoCommand, VersionPrintsTheProjectVersion) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, sampleV140()));
  // The archive exists and is valid, so a run that went on to list or check it would add to the
  // output and fail the exact comparison below. --version therefore wins over a path and over
  // --check, wherever it stands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {path, "--version"},
        {"--check", "--version", path}}) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    RunResult version = runZkrinfo(args);
    EXPECT_EQ(0, version.exitStatus);
    // ZKR_VERSION has to be a macro that expands to a string literal, since it is joined to its
    // neighbours by literal concatenation.
    EXPECT_EQ(consoleText("zkrinfo " ZKR_VERSION "\n"), version.out);
    EXPECT_EQ("", version.err);
  }
}

}  // namespace
