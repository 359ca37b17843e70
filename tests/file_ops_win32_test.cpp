// The Windows file calls: the system's own refusals and texts, and names
// beyond ASCII as the file system stores them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file_ops.h"
#include "test_support.h"
#include "test_support_win32.h"

namespace {

TEST(FileOpsWin32, RenameMovesAFileToAFreeName) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
  FileStatus status = renameNoReplace(dir.file("a"), dir.file("b"));
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("b")));
  EXPECT_EQ((std::set<std::string>{"b"}), dir.names());
}

// The system refuses the taken name itself; nothing is checked beforehand.
TEST(FileOpsWin32, RenameIsRefusedNativelyWhenTheTargetExists) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
  ASSERT_TRUE(writeFileBytes(dir.file("b"), textBytes("B")));
  FileStatus status = renameNoReplace(dir.file("a"), dir.file("b"));
  EXPECT_TRUE(status.alreadyExists());
  EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") + ": " +
                windowsErrorText(ERROR_ALREADY_EXISTS),
            status.message);
  EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("a")));
  EXPECT_EQ(textBytes("B"), readFileOrDie(dir.file("b")));
}

TEST(FileOpsWin32, FailuresCarryTheFileAndTheSystemsReason) {
  ScratchDir dir;
  FileStatus status = renameNoReplace(dir.file("a"), dir.file("b"));
  EXPECT_EQ(FileStatus::kFailed, status.kind);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, static_cast<DWORD>(status.systemCode));
  EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") + ": " +
                windowsErrorText(ERROR_FILE_NOT_FOUND),
            status.message);
  EXPECT_EQ("cannot delete " + dir.file("gone") + ": " +
                windowsErrorText(ERROR_FILE_NOT_FOUND),
            deleteFile(dir.file("gone")).message);
  FILE* in = nullptr;
  status = openForReading(dir.file("gone"), &in);
  EXPECT_EQ(nullptr, in);
  EXPECT_EQ("cannot open " + dir.file("gone") + ": " +
                windowsErrorText(ERROR_FILE_NOT_FOUND),
            status.message);
  // One line each: the system's texts end in a line break of their own.
  EXPECT_EQ(std::string::npos, status.message.find_first_of("\r\n"));
  EXPECT_NE("", windowsErrorText(ERROR_FILE_NOT_FOUND));
}

TEST(FileOpsWin32, CreateNewFileRefusesAnythingInTheWay) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("taken"), textBytes("keep")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  for (const char* name : {"taken", "folder"}) {
    SCOPED_TRACE(name);
    FILE* made = nullptr;
    EXPECT_TRUE(createNewFile(dir.file(name), &made).alreadyExists());
    EXPECT_EQ(nullptr, made);
  }
  EXPECT_EQ(textBytes("keep"), readFileOrDie(dir.file("taken")));

  FILE* made = nullptr;
  FileStatus status = createNewFile(dir.file("no/such/dir"), &made);
  EXPECT_EQ(FileStatus::kFailed, status.kind);
  EXPECT_EQ("cannot create " + dir.file("no/such/dir") + ": " +
                windowsErrorText(ERROR_PATH_NOT_FOUND),
            status.message);

  status = createNewFile(dir.file("free"), &made);
  ASSERT_NE(nullptr, made) << status.message;
  // Binary: a "\n" written stays one byte.
  EXPECT_EQ(2u, fwrite("x\n", 1, 2, made));
  EXPECT_EQ(0, fclose(made));
  EXPECT_EQ(textBytes("x\n"), readFileOrDie(dir.file("free")));
}

TEST(FileOpsWin32, ReadStreamsAreBinaryAndRefuseFolders) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("f"), textBytes("a\r\nb\x1A" "c")));
  FILE* in = nullptr;
  FileStatus status = openForReading(dir.file("f"), &in);
  ASSERT_NE(nullptr, in) << status.message;
  char bytes[8];
  EXPECT_EQ(6u, fread(bytes, 1, sizeof bytes, in));  // no CR-LF, no Ctrl-Z
  fclose(in);

  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  EXPECT_EQ("cannot open " + dir.file("folder") + ": it is a folder",
            openForReading(dir.file("folder"), &in).message);
}

// The C library turns a full disk into errno's "Invalid argument"; the
// system's own reason, which it keeps aside, is the one to report.
TEST(FileOpsWin32, StreamFailuresGiveTheSystemsReason) {
  _doserrno = ERROR_DISK_FULL;
  errno = EINVAL;
  FileStatus status = streamFailure("cannot write to f.new");
  EXPECT_TRUE(status.targetFull());
  EXPECT_EQ("cannot write to f.new: " + windowsErrorText(ERROR_DISK_FULL),
            status.message);

  // The C library's ENOSPC is a full disk, in the system's own sentence.
  _doserrno = 0;
  errno = ENOSPC;
  status = streamFailure("cannot write to f.new");
  EXPECT_TRUE(status.targetFull());
  EXPECT_EQ("cannot write to f.new: " + windowsErrorText(ERROR_DISK_FULL),
            status.message);

  // Without a system reason, the C library's is all there is.
  _doserrno = 0;
  errno = EACCES;
  status = streamFailure("cannot read f.tmp");
  EXPECT_EQ(std::string("cannot read f.tmp: ") + strerror(EACCES),
            status.message);
}

// The program passes UTF-8 paths to the -A calls; the code page manifest
// must make them the intended names on disk, not their bytes as Latin-1.
TEST(FileOpsWin32, NamesBeyondAsciiAreStoredAsTheyAreMeant) {
  const std::string name = "\xC3\x9C" "berschall-\xE9\x9F\xB3";  // Überschall-音
  ScratchDir dir;
  FILE* made = nullptr;
  FileStatus status = createNewFile(dir.file(name + ".tmp"), &made);
  ASSERT_NE(nullptr, made) << status.message;
  ASSERT_EQ(0, fclose(made));
  EXPECT_EQ(std::set<std::wstring>{L"\u00DCberschall-\u97F3.tmp"},
            wideNames(dir));

  status = renameNoReplace(dir.file(name + ".tmp"), dir.file(name + ".zkr"));
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(std::set<std::wstring>{L"\u00DCberschall-\u97F3.zkr"},
            wideNames(dir));
  FILE* in = nullptr;
  status = openForReading(dir.file(name + ".zkr"), &in);
  ASSERT_NE(nullptr, in) << status.message;
  fclose(in);
  status = deleteFile(dir.file(name + ".zkr"));
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(std::set<std::wstring>{}, wideNames(dir));
}

}  // namespace
