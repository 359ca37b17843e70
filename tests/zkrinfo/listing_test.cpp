// zkrinfo's listing run as the built program: rows capped by --limit, one
// error line for what cannot be listed, the header printed before an error
// further on, and output that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

namespace {

// A row is recognised by its text alone: two spaces, then a value printed from 0xA onwards. Moving
// one character past each match keeps the search from finding the same row again.
size_t countRows(const std::string& text) {
  size_t rows = 0;
  for (size_t at = 0; (at = text.find("  0xA", at)) != std::string::npos; ++at)
    ++rows;
  return rows;
}

// Runs one archive of 60 sound IDs under each limit, where the rows shown and the rows reported as
// left out add up to 60. With no option 50 rows appear and 10 are left out; a limit of 0 means no
// cap, and a limit at or above 60 prints no such note.
TEST(ZkrinfoListing, LimitCapsTheRowsAndSaysHowManyWereLeftOut) {
  ArchivePlan plan = sampleArchivePlan(0x140);
  // The sample plan has fewer than 60 IDs, so copies of its first one fill it up; duplicates still
  // count as rows of their own.
  IdPlan id = plan.ids[0];
  while (plan.ids.size() < 60) plan.ids.push_back(id);
  Bytes bytes = buildV150Archive(plan);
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
    // With an option given, args[1] is the limit's value; without one, args holds just the path.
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
  // Listing must leave the archive byte for byte as it was.
  EXPECT_EQ(bytes, readFileOrDie(path));
}

// --- Bad input ------------------------------------------------------------

Bytes sampleV140() { return buildBetaArchive(sampleArchivePlan(0x140)); }

// Takes its bytes by value, so calls can be nested to change several words while the caller's
// archive stays as it was.
Bytes patched(Bytes bytes, size_t offset, uint32_t word) {
  putWord(bytes, offset, word);
  return bytes;
}

// Drops bytes from the end. The drop must not exceed the size, or the unsigned subtraction wraps
// round; to keep the first n bytes, pass the size less n.
Bytes cut(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// One damaged archive and the error it must give. PATH in expectedError stands for the scratch
// file's path, known only once the test runs.
struct BadInputCase {
  const char* name;
  Bytes contents;             // empty: nothing is written
  std::string expectedError;  // the whole line after "Error: "
};

// The expected numbers follow from the 706-byte sample archive: a 120-byte ID table at 32 ends at
// 152, and two 152-byte Foley entries fill 402 to the end. In the locator case the ID count is
// zeroed so that the table itself cannot fail first; the word sought is then at 5000 + 4, which is
// 4298 bytes past 706. A change to the sample plan's layout moves these figures.
std::vector<BadInputCase> badInputCases() {
  // Must come from the same plan as sampleV140, since the cases below patch fields at fixed
  // distances from this record's start.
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
      // Cut before its table begins: the offset is where the file ends.
      {"cut at 30 bytes", cut(sampleV140(), sampleV140().size() - 30),
       "PATH: offset 30: the file ends 2 bytes before the sound-ID table of 5 "
       "24-byte entries, which needs 120 bytes"},
      {"sample count with nothing after the ID table",
       cut(patched(sampleV140(), 4, 3), sampleV140().size() - 152),
       "PATH: offset 4: sampleCount claims 3 sample records, but the file "
       "ends at offset 152, where they would begin"},
      {"locator word past the end",
       patched(patched(sampleV140(), 20, 0), 8, 5000),
       "PATH: offset 706: the file ends 4298 bytes before the word that "
       "locates the sample area (the first sound-ID entry's sampleOffset), "
       "which needs 4 bytes"},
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
    // Replaces the first PATH only, so each expected line holds it once; with none, replace would
    // throw.
    expected.replace(expected.find("PATH"), 4, path);

    // Listing and check must report the same damage in the same words.
    for (const char* mode : {"list", "check"}) {
      SCOPED_TRACE(mode);
      bool check = std::string(mode) == "check";
      // The check words its version refusal for the converter.
      if (check && expected.find("older than v130") != std::string::npos)
        continue;
      RunResult run =
          runZkrinfo(check ? std::vector<std::string>{"--check", path}
                           : std::vector<std::string>{path});
      EXPECT_EQ(1, run.exitStatus);
      EXPECT_EQ(consoleText("Error: " + expected + "\n"), run.err);
      // A check that fails leaves standard output empty, whereas a listing may already have
      // printed its first part.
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
  // Losing the last byte damages only the Foley table, at offset 402, so the header and the ID
  // table before it are still whole.
  ASSERT_TRUE(writeFileBytes(path, cut(sampleV140(), 1)));
  RunResult run = runZkrinfo({path});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(0u, run.out.find(path + ": v140 archive")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("      20  idCount"));
  // The ID table is intact, yet its heading must not appear: the error further on stops the
  // listing before that.
  EXPECT_EQ(std::string::npos, run.out.find("Sound-ID table"));
}

// Every write to /dev/full fails for lack of space, so the program has to notice the failure and
// return 1 instead of reporting success.
TEST(ZkrinfoListing, OutputThatCannotBeWrittenIsAnError) {
  if (onWindows() || !std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "needs a POSIX shell and /dev/full, a device that is "
                    "always full";
  ScratchDir dir;
  std::string path = dir.file("a.zkr");
  ASSERT_TRUE(writeFileBytes(path, sampleV140()));
  // The option carries its own trailing space because it is joined straight to the path in the
  // shell command.
  for (const char* option : {"", "--check "}) {
    SCOPED_TRACE(option);
    // Only standard output is redirected, so the error line still reaches run.err, and the shell
    // passes on the exit status of its one command.
    RunResult run =
        runProgram("/bin/sh", {"-c", zkrinfoPath() + " " + option + path +
                                         " >/dev/full"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(
        "Error: cannot write to standard output: No space left on "
        "device\n",
        run.err);
  }
}

}  // namespace
