// File: one open file read and written by position, its length, identity,
// lock and the copy the system does for it. The cases of one behaviour on
// POSIX and on Windows sit together; each is skipped where it cannot apply.
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "test_support_win32.h"
#else
#include <csignal>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/run_mark.h"
#include "other_programs_lock.h"
#include "test_support.h"

namespace {

Bytes bytesAt(const File& file, uint64_t offset, size_t count) {
  Bytes bytes(count);
  size_t got = 0;
  Status status = file.readAt(offset, bytes.data(), count, &got);
  EXPECT_TRUE(status.ok()) << status.message;
  bytes.resize(got);
  return bytes;
}

TEST(File, ReadsAtAnOffsetAndComesUpShortOnlyAtTheEnd) {
  ScratchDir dir;
  Bytes data = patternBytes(5000, 3);
  ASSERT_TRUE(writeFileBytes(dir.file("f"), data));
  File file;
  Status status = file.openForReading(dir.file("f"));
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(5000u, file.length());
  EXPECT_EQ(Bytes(data.begin() + 100, data.begin() + 300),
            bytesAt(file, 100, 200));
  // Reads share no cursor: the same offset gives the same bytes again.
  EXPECT_EQ(Bytes(data.begin() + 100, data.begin() + 300),
            bytesAt(file, 100, 200));
  EXPECT_EQ(Bytes(data.begin() + 4900, data.end()), bytesAt(file, 4900, 500));
  EXPECT_EQ(Bytes(), bytesAt(file, 5000, 10));
  EXPECT_EQ(Bytes(), bytesAt(file, 9000, 10));
}

// No text mode anywhere: CR LF and Ctrl-Z are bytes like any other.
TEST(File, ReadsAndWritesBytesAsTheyAre) {
  ScratchDir dir;
  const Bytes bytes = textBytes("a\r\nb\x1A" "c\n");
  ASSERT_TRUE(writeFileBytes(dir.file("f"), bytes));
  File file;
  ASSERT_TRUE(file.openForReading(dir.file("f")).ok());
  EXPECT_EQ(7u, file.length());
  EXPECT_EQ(bytes, bytesAt(file, 0, 20));
  File made;
  ASSERT_TRUE(made.createNew(dir.file("g")).ok());
  ASSERT_TRUE(made.append(bytes.data(), bytes.size()).ok());
  ASSERT_TRUE(made.close().ok());
  EXPECT_EQ(bytes, readFileOrDie(dir.file("g")));
}

TEST(File, AnExactReadPastTheEndIsTruncatedWhereTheFileEnds) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("f"), patternBytes(1000, 4)));
  File file;
  ASSERT_TRUE(file.openForReading(dir.file("f")).ok());
  char buffer[300];
  EXPECT_TRUE(file.readExactlyAt(700, buffer, 300).ok());
  Status status = file.readExactlyAt(800, buffer, 300);
  EXPECT_EQ(Status::kTruncated, status.kind);
  EXPECT_TRUE(status.hasOffset);
  EXPECT_EQ(1000u, status.offset);
  EXPECT_EQ(dir.file("f") +
                " ended while it was being read; was it changed during the run?",
            status.message);
}

TEST(File, WritesAtOffsetsAndAtTheEndGrowTheLength) {
  ScratchDir dir;
  File file;
  Status status = file.createNew(dir.file("new"));
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(0u, file.length());
  ASSERT_TRUE(file.append("abcdef", 6).ok());
  EXPECT_EQ(6u, file.length());
  ASSERT_TRUE(file.writeAt(2, "XY", 2).ok());  // inside: no growth
  EXPECT_EQ(6u, file.length());
  ASSERT_TRUE(file.writeAt(8, "Z", 1).ok());  // past the end: a gap of zeros
  EXPECT_EQ(9u, file.length());
  ASSERT_TRUE(file.append("!", 1).ok());
  EXPECT_EQ(10u, file.length());
  EXPECT_EQ(textBytes(std::string("abXYef\0\0Z!", 10)), bytesAt(file, 0, 20));
  ASSERT_TRUE(file.sync().ok());
  ASSERT_TRUE(file.close().ok());
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(textBytes(std::string("abXYef\0\0Z!", 10)),
            readFileOrDie(dir.file("new")));
}

// The body is read back through a reader of its own: the same file, with
// every byte written so far, even once its name leads elsewhere, and no way
// to write through it.
TEST(File, AReaderOfItsOwnReadsTheSameFile) {
  ScratchDir dir;
  File file;
  ASSERT_TRUE(file.createNew(dir.file("body")).ok());
  ASSERT_TRUE(file.append("written", 7).ok());
  ASSERT_TRUE(renameNoReplace(dir.file("body"), dir.file("moved")).ok());
  writeTextFile(dir.file("body"), "another file");

  File reader;
  Status status = file.reopenForReading(&reader);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(7u, reader.length());
  EXPECT_TRUE(sameFile(file.identity(), reader.identity()));
  EXPECT_EQ(textBytes("written"), bytesAt(reader, 0, 100));
  EXPECT_FALSE(reader.writeAt(0, "x", 1).ok());
  ASSERT_TRUE(file.append("!", 1).ok());
  EXPECT_EQ(textBytes("written!"), bytesAt(reader, 0, 100));
}

// Lengths and offsets past 2 and 4 GiB come through whole, where a 32-bit
// offset would wrap. The file is sparse: a hole, then one marker byte.
TEST(File, LengthsAndOffsetsPastFourGiB) {
  const uint64_t markerAt = (uint64_t{1} << 32) + 5;
  ScratchDir dir;
  std::string path = dir.file("big");
  ASSERT_TRUE(writeFileBytes(path, Bytes()));
  std::filesystem::resize_file(path, markerAt);
  {
    File file;
    ASSERT_TRUE(file.openForReading(path).ok());
    EXPECT_EQ(markerAt, file.length());
  }
  FILE* append = fopen(path.c_str(), "ab");
  ASSERT_NE(nullptr, append);
  ASSERT_EQ('Z', fputc('Z', append));
  ASSERT_EQ(0, fclose(append));

  File file;
  Status status = file.openForReading(path);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(markerAt + 1, file.length());
  EXPECT_EQ(textBytes("Z"), bytesAt(file, markerAt, 10));
  EXPECT_EQ(Bytes(2), bytesAt(file, (uint64_t{1} << 31) + 1, 2));  // the hole
}

TEST(File, OpeningRefusesWhatHasNoLengthAndNamesTheFile) {
  ScratchDir dir;
  File file;
  EXPECT_EQ("cannot open " + dir.file("gone") + ": " + missingFileReason(),
            file.openForReading(dir.file("gone")).message);
  EXPECT_FALSE(file.isOpen());
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  EXPECT_EQ("cannot open " + dir.file("folder") + ": " + folderReason(),
            file.openToReplace(dir.file("folder")).message);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ("cannot open " + dir.file("gone") + ": " + missingFileReason(),
            file.openToReplace(dir.file("gone")).message);
}

// A file the system cannot write to the disk says which it was.
TEST(File, ASyncThatFailsNamesTheFile) {
  ScratchDir dir;
  File file;
  ASSERT_TRUE(file.createNew(dir.file("a")).ok());
  ASSERT_TRUE(file.close().ok());
  Status status = file.sync();
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(0u, status.message.rfind("cannot write " + dir.file("a") +
                                         " to the disk: ",
                                     0))
      << status.message;
}

TEST(File, CreateNewRefusesAnythingThatHasTheName) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("taken"), textBytes("keep")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  for (const char* name : {"taken", "folder"}) {
    SCOPED_TRACE(name);
    File file;
    EXPECT_TRUE(file.createNew(dir.file(name)).alreadyExists());
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_EQ(textBytes("keep"), readFileOrDie(dir.file("taken")));
}

// A link to nothing would let a new file appear where the link points.
TEST(File, CreateNewRefusesADanglingSymbolicLink) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege a Windows run lacks";
#else
  ScratchDir dir;
  ASSERT_EQ(0, symlink(dir.file("target").c_str(), dir.file("link").c_str()));
  File file;
  EXPECT_TRUE(file.createNew(dir.file("link")).alreadyExists());
  EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
#endif
}

TEST(File, CreateNewInAMissingFolderSaysWhy) {
  ScratchDir dir;
  File file;
  Status status = file.createNew(dir.file("no/such/dir"));
  EXPECT_EQ(Status::kFailed, status.kind);
#ifdef _WIN32
  const std::string reason = windowsErrorText(ERROR_PATH_NOT_FOUND);
#else
  const std::string reason = missingFileReason();
#endif
  EXPECT_EQ("cannot create " + dir.file("no/such/dir") + ": " + reason,
            status.message);
}

TEST(File, ANewFileIsHeldAsALiveRunsUntilItIsClosed) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("left"), textBytes("old")));
  EXPECT_FALSE(heldByLiveRun(dir.file("left")));
  EXPECT_FALSE(heldByLiveRun(dir.file("none")));
  File file;
  ASSERT_TRUE(file.createNew(dir.file("work")).ok());
  EXPECT_TRUE(heldByLiveRun(dir.file("work")));
  File moved = std::move(file);
  EXPECT_TRUE(heldByLiveRun(dir.file("work")));
  ASSERT_TRUE(moved.close().ok());
  EXPECT_FALSE(heldByLiveRun(dir.file("work")));
}

// A run's own files are told apart from another program's locked file: only
// the former is worth waiting for.
TEST(File, ALiveRunsFileIsToldApartFromAnotherProgramsLock) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("left"), textBytes("old")));
  ASSERT_TRUE(writeFileBytes(dir.file("locked"), textBytes("theirs")));
  OtherProgramsLock other(dir.file("locked"));
  ASSERT_TRUE(other.held());
  File run;
  ASSERT_TRUE(run.createNew(dir.file("work")).ok());
  ASSERT_TRUE(run.append("body", 4).ok());
  struct {
    const char* name;
    Holder holder;
  } cases[] = {
      {"none", Holder::kNoFile},
      {"left", Holder::kNobody},
      {"locked", Holder::kAnotherProgram},
      {"work", Holder::kLiveRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.holder, holderOf(dir.file(c.name)));
    EXPECT_EQ(c.holder == Holder::kLiveRun, heldByLiveRun(dir.file(c.name)));
  }
  ASSERT_TRUE(run.close().ok());
  EXPECT_EQ(Holder::kNobody, holderOf(dir.file("work")));
}

// Writes `bytes` over the start of the file, as another program would, and
// puts the file's modification time back as it was.
void rewriteInPlaceKeepingTheTime(const std::string& path, const char* bytes,
                                  size_t count) {
#ifdef _WIN32
  HANDLE file = CreateFileW(widePath(path).c_str(),
                            GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  FILETIME written;
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(file, bytes, static_cast<DWORD>(count), &n, nullptr));
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
#else
  struct stat before;
  ASSERT_EQ(0, stat(path.c_str(), &before));
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(count), pwrite(fd, bytes, count, 0));
  close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
#endif
}

// Waits until the system's clock for file changes has moved past the last
// change of `path`: a change within the same tick could not show.
void letTheChangeClockMove(const ScratchDir& dir, const std::string& path) {
  FileIdentity file, tick;
  ASSERT_TRUE(identityOfPath(path, &file).ok());
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(writeFileBytes(dir.file("tick"), textBytes("t")));
    ASSERT_TRUE(identityOfPath(dir.file("tick"), &tick).ok());
    if (tick.changed != file.changed) return;
  }
  FAIL() << "the change time of files does not move";
}

// A program that rewrites a file in place, keeps its length and puts its
// modification time back leaves its size and time as they were, but not its
// identity; a file nobody touched stays unchanged.
TEST(File, ARewriteThatPutsTheModificationTimeBackStillChangesTheFile) {
  for (bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "rewritten" : "untouched");
    ScratchDir dir;
    const std::string path = dir.file("a.zkr");
    ASSERT_TRUE(writeFileBytes(path, textBytes("original")));
    letTheChangeClockMove(dir, path);
    FileIdentity before, now;
    ASSERT_TRUE(identityOfPath(path, &before).ok());
    if (rewritten) rewriteInPlaceKeepingTheTime(path, "REWRITE!", 8);
    ASSERT_TRUE(identityOfPath(path, &now).ok());
    EXPECT_EQ(rewritten ? textBytes("REWRITE!") : textBytes("original"),
              readFileOrDie(path));
    EXPECT_EQ(before.size, now.size);
    EXPECT_EQ(before.modified, now.modified);
    EXPECT_EQ(!rewritten, unchanged(before, now));
  }
}

TEST(File, IdentityFollowsTheFileAndNotItsName) {
  ScratchDir dir;
  File file;
  ASSERT_TRUE(file.createNew(dir.file("a")).ok());
  FileIdentity opened = file.identity();
  ASSERT_TRUE(opened.known);
  EXPECT_FALSE(opened.folder);
  ASSERT_TRUE(file.append("1234", 4).ok());
  FileIdentity current;
  ASSERT_TRUE(file.currentIdentity(&current).ok());
  EXPECT_TRUE(sameFile(opened, current));
  EXPECT_EQ(4u, current.size);
  std::filesystem::rename(dir.file("a"), dir.file("b"));

  FileIdentity now;
  ASSERT_TRUE(identityOfPath(dir.file("b"), &now).ok());
  EXPECT_TRUE(sameFile(opened, now));
  EXPECT_EQ(4u, now.size);
  EXPECT_FALSE(unchanged(opened, now));

  ASSERT_TRUE(identityOfPath(dir.file("a"), &now).ok());
  EXPECT_FALSE(now.known);
  ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("other")));
  ASSERT_TRUE(identityOfPath(dir.file("a"), &now).ok());
  EXPECT_FALSE(sameFile(opened, now));
  ASSERT_TRUE(identityOfPath(dir.path(), &now).ok());
  EXPECT_TRUE(now.folder);
}

TEST(File, CopiesToAPlaceInAnotherFileOrSaysItCannot) {
  ScratchDir dir;
  Bytes data = patternBytes(300000, 5);
  ASSERT_TRUE(writeFileBytes(dir.file("from"), data));
  File from, to;
  ASSERT_TRUE(from.openForReading(dir.file("from")).ok());
  ASSERT_TRUE(to.createNew(dir.file("to")).ok());
  ASSERT_TRUE(to.append("0123456789", 10).ok());
  uint64_t copied = 1;
  Status status = from.copyTo(1000, to, 10, 200000, &copied);
#ifdef _WIN32
  // The caller then moves the bytes through its own buffers.
  EXPECT_TRUE(status.notSupported()) << status.message;
  EXPECT_EQ(0u, copied);
  EXPECT_EQ(10u, to.length());
#else
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(200000u, copied);
  EXPECT_EQ(200010u, to.length());
  Bytes expected = textBytes("0123456789");
  expected.insert(expected.end(), data.begin() + 1000, data.begin() + 201000);
  EXPECT_EQ(expected, bytesAt(to, 0, 300000));
  // Where the source ends first, the count says how far it went.
  status = from.copyTo(250000, to, 200010, 60000, &copied);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(50000u, copied);
  EXPECT_EQ(250010u, to.length());
  // Inside what the file holds, and past its end: the length is the end of
  // the last byte, and what lies between stays empty.
  status = from.copyTo(0, to, 5, 3, &copied);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(250010u, to.length());
  status = from.copyTo(0, to, 300000, 4, &copied);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(300004u, to.length());
  expected.insert(expected.end(), data.begin() + 250000, data.end());
  std::copy(data.begin(), data.begin() + 3, expected.begin() + 5);
  expected.resize(300000, 0);
  expected.insert(expected.end(), data.begin(), data.begin() + 4);
  EXPECT_EQ(expected, bytesAt(to, 0, 400000));
#endif
}

// A pair of files the system cannot copy between, here a target open only
// for reading: the caller must be told to move the bytes itself, not that
// the copy failed.
TEST(File, ACopyTheSystemCannotDoIsUnsupportedNotFailed) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("from"), patternBytes(1000, 6)));
  ASSERT_TRUE(writeFileBytes(dir.file("to"), Bytes()));
  File from, to;
  ASSERT_TRUE(from.openForReading(dir.file("from")).ok());
  ASSERT_TRUE(to.openForReading(dir.file("to")).ok());
  uint64_t copied = 1;
  Status status = from.copyTo(0, to, 0, 1000, &copied);
  EXPECT_TRUE(status.notSupported()) << status.message;
  EXPECT_EQ(0u, copied);
  EXPECT_EQ(0u, to.length());
  EXPECT_EQ(Bytes(), readFileOrDie(dir.file("to")));
}

TEST(File, ACopyPastTheFileSizeLimitBlamesTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit per process";
#else
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("from"), patternBytes(200000, 7)));
  File from, to;
  ASSERT_TRUE(from.openForReading(dir.file("from")).ok());
  ASSERT_TRUE(to.createNew(dir.file("to.new")).ok());
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  limit.rlim_cur = 100000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  uint64_t copied = 0;
  Status status = from.copyTo(0, to, 0, 200000, &copied);
  Status written = to.append("x", 1);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(status.targetFull());
  EXPECT_EQ(EFBIG, status.systemCode);
  EXPECT_EQ("cannot write to " + dir.file("to.new") + ": File too large",
            status.message);
  EXPECT_EQ(100000u, copied);
  EXPECT_EQ(100000u, to.length());
  // A write past the limit is a full target too.
  EXPECT_TRUE(written.targetFull());
  EXPECT_EQ("cannot write to " + dir.file("to.new") + ": File too large",
            written.message);
#endif
}

#ifdef _WIN32
// Another program's handle that shares reading but not deletion, as an
// editor or player may hold an archive.
HANDLE holdWithoutDelete(const std::string& path) {
  return CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

// A rename at the end of the run would fail; the run is told at the start.
TEST(File, OpenToReplaceRefusesAFileHeldAgainstDeletion) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX lets a file be renamed whoever holds it";
#else
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), textBytes("data")));
  HANDLE other = holdWithoutDelete(dir.file("a.zkr"));
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  File file;
  Status status = file.openToReplace(dir.file("a.zkr"));
  EXPECT_TRUE(status.inUse()) << status.message;
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(file.openForReading(dir.file("a.zkr")).ok());
  CloseHandle(other);
  EXPECT_TRUE(file.openToReplace(dir.file("a.zkr")).ok());
#endif
}

// The program passes UTF-8 paths; they must be the intended names on disk,
// not their bytes as another code page.
TEST(File, NamesBeyondAsciiAreStoredAsTheyAreMeant) {
  const std::string name = "\xC3\x9C" "berschall-\xE9\x9F\xB3";  // Überschall-音
  ScratchDir dir;
  File file;
  Status status = file.createNew(dir.file(name + ".tmp"));
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_TRUE(file.close().ok());
#ifdef _WIN32
  EXPECT_EQ(std::set<std::wstring>{L"\u00DCberschall-\u97F3.tmp"},
            wideNames(dir));
#else
  EXPECT_EQ(std::set<std::string>{name + ".tmp"}, dir.names());
#endif
  EXPECT_TRUE(file.openForReading(dir.file(name + ".tmp")).ok());
}

}  // namespace
