// The program on Windows, run as a user runs it: standard output and error
// in text mode, names beyond ASCII, and sources that are not plain files or
// that another program holds.
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "archive_builder.h"
#include "platform/legacy_streams.h"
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

// A read-only, hidden or system archive stays so once converted.
TEST(ZkrupdateWin32, TheArchiveKeepsItsReadOnlyHiddenAndSystemAttributes) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x130))));
  const DWORD kept =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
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

// The 8.3 name the file system gave `path`, in the case asked for; empty
// when it gave none.
std::string shortNameOf(const std::string& path, bool upperCase) {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetShortPathNameW(widePath(path).c_str(), buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "";
  std::wstring wide(buffer, length);
  std::wstring name = wide.substr(wide.find_last_of(L"\\") + 1);
  std::string narrow(name.begin(), name.end());  // 8.3 names are ASCII
  for (char& c : narrow)
    c = static_cast<char>(upperCase ? std::toupper(c) : std::tolower(c));
  std::string longName = path.substr(path.find_last_of("\\/") + 1);
  return narrow == longName ? "" : narrow;
}

// Some launchers pass the archive by its 8.3 name. The run must work on the
// long name: the archive keeps it, and the backup and work files are named
// from it.
TEST(ZkrupdateWin32, AShortNameConvertsTheArchiveUnderItsLongName) {
  for (bool upperCase : {false, true}) {
    SCOPED_TRACE(upperCase ? "upper case" : "lower case");
    ScratchDir dir;
    std::string path = dir.file("Background Music.zkr");
    ArchivePlan plan = sampleArchivePlan(0x140);
    Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, source));
    std::string shortName = shortNameOf(path, upperCase);
    if (shortName.empty())
      GTEST_SKIP() << "the file system gives no 8.3 names here";
    std::string shortPath = dir.file(shortName);

    // zkrinfo judges the name the same way.
    RunResult check = runZkrinfo({"--check", shortPath});
    EXPECT_EQ(0, check.exitStatus);
    EXPECT_NE(std::string::npos, check.out.find("zkrupdate can convert"))
        << check.out;

    RunResult run = runZkrupdate({shortPath});

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
    EXPECT_EQ((std::set<std::string>{"Background Music.zkr",
                                     "Background Music.zkr.bak"}),
              dir.names());
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
  }
}

// A file whose own long name ends in ".ZKR" is refused, by either name, with
// a hint on the way out; zkrinfo says zkrupdate refuses it.
TEST(ZkrupdateWin32, AnUpperCaseLongNameIsRefusedWithAHint) {
  ScratchDir dir;
  std::string path = dir.file("Loud Background.ZKR");
  Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeFileBytes(path, source));
  std::vector<std::string> given = {path};
  std::string shortName = shortNameOf(path, true);
  if (shortName.empty())
    std::printf("no 8.3 name here: only the long name is tried\n");
  else
    given.push_back(dir.file(shortName));
  for (const std::string& name : given) {
    SCOPED_TRACE(name);
    RunResult run = runZkrupdate({name});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ("Incorrect file_type dropped onto window\r\n"
              "Press [enter key] to exit.",
              run.out);
    EXPECT_EQ("Warning: " + path +
                  " ends in \".ZKR\"; rename it to end in \".zkr\", in "
                  "lower case, and drop it again\r\n",
              run.err);
    EXPECT_EQ(std::set<std::string>{"Loud Background.ZKR"}, dir.names());
    EXPECT_EQ(source, readFileOrDie(path));

    RunResult check = runZkrinfo({"--check", name});
    EXPECT_EQ(0, check.exitStatus);
    EXPECT_NE(std::string::npos,
              check.out.find(", but zkrupdate refuses the upper-case "
                             "extension: "))
        << check.out;
  }
}

bool sameFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         info.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
         info.nFileIndexHigh == file.nFileIndexHigh &&
         info.nFileIndexLow == file.nFileIndexLow;
}

// Another program that opens the archive for writing during the run (even
// one that shares everything) would change what the run already read, and
// its data would end up in the backup alone. The run holds the archive
// against writers until the swap; readers that share its deletion still
// read.
TEST(ZkrupdateWin32, NoOtherProgramWritesTheArchiveDuringTheRun) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  writeLongArchive(path, 100u << 20);
  Bytes head = readFileOrDie(path);
  BY_HANDLE_FILE_INFORMATION original;
  {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    ASSERT_TRUE(GetFileInformationByHandle(file, &original));
    CloseHandle(file);
  }
  const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

  std::atomic<bool> running{true};
  int refusedWrites = 0, writesIntoTheSource = 0, reads = 0;
  std::thread writer([&] {
    // From the moment the run has the archive open: its first work file
    // comes after that.
    while (running && GetFileAttributesA(dir.file("music.tmp").c_str()) ==
                          INVALID_FILE_ATTRIBUTES)
      Sleep(1);
    while (running) {
      HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, kAll, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        ++refusedWrites;
      } else {
        if (sameFile(file, original)) {
          ++writesIntoTheSource;
          DWORD written = 0;
          WriteFile(file, "mine", 4, &written, nullptr);
        }
        CloseHandle(file);
      }
      HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, kAll, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (reader != INVALID_HANDLE_VALUE) {
        ++reads;
        CloseHandle(reader);
      }
      Sleep(2);
    }
  });
  RunResult run = runZkrupdate({path});
  running = false;
  writer.join();

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_GT(refusedWrites, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(0, writesIntoTheSource);
  EXPECT_EQ(head, readFileOrDie(path + ".bak"));
  EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
            dir.names());
}

// Holds `name` in `dir` without sharing its deletion from the moment it
// appears, until told to let go.
class LongHolder {
 public:
  LongHolder(const ScratchDir& dir, const std::string& name)
      : path_(dir.file(name)), thread_([this] { hold(); }) {}
  ~LongHolder() {
    release_ = true;
    thread_.join();
  }
  bool held() const { return held_; }
  std::chrono::steady_clock::time_point heldSince() const { return since_; }

 private:
  void hold() {
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 60000 && !release_; ++i) {
      handle = CreateFileA(path_.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) break;
      Sleep(1);
    }
    if (handle == INVALID_HANDLE_VALUE) return;
    since_ = std::chrono::steady_clock::now();
    held_ = true;
    for (int i = 0; i < 3000 && !release_; ++i) Sleep(10);  // 30 s at most
    CloseHandle(handle);
  }

  std::string path_;
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::chrono::steady_clock::time_point since_;
  std::thread thread_;
};

// A work file held for good: the renames and the cleanup share one short
// wait, nothing is tried again once the message is out, and the message
// names what is on the disk.
TEST(ZkrupdateWin32, AWorkFileHeldForGoodEndsTheRunSoonAndTruthfully) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  writeLongArchive(path, 20u << 20);
  Bytes source = readFileOrDie(path);
  RunResult run;
  std::chrono::steady_clock::duration waited{};
  std::set<std::string> names;
  {
    LongHolder holder(dir, "music.new");
    run = runZkrupdate({path});
    waited = std::chrono::steady_clock::now() - holder.heldSince();
    names = dir.names();
    ASSERT_TRUE(holder.held()) << "the holder never got music.new";
  }

  EXPECT_LT(waited, std::chrono::seconds(8));
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ((std::set<std::string>{"music.zkr", "music.new"}), names);
  EXPECT_EQ(source, readFileOrDie(path));
  EXPECT_EQ(0u, run.err.find("Error: cannot rename " + dir.file("music.new") +
                             " to " + path + ": "))
      << run.err;
  EXPECT_NE(std::string::npos,
            run.err.find("; " + path + " was left as it was; " +
                         dir.file("music.new") + " could not be removed: "))
      << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("music.tmp")) << run.err;
}

// A drive without room for the run stops it before the work, with nothing
// created; and a write that a full drive cuts short names the full disk in
// the system's words, not the C library's stale reason. Needs the small
// drive T: that the test run sets up where it may.
TEST(ZkrupdateWin32, AFullDiskIsFoundBeforeTheWorkOrReportedInTheSystemsWords) {
  if (GetFileAttributesA("T:\\zkrupdate-small-drive") ==
      INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no small drive T: here (it needs a tmpfs mount)";
  std::string folder =
      "T:\\run-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::string path = folder + "\\music.zkr";
  writeLongArchive(path, 4u << 20);  // a hole: it costs no room itself

  RunResult run = runZkrupdate({path});
  std::set<std::wstring> names = wideNamesIn(widePath(folder));
  DeleteFileA(path.c_str());

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(0u, run.err.find("Error: not enough free space for " + path +
                             ": the run needs "))
      << run.err;
  EXPECT_EQ(std::set<std::wstring>{L"music.zkr"}, names);

  // The run's own write path, on a drive that fills under it.
  std::string filler = folder + "\\music.tmp";
  FILE* stream = nullptr;
  FileStatus created = createNewFile(filler, &stream);
  ASSERT_TRUE(created.ok()) << created.message;
  std::string chunk(64 << 10, 'x');
  bool cut = false;
  for (int i = 0; i < 64 && !cut; ++i)  // 4 MiB: more than the drive holds
    cut = fwrite(chunk.data(), 1, chunk.size(), stream) != chunk.size() ||
          fflush(stream) != 0;
  FileStatus failure = writeFailure(stream, "cannot write to " + filler);
  fclose(stream);
  DeleteFileA(filler.c_str());
  RemoveDirectoryA(folder.c_str());

  ASSERT_TRUE(cut) << "the small drive took 4 MiB";
  EXPECT_TRUE(failure.targetFull()) << failure.message;
  EXPECT_EQ("cannot write to " + filler + ": " +
                windowsErrorText(ERROR_DISK_FULL),
            failure.message);
}

// The programs in the release carry no debug sections: a stripped image
// has no symbol table, and a section with a long name (".debug_info") would
// need one for its name.
TEST(ZkrupdateWin32, TheReleaseProgramsAreStripped) {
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
}

}  // namespace
