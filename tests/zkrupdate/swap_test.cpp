// The end of the run, where the archive is swapped for its converted form:
// only when the names still name the run's files, never while another
// program could write the archive, and with the folder on the disk.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <memory>
#include <set>
#include <vector>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include "access_rights_posix.h"
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace fs = std::filesystem;

namespace {

const std::string kBodyStage = "Updating Sound Samples (HWL files)...";

// A folder its owner may write but not read (mode 333): the conversion is
// done, and only the folder's trip to the disk is left to the system, which
// is worth a warning, not an error.
TEST(ZkrupdateSwap, AFolderThatCannotBeReadStillEndsInDone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' renames write through; no folder is synced";
#else
  ScratchDir outer;
  ASSERT_EQ(0, chmod(outer.path().c_str(), 0711));
  const std::string folder = outer.file("sounds");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string path = folder + "/music.zkr";
  ArchivePlan plan = sampleArchivePlan(0x140);
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
  RunOptions options;
  if (geteuid() == 0) {  // root reads any folder: run as its owner
    const uid_t nobody = 65534;
    ASSERT_EQ(0, chown(folder.c_str(), nobody, nobody));
    ASSERT_EQ(0, chown(path.c_str(), nobody, nobody));
    options.runAsUser = nobody;
  }
  ASSERT_EQ(0, chmod(folder.c_str(), 0333));
  options.workDir = folder;

  RunResult run = runZkrupdate({"music.zkr"}, options);

  ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(conversionTranscript(true), run.out);
  EXPECT_EQ(0u, run.err.find("Warning: cannot write the folder . to the "
                             "disk: Permission denied; music.zkr was "
                             "converted"))
      << run.err;
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
#endif
}

// What would stop the backup rename or the run's first file is found
// before the work, with a sentence that says why and what to do, and
// nothing created: another user's archive in a sticky folder, a folder the
// run may not write, a read-only drive, and the archive or its folder
// marked immutable or append-only. The run's own archive in a sticky
// folder converts. zkrinfo --check tells each beforehand, in the same words.
TEST(ZkrupdateSwap, WhatWouldStopTheRenamesIsFoundBeforeTheWork) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders and file marks are POSIX's; Windows' own case is the next";
#else
  if (geteuid() != 0)
    GTEST_SKIP() << "giving files away, marking them and mounting take root";
  const uid_t nobody = 65534;
  struct Case {
    const char* name;
    // Sets the folder up; false where this system cannot.
    std::function<bool(const std::string& folder, const std::string& path,
                       RunOptions* options)>
        setUp;
    std::string error;  // empty: the run converts; ARCHIVE is its path
  };
  auto marked = [](int mark, bool folder) {
    return [mark, folder](const std::string& dir, const std::string& path,
                          RunOptions*) {
      return setFileMark(folder ? dir : path, mark, true);
    };
  };
  const Case cases[] = {
      {"another user's archive in a sticky folder",
       [&](const std::string& folder, const std::string&, RunOptions* options) {
         options->runAsUser = nobody;
         return chmod(folder.c_str(), 01777) == 0;
       },
       "ARCHIVE belongs to another user, and its folder lets only a file's "
       "owner rename it, so it cannot be kept as ARCHIVE.bak: copy it to a "
       "folder of your own, such as Documents, and drop the copy, or let its "
       "owner convert it"},
      {"the run's own archive in a sticky folder",
       [&](const std::string& folder, const std::string& path,
           RunOptions* options) {
         options->runAsUser = nobody;
         return chown(path.c_str(), nobody, nobody) == 0 &&
                chmod(folder.c_str(), 01777) == 0;
       },
       ""},
      {"a folder the run may not write",
       [&](const std::string& folder, const std::string& path,
           RunOptions* options) {
         options->runAsUser = nobody;
         return chown(path.c_str(), nobody, nobody) == 0 &&
                chmod(folder.c_str(), 0555) == 0;
       },
       "ARCHIVE cannot be converted where it is: this account may not create "
       "files in its folder (Permission denied); copy it to a folder of your "
       "own, such as Documents, and drop the copy"},
      {"a read-only drive",
       [](const std::string& folder, const std::string&, RunOptions*) {
         return mount(nullptr, folder.c_str(), nullptr,
                      MS_REMOUNT | MS_RDONLY, nullptr) == 0;
       },
       "ARCHIVE cannot be converted where it is: this account may not create "
       "files in its folder (Read-only file system); copy it to a folder of "
       "your own, such as Documents, and drop the copy"},
      {"an immutable archive", marked(FS_IMMUTABLE_FL, false),
       "ARCHIVE is marked immutable, so it cannot be renamed to ARCHIVE.bak: "
       "clear the mark (as root: chattr -i ARCHIVE), then drop it again"},
      {"an append-only archive", marked(FS_APPEND_FL, false),
       "ARCHIVE is marked append-only, so it cannot be renamed to "
       "ARCHIVE.bak: clear the mark (as root: chattr -a ARCHIVE), then drop "
       "it again"},
      {"an immutable folder", marked(FS_IMMUTABLE_FL, true),
       "the folder of ARCHIVE is marked immutable, so ARCHIVE cannot be "
       "renamed in it: clear the mark (as root: chattr -i on the folder), or "
       "copy it to a folder of your own, such as Documents, and drop the "
       "copy"},
      {"an append-only folder", marked(FS_APPEND_FL, true),
       "the folder of ARCHIVE is marked append-only, so ARCHIVE cannot be "
       "renamed in it: clear the mark (as root: chattr -a on the folder), or "
       "copy it to a folder of your own, such as Documents, and drop the "
       "copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir outer;
    ASSERT_EQ(0, chmod(outer.path().c_str(), 0755));
    const std::string folder = outer.file("sounds");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    // Each case on a small drive of its own, which it may make read-only.
    TmpfsMount drive(folder, "size=4m,mode=0755");
    if (!drive.mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    // Cleared before the drive goes: a marked file would keep it busy.
    struct Unmark {
      std::string folder, path;
      ~Unmark() {
        setFileMark(folder, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
        setFileMark(path, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
      }
    } unmark{folder, folder + "/music.zkr"};
    const std::string path = folder + "/music.zkr";
    ArchivePlan plan = sampleArchivePlan(0x140);
    Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, source));
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    RunOptions options;
    if (!c.setUp(folder, path, &options)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << strerror(errno)
                << "\n";
      continue;
    }

    // zkrinfo --check, asked first by the same account, says the same.
    RunResult check = runZkrinfo({"--check", path}, options);
    RunResult run = runZkrupdate({path}, options);

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    if (c.error.empty()) {
      EXPECT_EQ(0, check.exitStatus) << check.err;
      EXPECT_EQ(0u, check.out.find("OK: " + path + " is a v140 archive that "
                                   "zkrupdate can convert: "))
          << check.out;
      EXPECT_EQ(0, run.exitStatus) << run.err;
      EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
      EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}), names);
      continue;
    }
    std::string error = c.error;
    for (size_t at; (at = error.find("ARCHIVE")) != std::string::npos;)
      error.replace(at, 7, path);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("Error: " + error + "\n", run.err);
    EXPECT_EQ(std::string("Reading main ZKR Header...\n") + kPressEnter,
              run.out);
    EXPECT_EQ(1, check.exitStatus);
    EXPECT_EQ("", check.out);
    EXPECT_EQ("Error: " + path +
                  " is a v140 archive, but zkrupdate would refuse to convert "
                  "it there: " + error + "\n",
              check.err);
    EXPECT_EQ(source, readFileOrDie(path));
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, names);
  }
#endif
}

// A folder the run may not create files in (a game's folder under Program
// Files, a read-only drive) is found before the work, with advice to
// convert a copy elsewhere. Needs the read-only drive R: that the test run
// sets up where it may.
TEST(ZkrupdateSwap, AFolderTheRunMayNotWriteIsFoundBeforeTheWorkOnWindows) {
#ifndef _WIN32
  GTEST_SKIP() << "the read-only drive R: is Wine's; POSIX has its own cases above";
#else
  if (GetFileAttributesA("R:\\zkrupdate-read-only-drive") ==
      INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no read-only drive R: here (it needs a tmpfs mount)";
  const std::string path = "R:\\music.zkr";
  Bytes source = readFileOrDie(path);
  std::set<std::wstring> before = wideNamesIn(L"R:\\");

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(consoleText("Reading main ZKR Header...\n") + kPressEnter,
            run.out);
  EXPECT_EQ("Error: " + path +
                " cannot be converted where it is: this account may not "
                "create files in its folder (" +
                windowsErrorText(ERROR_ACCESS_DENIED).substr(
                    0, windowsErrorText(ERROR_ACCESS_DENIED).size() - 1) +
                "); copy it to a folder of your own, such as Documents, and "
                "drop the copy\r\n",
            run.err);
  EXPECT_EQ(source, readFileOrDie(path));
  EXPECT_EQ(before, wideNamesIn(L"R:\\"));
#endif
}

// A folder that lets files be created but not removed: under Wine, a
// Linux folder marked append-only, whose deletes Wine takes and then fails
// to make, telling nobody. The probe that asks whether the run may create
// its files is the only file made, and it is named; zkrinfo --check says
// the same. Marking a folder takes root.
TEST(ZkrupdateSwap, AFolderThatLetsNoFileOutIsFoundBeforeTheWorkUnderWine) {
#ifndef _WIN32
  GTEST_SKIP() << "Wine's own case; POSIX finds the append-only mark above";
#else
  if (!underWine()) GTEST_SKIP() << "a folder marked append-only is Linux's";
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  ASSERT_TRUE(writeFileBytes(path, source));
  const std::string folder = unixPath(dir.path());
  // The mark is on once its sign is there; off once that is gone.
  struct Mark {
    std::string folder, sign;
    bool on = false;
    ~Mark() {
      if (!on) return;
      unixStarted("chattr -a '" + folder + "' && rm -f '" + folder + "/marked'");
      waitUntil(sign, false);
    }
  } mark{folder, dir.file("marked")};
  ASSERT_TRUE(unixStarted("if chattr +a '" + folder + "'; then touch '" +
                          folder + "/marked'; else touch '" + folder +
                          "/unmarked'; fi"));
  auto there = [&](const char* name) {
    return GetFileAttributesW(widePath(dir.file(name)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  };
  // Generously: the Unix shell runs beside a busy machine's tests.
  for (int tries = 0; tries < 600 && !there("marked") && !there("unmarked");
       ++tries)
    Sleep(100);
  mark.on = there("marked");
  if (!mark.on)
    GTEST_SKIP() << "chattr +a did not take here (it takes root and a "
                    "drive with file marks)";

  RunResult check = runZkrinfo({"--check", path});
  RunResult run = runZkrupdate({path});

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(consoleText("Reading main ZKR Header...\n") + kPressEnter,
            run.out);
  // One probe a run, named by its process: what each run left, it named.
  std::set<std::string> probes;
  for (const std::string& name : dir.names())
    if (name.rfind("music.tmp.", 0) == 0) probes.insert(name);
  EXPECT_EQ(2u, probes.size());
  // The probe's number in the refusal, a line without its line end; empty
  // where the line is not that refusal.
  auto probeNamed = [&](const std::string& said) {
    const std::string start =
        path + " cannot be converted where it is: its folder lets files be "
               "created but not removed, and the run renames and removes its "
               "own; the file " + dir.file("music.tmp.");
    const std::string end =
        ", made to find this out, could not be removed: delete it, or copy "
        "it to a folder of your own, such as Documents, and drop the copy";
    if (said.rfind(start, 0) != 0 || said.size() < start.size() + end.size() ||
        said.compare(said.size() - end.size(), end.size(), end) != 0)
      return std::string("not the refusal");
    return said.substr(start.size(), said.size() - start.size() - end.size());
  };
  const std::string runStart = "Error: ", checkStart =
      "Error: " + path +
      " is a v140 archive, but zkrupdate would refuse to convert it there: ";
  for (const auto& said : {std::make_pair(runStart, run.err),
                           std::make_pair(checkStart, check.err)}) {
    const std::string& line = said.second;
    ASSERT_EQ(0u, line.find(said.first)) << line;
    ASSERT_GE(line.size(), said.first.size() + 2);
    EXPECT_EQ("\r\n", line.substr(line.size() - 2));
    const std::string number = probeNamed(line.substr(
        said.first.size(), line.size() - said.first.size() - 2));
    EXPECT_EQ(1u, probes.count("music.tmp." + number)) << line;
  }
  EXPECT_EQ(1, check.exitStatus);
  EXPECT_EQ(source, readFileOrDie(path));
  std::set<std::string> expected = probes;
  expected.insert({"music.zkr", "marked"});
  EXPECT_EQ(expected, dir.names());
#endif
}

// A run paused in its body pass (Ctrl+Z) whose body file another program
// replaces meanwhile: the run must not take that file's bytes for its own,
// nor remove it.
TEST(ZkrupdateSwap, ABodyFileSwappedUnderAPausedRunIsLeftAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "pausing a run midway takes a stop signal, which Windows lacks";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 256u << 20);
  const uint64_t length = fs::file_size(path);
  const std::string body = dir.file("music.tmp");

  RunResult run = runPausedAt({path}, kBodyStage, [&] {
    ASSERT_EQ(0, unlink(body.c_str()));
    ASSERT_TRUE(writeFileBytes(body, textBytes("another run's body")));
  });

  EXPECT_EQ(1, run.exitStatus) << run.err;
  EXPECT_EQ(consoleText("Error: " + body + " was replaced by another program "
                        "during the run and was left alone; " + path +
                        " was left as it was\n"),
            run.err);
  EXPECT_EQ(std::string::npos, run.out.find("Done!"));
  EXPECT_EQ((std::set<std::string>{"music.tmp", "music.zkr"}), dir.names());
  EXPECT_EQ(textBytes("another run's body"), readFileOrDie(body));
  EXPECT_EQ(length, fs::file_size(path));
#endif
}

// Another program renames its own file onto one of the run's names while
// the run makes a rename: strace holds the rename at its start for eight
// seconds, and a shell puts the file in place two seconds in. The names
// are checked after the renames: the run never says "Done!" over another
// file, says what each name holds, and deletes nothing.
TEST(ZkrupdateSwap, AFileRenamedInDuringTheSwapIsFoundAfterIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the rename is held by strace, which Windows lacks";
#else
  const std::string noStrace = whyStraceCannotTrace();
  if (!noStrace.empty()) GTEST_SKIP() << noStrace;
  const struct {
    const char* name;
    int rename;           // the renameat2 that is held
    const char* waitFor;  // the name that shows the one before it is done
    const char* target;   // where the other program's file goes
    std::string error;    // DIR is the folder
    std::map<std::string, std::string> holds;  // "conversion", "original"
  } cases[] = {
      // The name was free when the run looked: no leftover of a run.
      {"onto the output's name, as the body file takes it", 1, "music.tmp",
       "music.new",
       "Error: DIR/music.new was taken by another program during the run, "
       "and this run does not overwrite it; DIR/music.zkr was left as it "
       "was: move DIR/music.new away, then drop the archive again\n",
       {{"music.zkr", "original"}, {"music.new", "theirs"}}},
      {"onto the archive, as it becomes the backup", 2, "music.new",
       "music.zkr",
       "Error: another program renamed or replaced files in the folder of "
       "DIR/music.zkr while the run renamed its own, so the conversion did "
       "not end as it should: DIR/music.zkr is another program's file, "
       "nothing is named DIR/music.zkr.bak, and DIR/music.new is the "
       "converted archive; nothing was deleted: check these files before "
       "you use or delete them\n",
       {{"music.zkr", "theirs"}, {"music.new", "conversion"}}},
      {"onto the output, as it takes the archive's name", 3,
       "music.zkr.bak", "music.new",
       "Error: another program renamed or replaced files in the folder of "
       "DIR/music.zkr while the run renamed its own, so the conversion did "
       "not end as it should: DIR/music.zkr is another program's file, "
       "DIR/music.zkr.bak is the original, and nothing is named "
       "DIR/music.new; nothing was deleted: check these files before you "
       "use or delete them\n",
       {{"music.zkr", "theirs"}, {"music.zkr.bak", "original"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Converted archive;
    // Beside the archive, so that the rename stays on its drive.
    const std::string staged = archive.dir.path() + "/../" +
                               fs::path(archive.dir.path()).filename().string() +
                               ".theirs";
    ASSERT_TRUE(writeFileBytes(staged, textBytes("another program's file")));
    const std::string script =
        "dir=$1 staged=$2 wait_for=$3 target=$4 when=$5 program=$6\n"
        "strace -f -o /dev/null -e "
        "inject=renameat2:delay_enter=8000000:when=$when \"$program\" "
        "\"$dir/music.zkr\" </dev/null >\"$dir.out\" 2>\"$dir.err\" & run=$!\n"
        "i=0; while [ ! -e \"$dir/$wait_for\" ] && [ $i -lt 6000 ]; do "
        "sleep 0.01; i=$((i + 1)); done\n"
        "sleep 2; mv -f \"$staged\" \"$dir/$target\"\n"
        "wait $run; echo $? >\"$dir.status\"\n";
    access_rights::LeaksUncheckedUnderTrace traced;
    RunResult shell = runProgram(
        "/bin/sh", {"-c", script, "sh", archive.dir.path(), staged, c.waitFor,
                    c.target, std::to_string(c.rename), ZKRUPDATE_PATH});
    ASSERT_EQ(0, shell.exitStatus) << shell.err;
    const std::string out = slurp(archive.dir.path() + ".out");
    const std::string err = slurp(archive.dir.path() + ".err");
    const int status = std::atoi(slurp(archive.dir.path() + ".status").c_str());
    for (const char* end : {".out", ".err", ".status"})
      std::remove((archive.dir.path() + end).c_str());

    EXPECT_EQ(1, status);
    EXPECT_EQ(std::string::npos, out.find("Done!")) << out;
    std::string error = c.error;
    for (size_t at; (at = error.find("DIR")) != std::string::npos;)
      error.replace(at, 3, archive.dir.path());
    EXPECT_EQ(error, err);
    std::set<std::string> names;
    for (const auto& held : c.holds) {
      names.insert(held.first);
      const Bytes bytes = readFileOrDie(archive.dir.file(held.first));
      if (held.second == "conversion")
        EXPECT_EQ(buildV150Archive(archive.plan), bytes) << held.first;
      else if (held.second == "original")
        EXPECT_EQ(archive.source, bytes) << held.first;
      else
        EXPECT_EQ(textBytes("another program's file"), bytes) << held.first;
    }
    EXPECT_EQ(names, archive.dir.names());
  }
#endif
}

#ifndef _WIN32
// The run's name changes and folder writes, in order, from strace's record
// of its calls: "rename FROM TO", "reserve NAME" (an exclusive create that
// holds a name for a rename), "sync" (a folder written to the disk).
std::vector<std::string> nameChangesOf(const std::string& trace) {
  std::vector<std::string> events;
  std::set<std::string> folders;
  std::istringstream lines(trace);
  auto base = [](const std::string& path) {
    return fs::path(path).filename().string();
  };
  auto quoted = [](const std::string& line, size_t from, size_t* end) {
    size_t open = line.find('"', from), close = line.find('"', open + 1);
    *end = close + 1;
    return line.substr(open + 1, close - open - 1);
  };
  for (std::string line; std::getline(lines, line);) {
    const size_t result = line.rfind(" = ");
    if (result == std::string::npos) continue;
    const std::string value = line.substr(result + 3);
    size_t end = 0;
    if (line.find("openat(") != std::string::npos) {
      const std::string path = quoted(line, 0, &end);
      if (line.find("O_DIRECTORY") != std::string::npos)
        folders.insert(value.substr(0, value.find(' ')));
      // O_LARGEFILE stands between them on a 32-bit system.
      else if (line.find("O_CREAT|O_EXCL|") != std::string::npos &&
               line.find("|O_NOFOLLOW") != std::string::npos)
        events.push_back("reserve " + base(path));
    } else if (line.find("close(") != std::string::npos) {
      const size_t at = line.find("close(") + 6;
      folders.erase(line.substr(at, line.find(')', at) - at));
    } else if (line.find("fsync(") != std::string::npos && value[0] == '0') {
      const size_t at = line.find("fsync(") + 6;
      if (folders.count(line.substr(at, line.find(')', at) - at)))
        events.push_back("sync");
    } else if (line.find("rename") != std::string::npos && value[0] == '0') {
      const std::string from = quoted(line, 0, &end);
      const std::string to = quoted(line, end, &end);
      events.push_back("rename " + base(from) + " " + base(to));
    }
  }
  return events;
}
#endif

// A power cut must leave the original under a name on any drive, even one
// that writes a folder's entries in any order, and a folder that a run can
// name: the folder goes to the disk after the conversion takes its name and
// before the original is renamed, after the original's rename and before
// the archive's name is given away, and after each name reserved for a
// rename.
TEST(ZkrupdateSwap, TheFolderReachesTheDiskBetweenTheRenames) {
#ifdef _WIN32
  GTEST_SKIP() << "the calls are recorded by strace; Windows writes renames "
                  "through";
#else
  const std::string noStrace = whyStraceCannotTrace();
  if (!noStrace.empty()) GTEST_SKIP() << noStrace;
  const struct {
    const char* name;
    bool placeholders;
    std::vector<std::string> events;
  } cases[] = {
      {"renames that refuse a taken name", false,
       {"rename music.tmp music.new", "sync", "rename music.zkr music.zkr.bak",
        "sync", "rename music.new music.zkr", "sync"}},
      {"names reserved by empty files", true,
       {"reserve music.new", "sync", "rename music.tmp music.new", "sync",
        "reserve music.zkr.bak", "sync", "rename music.zkr music.zkr.bak",
        "sync", "reserve music.zkr", "sync", "rename music.new music.zkr",
        "sync"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Converted archive;
    ScratchDir record;
    std::unique_ptr<access_rights::Preloaded> drive;
    if (c.placeholders)
      drive.reset(new access_rights::Preloaded(
          {{"ZKR_REFUSE_NOREPLACE", "22"}, {"ZKR_REFUSE_LINK", "1"}}));
    std::unique_ptr<access_rights::LeaksUncheckedUnderTrace> traced(
        new access_rights::LeaksUncheckedUnderTrace);
    RunResult run = runProgram(
        "strace", {"-f", "-o", record.file("trace"), "-e",
                   "trace=openat,close,fsync,rename,renameat2", ZKRUPDATE_PATH,
                   archive.path});
    traced.reset();
    drive.reset();
    EXPECT_EQ(0, run.exitStatus) << run.err;
    archive.expectConverted("traced");
    EXPECT_EQ(c.events, nameChangesOf(slurp(record.file("trace"))));
  }
#endif
}

// Another program deletes or moves the archive, or the body file, while the
// run works. The conversion, once finished, may be the last copy of the
// archive's content and is kept; a work file gone is said to be gone, not
// "could not be removed".
TEST(ZkrupdateSwap, FilesDeletedOrMovedDuringTheRunAreToldAsSuch) {
  ScratchDir reference;
  const std::string model = reference.file("music.zkr");
  writeLongArchive(model, 64u << 20);
  const Bytes original = readFileOrDie(model);
  ASSERT_EQ(0, runZkrupdate({model}).exitStatus);
  const Bytes converted = readFileOrDie(model);
  const struct {
    const char* name;
    const char* file;  // what goes, and where to: "" deletes
    const char* to;
    bool kept;  // the conversion is kept as music.new
  } cases[] = {
      {"the archive deleted", "music.zkr", "", true},
      {"the archive moved", "music.zkr", "elsewhere.zkr", true},
      {"the body file deleted", "music.tmp", "", false},
      {"the body file moved", "music.tmp", "elsewhere.tmp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (onWindows() && !*c.to) {
      std::cout << "[  SKIPPED ] " << c.name
                << ": Wine, as Windows on some drives, deletes a file that "
                   "a run holds only once the run lets go of it\n";
      continue;
    }
    ScratchDir dir;
    const std::string path = dir.file("music.zkr");
    ASSERT_TRUE(writeFileBytes(path, original));
    const std::string gone = dir.file(c.file);

    RunResult run = runPausedAt({path}, kBodyStage, [&] {
      if (*c.to)
        ASSERT_EQ(0, std::rename(gone.c_str(), dir.file(c.to).c_str()));
      else
        ASSERT_EQ(0, std::remove(gone.c_str()));
    });

    EXPECT_EQ(1, run.exitStatus) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("Done!"));
    std::set<std::string> names;
    if (*c.to) names.insert(c.to);
    if (c.kept) {
      EXPECT_EQ(consoleText("Error: " + path +
                            " was deleted or moved by another program during "
                            "the run; the converted archive is " +
                            dir.file("music.new") + ": rename it to " + path +
                            " to keep it\n"),
                run.err);
      names.insert("music.new");
      EXPECT_EQ(converted, readFileOrDie(dir.file("music.new")));
    } else {
      EXPECT_EQ(consoleText("Error: " + gone +
                            " was removed or moved by another program during "
                            "the run; " +
                            path + " was left as it was\n"),
                run.err);
      names.insert("music.zkr");
      EXPECT_EQ(original, readFileOrDie(path));
    }
    EXPECT_EQ(names, dir.names());
  }
}

// Another program appends to the archive during the run: the run finishes
// its work but does not put it in the archive's place, which would lose
// what was appended.
TEST(ZkrupdateSwap, AnArchiveChangedDuringTheRunIsNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "pausing a run midway takes a stop signal, which Windows lacks";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 256u << 20);
  const uint64_t length = fs::file_size(path);

  RunResult run = runPausedAt({path}, kBodyStage, [&] {
    std::ofstream(path, std::ios::binary | std::ios::app) << "appended";
  });

  EXPECT_EQ(1, run.exitStatus) << run.err;
  EXPECT_EQ("Error: " + path + " changed during the run; nothing was "
            "replaced\n",
            run.err);
  EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
  EXPECT_EQ(length + 8, fs::file_size(path));
#endif
}

// Another program rewrites the archive in place during the run, keeps its
// length and puts its modification time back (touch -r, a tool that
// "preserves the time"): the run must still see that the archive changed,
// and keep what that program wrote.
TEST(ZkrupdateSwap, AnArchiveRewrittenWithItsTimePutBackIsNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "pausing a run midway takes a stop signal, which Windows "
                  "lacks; there the run's handle keeps writers out";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 256u << 20);
  const uint64_t length = fs::file_size(path);
  struct stat before;
  ASSERT_EQ(0, stat(path.c_str(), &before));

  RunResult run = runPausedAt({path}, kBodyStage, [&] {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(9, pwrite(fd, "rewritten", 9, static_cast<off_t>(length - 9)));
    close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  });

  EXPECT_EQ(1, run.exitStatus) << run.err;
  EXPECT_EQ("Error: " + path + " changed during the run; nothing was "
            "replaced\n",
            run.err);
  EXPECT_EQ(std::string::npos, run.out.find("Done!"));
  EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
  struct stat after;
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(static_cast<off_t>(length), after.st_size);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(length - 9));
  std::string tail(9, '\0');
  in.read(&tail[0], 9);
  EXPECT_EQ("rewritten", tail);
#endif
}

// A program that holds the archive without sharing its deletion (a game
// reading it, an editor) would make the final rename fail: the run says so
// before any work, and creates nothing. One that shares it is no obstacle.
TEST(ZkrupdateSwap, AnArchiveHeldByAnotherProgramIsFoundBeforeTheWork) {
#ifndef _WIN32
  GTEST_SKIP() << "only on Windows does an open file hold up its rename";
#else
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
#endif
}

#ifdef _WIN32
bool sameFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         info.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
         info.nFileIndexHigh == file.nFileIndexHigh &&
         info.nFileIndexLow == file.nFileIndexLow;
}
#endif

// Another program that opens the archive for writing during the run (even
// one that shares everything) would change what the run already read, and
// its data would end up in the backup alone. The run holds the archive
// against writers until the swap; readers that share its deletion still
// read.
TEST(ZkrupdateSwap, NoOtherProgramWritesTheArchiveDuringTheRun) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows keeps other writers out through the run's handle";
#else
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
#endif
}

}  // namespace
