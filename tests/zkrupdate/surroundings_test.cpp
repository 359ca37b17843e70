// The run in the surroundings users' machines give it: standard streams
// that were never opened, a reader that goes away, other programs reading
// the archive meanwhile, and little memory.
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

// Started with any of its standard streams closed, the run converts exactly
// and its texts go where the open streams go, never into a file of the run.
TEST(ZkrupdateSurroundings, ClosedStandardStreamsChangeNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "closed descriptors are POSIX's; Windows' missing handles are the next case";
#else
  for (int closed = 1; closed <= 7; ++closed) {
    // A checker such as valgrind will not start without its standard error.
    if (runsWrapped() && (closed & 4)) continue;
    std::string context = "closed:";
    for (int fd = 0; fd <= 2; ++fd)
      if (closed & (1 << fd)) context += " " + std::to_string(fd);
    Converted archive;
    RunOptions options;
    options.closedStreams = closed;

    RunResult run = runZkrupdate({archive.path}, options);

    EXPECT_EQ(0, run.exitStatus) << context << "\n" << run.err;
    archive.expectConverted(context);
    if (!(closed & 2)) {
      // Without standard input the prompt sees the end of input at once.
      EXPECT_EQ(conversionTranscript(true) + (closed & 1 ? "\n" : ""),
                run.out)
          << context;
    }
    if (!(closed & 4)) {
      EXPECT_EQ("", run.err) << context;
    }
  }
#endif
}

// Started by a launcher that gives it no standard output or error, the run
// converts exactly: none of its files takes a missing stream's place. (Wine
// gives a process started without standard input its hidden console's
// input, where the final wait for Enter would go on for good; the tests on
// Linux cover a missing standard input.)
TEST(ZkrupdateSurroundings, MissingStandardStreamsChangeNothing) {
#ifndef _WIN32
  GTEST_SKIP() << "missing standard handles are Windows'; POSIX's closed descriptors are the case above";
#else
  for (int closed : {2, 4, 6}) {
    SCOPED_TRACE(closed);
    ScratchDir dir;
    std::string path = dir.file("music.zkr");
    ArchivePlan plan = sampleArchivePlan(0x140);
    Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, source));
    RunOptions options;
    options.closedStreams = closed;

    RunResult run = runZkrupdate({path}, options);

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
    EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
              dir.names());
    if (!(closed & 2)) {
      EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
    }
    if (!(closed & 4)) {
      EXPECT_EQ("", run.err);
    }
  }
#endif
}

// A pipe whose reader has gone (zkrupdate music.zkr | head -n1) neither
// kills the run nor fails it: the archive is converted.
TEST(ZkrupdateSurroundings, AReaderThatWentAwayDoesNotStopTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "a broken pipe's signal is POSIX's";
#else
  Converted archive;
  RunOptions options;
  options.outputReaderGone = true;
  RunResult run = runZkrupdate({archive.path}, options);
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  archive.expectConverted("reader gone");
#endif
}

#ifdef _WIN32
const char kBodyStage[] = "Updating Sound Samples (HWL files)...";

// A run held in its body pass, for the programs that try the archive
// meanwhile: the work has begun, and nothing has been swapped yet.
void expectInTheBodyPass(const ScratchDir& dir) {
  EXPECT_EQ((std::set<std::string>{"music.tmp", "music.zkr"}), dir.names());
}
#endif

// A player or an editor that opens the archive to read it during the run
// gets in and reads the archive as it was, whether or not it shares the
// file's deletion (the C runtime's fopen does not); a program that would
// write to it is kept out, so that what the run read stays what the file
// holds.
TEST(ZkrupdateSurroundings, OtherProgramsReadTheArchiveDuringTheRunButDoNotWrite) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows lets a running program keep others out of a file";
#else
  const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct {
    const char* name;
    DWORD access;
    DWORD sharing;
    bool opens;
  } openers[] = {
      {"reader sharing reading only", GENERIC_READ, FILE_SHARE_READ, true},
      {"reader sharing reading and writing (fopen)", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"reader sharing everything", GENERIC_READ, kAll, true},
      {"writer sharing everything", GENERIC_WRITE, kAll, false},
      {"appender sharing everything", FILE_APPEND_DATA, kAll, false},
      {"reader and writer sharing everything", GENERIC_READ | GENERIC_WRITE,
       kAll, false},
  };
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 256u << 20);
  const Bytes original = readFileOrDie(path);

  RunResult run = runPausedAt({path}, kBodyStage, [&] {
    expectInTheBodyPass(dir);
    for (const auto& opener : openers) {
      SCOPED_TRACE(opener.name);
      HANDLE other = CreateFileA(path.c_str(), opener.access, opener.sharing,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD error = GetLastError();
      EXPECT_EQ(opener.opens, other != INVALID_HANDLE_VALUE) << error;
      if (other == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
        continue;
      }
      if (opener.access == GENERIC_READ) {
        unsigned char head[4096];
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(other, head, sizeof head, &got, nullptr));
        EXPECT_EQ(Bytes(original.begin(), original.begin() + sizeof head),
                  Bytes(head, head + got));
      }
      CloseHandle(other);
    }
  });

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(original, readFileOrDie(path + ".bak"));
  EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
            dir.names());
#endif
}

// A reader that came in during the run and still holds the archive, without
// sharing its deletion, when the run would rename it: the run waits its
// while for the reader to let go, then says who is in the way and leaves
// the folder as it was.
TEST(ZkrupdateSurroundings, AReaderStillThereAtTheEndLeavesTheArchiveAsItWas) {
#ifndef _WIN32
  GTEST_SKIP() << "only on Windows does an open file hold up its rename";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 64u << 20);
  const Bytes original = readFileOrDie(path);
  HANDLE reader = INVALID_HANDLE_VALUE;

  RunResult run = runPausedAt({path}, kBodyStage, [&] {
    expectInTheBodyPass(dir);
    reader = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  });
  bool readerGotIn = reader != INVALID_HANDLE_VALUE;
  if (readerGotIn) CloseHandle(reader);

  EXPECT_TRUE(readerGotIn);
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(std::string::npos, run.out.find("Done!")) << run.out;
  EXPECT_EQ("Error: " + path +
                " is in use by another program; close it and drop the file "
                "again\r\n",
            run.err);
  EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
  EXPECT_EQ(original, readFileOrDie(path));
#endif
}

// Short of address space, at whatever point memory runs out, the run either
// converts or fails with a clean message; it is never killed, and never
// leaves a file behind.
TEST(ZkrupdateSurroundings, LittleAddressSpaceFailsCleanlyOrConverts) {
#ifdef _WIN32
  GTEST_SKIP() << "an address-space limit per process is POSIX's";
#else
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than this";
#endif
  if (runsWrapped()) GTEST_SKIP() << "the checker needs the address space";
  int failures = 0;
  for (uint64_t mib = 4; mib <= 16; ++mib) {
    std::string context = std::to_string(mib) + " MiB";
    Converted archive;
    RunOptions options;
    options.addressSpaceLimit = mib << 20;
    RunResult run = runZkrupdate({archive.path}, options);
    if (run.exitStatus == 127) continue;  // too little to start at all
    if (run.exitStatus == 0) {
      archive.expectConverted(context);
      continue;
    }
    ++failures;
    EXPECT_EQ(1, run.exitStatus) << context << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("not enough memory"))
        << context << "\n" << run.err;
    EXPECT_EQ(archive.source, readFileOrDie(archive.path)) << context;
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, archive.dir.names())
        << context;
  }
  EXPECT_GT(failures, 0) << "no limit was small enough to matter";
#endif
}

// The run's memory does not grow with the archive: a body larger than the
// address space the run may use converts all the same.
TEST(ZkrupdateSurroundings, ABodyLargerThanTheAddressSpaceConverts) {
#ifdef _WIN32
  GTEST_SKIP() << "an address-space limit per process is POSIX's";
#else
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  if (runsWrapped()) GTEST_SKIP() << "the checker needs the address space";
  ArchivePlan plan;
  RecordPlan record;
  record.data = patternBytes(600, 3);
  plan.records.assign(100000, record);  // a body of about 64 MB
  IdPlan id;
  for (int i = 0; i < 1000; ++i) {
    id.soundId = i;
    id.record = (i * 97) % 100000;
    plan.ids.push_back(id);
  }
  plan.ids[0].record = 0;
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
  RunOptions options;
  options.addressSpaceLimit = 48 << 20;

  RunResult run = runZkrupdate({path}, options);

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(conversionTranscript(false), run.out);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
#endif
}

}  // namespace
