// Every way a conversion can fail must end with one error line naming the
// file, the exit prompt, status 1, the source byte-identical and the
// directory exactly as it was.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace fs = std::filesystem;

namespace {

Bytes v140() { return buildBetaArchive(sampleArchivePlan(0x140)); }

Bytes patched(std::initializer_list<std::pair<size_t, uint32_t>> words) {
  Bytes bytes = v140();
  for (const auto& w : words) putWord(bytes, w.first, w.second);
  return bytes;
}

Bytes cutAt(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

// One record of 100 data bytes, cut off halfway through them.
Bytes cutInsideData() {
  ArchivePlan plan;
  RecordPlan record;
  record.data = patternBytes(100, 5);
  plan.records = {record};
  plan.ids = {IdPlan{}};
  Bytes bytes = buildBetaArchive(plan);
  bytes.resize(bytes.size() - 50);
  return bytes;
}

uint32_t recordAt(size_t index) {
  return betaRecordOffset(sampleArchivePlan(0x140), index);
}

std::vector<FailureCase> failureCases() {
  auto none = [](const ScratchDir&) {};
  return {
      {"missing source", [] { return Bytes(); }, none,
       "cannot open DIR/music.zkr: " + missingFileReason()},
      {"a directory named like an archive", [] { return Bytes(); },
       [](const ScratchDir& d) { ASSERT_TRUE(fs::create_directory(d.file("music.zkr"))); },
       "cannot open DIR/music.zkr: " + folderReason()},
      {"shorter than its header", [] { return Bytes(10, 0); }, none,
       "DIR/music.zkr ends inside its 24-byte main header: it needs 24 bytes "
       "at offset 0, only 10 remain"},
      {"cut inside a record's data", cutInsideData, none,
       "music.zkr ends inside sample record 0's data: it needs 100 bytes at "
       "offset 84, only 50 remain"},
      {"sample count beyond the file", [] { return patched({{4, 0xFFFFFFFF}}); },
       none,
       "music.zkr ends inside the sample area of 4294967295 records of at "
       "least 32 bytes each: it needs 137438953440 bytes at offset 152, only "
       "554 remain"},
      {"data size beyond the file",
       [] { return patched({{recordAt(2) + 16, 0x7FFFFFF0}}); }, none,
       "music.zkr ends inside sample record 2's data"},
      {"extension length beyond the file",
       [] { return patched({{recordAt(2) + 36, 0xFFFFFFFF}}); }, none,
       "music.zkr ends inside sample record 2's extension"},
      {"Foley count beyond the file", [] { return patched({{12, 1000000}}); },
       none, "music.zkr ends inside the Foley table of 1000000 152-byte entries"},
      {"ID count beyond the file", [] { return patched({{20, 0x40000000}}); },
       none,
       "music.zkr ends inside the sound-ID table of 1073741824 24-byte "
       "entries"},
      {"ID table offset beyond the file", [] { return patched({{8, 5000}, {20, 0}}); },
       none,
       "music.zkr ends 4298 bytes before the first sound-ID entry's sample "
       "offset, which needs 4 bytes"},
      // A download that stopped: the version word is there, the tables are
      // not. Named as cut, never as another kind of file.
      {"the first 100 bytes of a v140 archive", [] { return cutAt(v140(), 100); },
       none,
       "music.zkr ends inside the sound-ID table of 5 24-byte entries: it "
       "needs 120 bytes at offset 32, only 68 remain"},
      {"a v140 archive cut at 30 bytes", [] { return cutAt(v140(), 30); }, none,
       "music.zkr ends 2 bytes before the sound-ID table of 5 24-byte "
       "entries, which needs 120 bytes"},
      {"a v140 archive cut inside its Foley table",
       [] { return cutAt(v140(), v140().size() - 6); }, none,
       "music.zkr ends inside the Foley table of 2 152-byte entries: it needs "
       "304 bytes at offset 402, only 298 remain"},
      {"a v130 archive cut inside its sound-ID table",
       [] { return cutAt(buildBetaArchive(sampleArchivePlan(0x130)), 40); },
       none,
       "music.zkr ends inside the sound-ID table of 5 16-byte entries: it "
       "needs 80 bytes at offset 32, only 8 remain"},
      // Another kind of file, named like an archive.
      {"a 49-byte text file",
       [] { return textBytes("This is a plain text file, not an archive at all\n"); },
       none,
       "music.zkr does not look like a ZKR archive (its version word is "
       "0x73696854): it claims 1818846752 sound-ID entries, which would begin "
       "past its end (it is 49 bytes long)"},
      {"another version word, with more IDs than the file holds",
       [] {
         Bytes bytes = patched({{0, 0x141}, {20, 1000}});
         return bytes;
       },
       none,
       "music.zkr does not look like a ZKR archive (its version word is "
       "0x00000141): it claims 1000 sound-ID entries, but the 674 bytes from "
       "offset 32 to its end hold at most 28"},
      {"a file where the body file goes", v140,
       [](const ScratchDir& d) { makeFile(d, "music.tmp"); },
       "DIR/music.tmp is in the way: it already exists, and this run does not "
       "overwrite it; it may be left over from a run that was stopped: move "
       "or delete it, then drop the archive again"},
      {"a directory where the body file goes", v140,
       [](const ScratchDir& d) { ASSERT_TRUE(fs::create_directory(d.file("music.tmp"))); },
       "DIR/music.tmp is in the way"},
      {"a file where the output goes", v140,
       [](const ScratchDir& d) { makeFile(d, "music.new"); },
       "DIR/music.new is in the way: it already exists"},
  };
}

TEST(ZkrupdateFailure, ReportsTheFileAndLeavesEverythingAsItWas) {
  for (const FailureCase& c : failureCases()) expectCleanFailure(c);
}

// What can be known before the work stops the run there, having read only
// the header: an existing backup, which the final rename would refuse to
// replace, and a name longer than the filesystem allows (a 251-character
// stem gives a 255-character archive name but a 259-character backup).
TEST(ZkrupdateFailure, ProblemsKnownBeforeTheWorkStopTheRunAndCreateNothing) {
  const std::string longStem(251, 's');
  const struct {
    const char* name;
    std::string archive;
    const char* existing;  // someone else's file in the folder, or nullptr
    std::string expectedError;  // the start of the error; DIR/ the folder
  } cases[] = {
      {"a backup already there", "music", "music.zkr.bak",
       "DIR/music.zkr.bak already exists: move it away or delete it, then "
       "drop the archive again\n"},
      {"a 251-character stem", longStem, nullptr,
       "the name of DIR/" + longStem + ".zkr.bak would be longer than the "
       "file system allows (259 " +
           std::string(onWindows() ? "UTF-16 units" : "bytes") +
           ", at most 255): give DIR/" + longStem +
       ".zkr a shorter name, then drop it again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file(c.archive + ".zkr");
    Bytes source = buildBetaArchive(sampleArchivePlan(0x130));
    ASSERT_TRUE(writeFileBytes(path, source));
    if (c.existing) makeFile(dir, c.existing);
    auto before = dir.names();

    RunResult run = runZkrupdate({path});

    std::string expected = c.expectedError;
    for (size_t at; (at = expected.find("DIR/")) != std::string::npos;)
      expected.replace(at, 4, dir.path() + "/");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(consoleText("Error: " + expected), run.err);
    EXPECT_EQ(consoleText(std::string("Reading main ZKR Header...\n") +
                          kPressEnter),
              run.out);
    EXPECT_EQ(source, readFileOrDie(path));
    EXPECT_EQ(before, dir.names());
    if (c.existing) {
      EXPECT_EQ(textBytes("someone else's file"),
                readFileOrDie(dir.file(c.existing)));
    }
  }
}

// Archives whose v150 form would not fit 32-bit offsets, or whose records
// lie where a 32-bit offset cannot name them, are refused before anything of
// that size is written or allocated. Sparse sources keep them cheap.
struct SparseCase {
  const char* name;
  std::initializer_list<uint32_t> words;
  uint64_t length;
  const char* expectedError;
};

// Runs zkrupdate on the sparse archive the case describes, checks that it
// failed with the case's error and left nothing behind, and hands the run
// back.
RunResult expectSparseRefusal(const SparseCase& c) {
  SCOPED_TRACE(c.name);
  ScratchDir dir;
  std::string path = dir.file("huge.zkr");
  RunResult run;
  writeSparseArchive(path, c.words, c.length);
  if (::testing::Test::HasFatalFailure()) return run;

  run = runZkrupdate({path});

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(0u, run.err.find("Error: " + path)) << run.err;
  EXPECT_NE(std::string::npos, run.err.find(c.expectedError)) << run.err;
  EXPECT_EQ((std::set<std::string>{"huge.zkr"}), dir.names());
  return run;
}

TEST(ZkrupdateFailure, ArchivesBeyondThirtyTwoBitOffsetsAreRefusedEarly) {
  // A record whose v150 form ends at 24 + 56 + 36 + dataSize = 2^31.
  const uint32_t dataSize = 2147483532;
  const SparseCase cases[] = {
      {"a record too large",
       {0x140, 1, 24, 0, 0, 1,                // header
        7, 48, 0, 0, 0, 0,                    // one ID entry
        0, 110, 0, 0, dataSize, 0, 0, 0, 0},  // record header
       48 + 36 + uint64_t{dataSize},
       "is too large to convert: its v150 form would be at least 2147483648 "
       "bytes"},
      {"too many sound IDs", {0x130, 0, 24, 0, 0, 38347922},
       24 + 16 * uint64_t{38347922}, "would be at least 2147483656 bytes"},
      {"too many Foley entries", {0x130, 0, 24, 14128182, 0, 0, 0, 32},
       32 + 140 * uint64_t{14128182}, "would be at least 2147483688 bytes"},
      {"more records than a v150 archive can hold",
       {0x140, 100000000, 24, 0, 0, 0, 0, 32}, 32 + 32 * uint64_t{100000000},
       "would be at least 3600000024 bytes"},
      // The sample area starts 16 bytes before 4 GiB: the first record (all
      // zero: a flag word, no data) fits, the second starts past it.
      {"a record past 4 GiB", {0x140, 2, 24, 0, 0, 0, 0, 0xFFFFFFF0},
       uint64_t{0xFFFFFFF0} + 200, "sample record 1 lies past the 4 GiB"},
  };
  for (const SparseCase& c : cases) expectSparseRefusal(c);
}

// Counts that claim billions of records, IDs or Foley entries are held
// against the file's length before anything is allocated or written.
TEST(ZkrupdateFailure, CountsClaimingBillionsFailInLittleMemory) {
  const uint32_t kMany = 0xFFFFFFFF;
  const uint64_t kSparse = uint64_t{1} << 31;  // 2 GiB, almost all a hole
  const SparseCase cases[] = {
      {"records in a small file", {0x140, kMany, 24, 0, 0, 0, 0, 32}, 64,
       "ends inside the sample area of 4294967295 records"},
      {"IDs in a small file", {0x140, 0, 24, 0, 0, kMany}, 64,
       "ends inside the sound-ID table of 4294967295 "},
      {"Foley entries in a small file", {0x130, 0, 24, kMany, 0, 0, 0, 32}, 64,
       "ends inside the Foley table of 4294967295 "},
      {"records in a 2 GiB file", {0x140, kMany, 24, 0, 0, 0, 0, 32}, kSparse,
       "ends inside the sample area of 4294967295 records"},
      {"IDs in a 2 GiB file", {0x130, 0, 24, 0, 0, kMany}, kSparse,
       "ends inside the sound-ID table of 4294967295 "},
      {"IDs that a 2 GiB file could hold", {0x130, 0, 24, 0, 0, 1u << 26},
       kSparse, "is too large to convert"},
      {"everything at once", {0x140, kMany, 24, kMany, 0, kMany}, kSparse,
       "ends inside the sound-ID table of 4294967295 "},
  };
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = expectSparseRefusal(c);
    // The program needs a few MiB; a table sized by any of these counts
    // would need gigabytes. Wine does not always keep an ended process's
    // figures, and reads 0 then.
#ifndef _WIN32
    EXPECT_GT(run.peakMemoryKiB, 0);
#endif
    if (!runsWrapped() && run.peakMemoryKiB > 0) {
      EXPECT_LT(run.peakMemoryKiB, 64 * 1024);
    }
  }
}

// On a console both streams share the window: every line must be out before
// the error that follows it.
TEST(ZkrupdateFailure, ProgressLinesComeOutBeforeTheError) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, cutInsideData()));
  RunOptions options;
  options.mergeOutput = true;
  RunResult run = runZkrupdate({path}, options);
  EXPECT_EQ(consoleText("Reading main ZKR Header...\n"
                        "Updating Sound Samples (HWL files)...\n"
                        "Error: " + path + " ends inside sample record 0's "
                        "data: it needs 100 bytes at offset 84, only 50 "
                        "remain\n" + kPressEnter),
            run.out);
}

// A named pipe whose name ends in ".zkr" has no length to check reads
// against and is refused before anything is read: a FIFO on POSIX, a pipe
// under \\.\pipe on Windows.
TEST(ZkrupdateFailure, ANamedPipeIsNotAnArchive) {
#ifdef _WIN32
  std::string pipeName = "\\\\.\\pipe\\zkrupdate-test-" +
                         std::to_string(GetCurrentProcessId()) + ".zkr";
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                 nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe);

  RunResult run = runZkrupdate({pipeName});
  CloseHandle(pipe);

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("Error: cannot open " + pipeName + ": not a regular file\r\n",
            run.err);
#else
  expectCleanFailure(
      {"a named pipe named like an archive", [] { return Bytes(); },
       [](const ScratchDir& d) {
         ASSERT_EQ(0, mkfifo(d.file("music.zkr").c_str(), 0644));
       },
       "cannot open DIR/music.zkr: not a regular file"});
#endif
}

}  // namespace
