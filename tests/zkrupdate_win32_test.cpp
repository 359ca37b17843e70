// The program on Windows, run as a user runs it: standard output and error
// in text mode, names beyond ASCII, and sources that are not plain files or
// that another program holds.
#include <string>
#include <thread>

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

// Started by a launcher that gives it no standard output or error, the run
// converts exactly: none of its files takes a missing stream's place. (Wine
// gives a process started without standard input its hidden console's
// input, where the final wait for Enter would go on for good; the tests on
// Linux cover a missing standard input.)
TEST(ZkrupdateWin32, MissingStandardStreamsChangeNothing) {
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

// A program that holds the archive without sharing its deletion (a game
// reading it, an editor) would make the final rename fail: the run says so
// before any work, and creates nothing. One that shares it is no obstacle.
TEST(ZkrupdateWin32, AnArchiveHeldByAnotherProgramIsFoundBeforeTheWork) {
  struct {
    const char* name;
    DWORD sharing;
    bool converts;
  } cases[] = {
      {"shared with nobody", 0, false},
      {"shared for reading only", FILE_SHARE_READ, false},
      {"shared for reading and deletion", FILE_SHARE_READ | FILE_SHARE_DELETE,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("music.zkr");
    ASSERT_TRUE(
        writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140))));
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, c.sharing, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    RunResult run = runZkrupdate({path});
    CloseHandle(held);

    if (c.converts) {
      EXPECT_EQ(0, run.exitStatus) << run.err;
      EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
                dir.names());
      continue;
    }
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("Press [enter key] to exit.", run.out);
    EXPECT_EQ("Error: " + path +
                  " is in use by another program; close it and drop the file "
                  "again\r\n",
              run.err);
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
  }
}

// Holds `name` in `dir` without sharing its deletion, as a virus scanner or
// an indexer does, for about a second from the moment it appears.
class BriefHolder {
 public:
  BriefHolder(const ScratchDir& dir, const std::string& name)
      : path_(dir.file(name)), thread_([this] { hold(); }) {}
  ~BriefHolder() { thread_.join(); }
  bool held() const { return held_; }

 private:
  void hold() {
    for (int i = 0; i < 20000 && !held_; ++i) {
      HANDLE handle = CreateFileA(path_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        Sleep(1);
        continue;
      }
      held_ = true;
      Sleep(1000);
      CloseHandle(handle);
    }
  }

  std::string path_;
  bool held_ = false;
  std::thread thread_;
};

// A work file that another program holds for a moment neither fails the
// run nor stays behind: the delete or rename is tried again.
TEST(ZkrupdateWin32, AWorkFileHeldForAMomentIsWaitedFor) {
  for (const char* name : {"music.tmp", "music.new"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    std::string path = dir.file("music.zkr");
    writeLongArchive(path, 100u << 20);
    RunResult run;
    bool held = false;
    {
      BriefHolder holder(dir, name);
      run = runZkrupdate({path});
      held = holder.held();
    }
    ASSERT_TRUE(held) << "the holder never got " << name;
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
              dir.names());
  }
}

// A read-only or hidden archive stays so once converted.
TEST(ZkrupdateWin32, TheArchiveKeepsItsReadOnlyAndHiddenAttributes) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x130))));
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), kept));

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  DWORD converted = GetFileAttributesA(path.c_str());
  DWORD backup = GetFileAttributesA((path + ".bak").c_str());
  EXPECT_EQ(kept, converted & kept);
  EXPECT_EQ(kept, backup & kept);
  EXPECT_EQ("", zkrinfoCheckProblem(path));
  for (const std::string& name : {path, path + ".bak"})
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A path far past the old 260-character limit converts, work files and
// backup (four characters longer still) included.
TEST(ZkrupdateWin32, AnArchiveDeepInLongFolderNamesConverts) {
  ScratchDir dir;
  std::wstring folder = L"\\\\?\\" + widePath(dir.path());
  std::string path = dir.path();
  for (int level = 0; level < 3; ++level) {
    std::string name(90, static_cast<char>('a' + level));
    path += "\\" + name;
    folder += L"\\" + std::wstring(name.begin(), name.end());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  path += "\\music.zkr";
  ASSERT_GT(path.size(), 300u);
  Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeWideFile(folder + L"\\music.zkr", source));

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
  EXPECT_EQ((std::set<std::wstring>{L"music.zkr", L"music.zkr.bak"}),
            wideNamesIn(folder));
  EXPECT_EQ("", zkrinfoCheckProblem(path));
  removeWideTree(L"\\\\?\\" + widePath(dir.path()) + L"\\" +
                 std::wstring(90, L'a'));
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
