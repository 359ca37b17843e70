// The program on Windows, run as a user runs it: standard output and error
// in text mode, names beyond ASCII, and sources that are not plain files or
// that another program holds.
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "archive_builder.h"
#include "test_support.h"
#include "test_support_win32.h"

namespace {

// A console user expects CRLF line ends, and so does a log redirected to a
// file: the streams stay in text mode. A prompt ends without one.
TEST(ZkrupdateWin32, StandardStreamsEndLinesWithCrLf) {
  RunResult intro = runZkrupdate({});
  EXPECT_EQ("This is a drag n' drop utility! A beta (v130 or v140) ZKR\r\n"
            " file must be dropped onto window. Press [enter key] to exit.",
            intro.out);

  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x130))));
  RunResult done = runZkrupdate({path});
  EXPECT_EQ("Reading main ZKR Header...\r\n"
            "Updating Sound Samples (HWL files)...\r\n"
            "Updating Foley Table...\r\n"
            "Writing updated ZKR Header...\r\n"
            "Updating Sound IDs Table...\r\n"
            "Appending Sound Samples (HWL) Table and Foley Table...\r\n"
            "Done! ZKR file has been updated to latest version. Press [enter "
            "key] to exit.",
            done.out);

  RunResult failed = runZkrupdate({dir.file("missing.zkr")});
  EXPECT_EQ("Error: cannot open " + dir.file("missing.zkr") + ": " +
                windowsErrorText(ERROR_FILE_NOT_FOUND) + "\r\n",
            failed.err);
}

// The Enter key of a console arrives as "\r\n"; one character ends the wait
// and the rest is left unread.
TEST(ZkrupdateWin32, AConsoleEnterEndsTheWait) {
  RunOptions options;
  options.input = "\r\n";
  RunResult run = runZkrupdate({}, options);
  EXPECT_EQ(0, run.exitStatus);
}

// Dropped from Explorer, a name beyond ASCII arrives on the command line;
// the archive, its work files and its backup must carry that very name.
TEST(ZkrupdateWin32, ConvertsAnArchiveWithANameBeyondAscii) {
  const std::string name = "\xC3\x9C" "berschall-\xE9\x9F\xB3";  // Überschall-音
  ScratchDir dir;
  std::string path = dir.file(name + ".zkr");
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  ASSERT_TRUE(writeFileBytes(path, source));

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
  EXPECT_EQ(source, readFileOrDie(path + ".bak"));
  EXPECT_EQ((std::set<std::wstring>{L"\u00DCberschall-\u97F3.zkr",
                                    L"\u00DCberschall-\u97F3.zkr.bak"}),
            wideNames(dir));

  // A work file in the way is named in the error as it was given.
  ASSERT_TRUE(writeFileBytes(dir.file(name + ".tmp"), textBytes("mine")));
  ASSERT_TRUE(writeFileBytes(path, source));
  ASSERT_EQ(0, remove((path + ".bak").c_str()));
  run = runZkrupdate({path});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("Error: " + dir.file(name + ".tmp") +
                " is in the way: it already exists, and this run does not "
                "overwrite it; it may be left over from a run that was "
                "stopped: move or delete it, then drop the archive again\r\n",
            run.err);
}

// Another program holding the archive without sharing it: the open fails
// with the system's reason, and nothing is created.
TEST(ZkrupdateWin32, AnArchiveHeldByAnotherProgramIsReported) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140))));
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);

  RunResult run = runZkrupdate({path});
  CloseHandle(held);

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("Error: cannot open " + path + ": " +
                windowsErrorText(ERROR_SHARING_VIOLATION) + "\r\n",
            run.err);
  EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
}

// The counterpart of a FIFO: a named pipe whose name ends in ".zkr" has no
// length to check reads against and is refused before anything is read.
TEST(ZkrupdateWin32, ANamedPipeIsNotAnArchive) {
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
}

}  // namespace
