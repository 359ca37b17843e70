// Files in the way of the run's work files: leftovers of a run that was
// stopped, named all at once, and files a live run holds and folders,
// told apart; and what a run cut off between its renames leaves.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access_rights_posix.h"
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "other_programs_lock.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

const std::string kBodyStage = "Updating Sound Samples (HWL files)...";

// A taken work file name is found before the body pass, not after it: the
// run stops having read only the header.
TEST(ZkrupdateLeftovers, WorkFilesInTheWayStopTheRunBeforeTheWork) {
  for (const char* name : {"music.tmp", "music.new"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    std::string path = dir.file("music.zkr");
    ASSERT_TRUE(
        writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140))));
    makeFile(dir, name);
    RunResult run = runZkrupdate({path});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(consoleText(std::string("Reading main ZKR Header...\n") +
                          kPressEnter),
              run.out);
    EXPECT_EQ(0u, run.err.find("Error: " + dir.file(name) + " is in the way"))
        << run.err;
  }
}

// Leftovers no run holds keep the advice to move them, all named at once.
TEST(ZkrupdateLeftovers, SeveralLeftoversAreNamedInOneMessage) {
  Converted archive;
  for (const char* name : {"music.tmp", "music.new"})
    ASSERT_TRUE(writeFileBytes(archive.dir.file(name), textBytes("old")));
  RunResult run = runZkrupdate({archive.path});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(consoleText("Error: " + archive.dir.file("music.tmp") + " and " +
                        archive.dir.file("music.new") +
                        " are in the way: they already exist, and this run "
                        "does not overwrite them; they may be left over from "
                        "a run that was stopped: move or delete them, then "
                        "drop the archive again\n"),
            run.err);
  EXPECT_EQ(archive.source, readFileOrDie(archive.path));
}

// A folder with a work file's name is someone's own, not a leftover: it
// is named as a folder, and alone or beside a leftover file, each is told
// as what it is.
TEST(ZkrupdateLeftovers, AFolderInTheWayIsNamedAsAFolder) {
  const std::string oneFolder =
      " is in the way: it is a folder, and this run needs its name for a "
      "work file: rename or move the folder, then drop the archive again";
  struct Case {
    std::vector<const char*> folders;
    std::vector<const char*> files;
    std::string error;  // DIR/ the scratch folder
  };
  const std::vector<Case> cases = {
      {{"music.new"}, {}, "DIR/music.new" + oneFolder},
      {{"music.tmp"}, {}, "DIR/music.tmp" + oneFolder},
      {{"music.tmp", "music.new"},
       {},
       "DIR/music.tmp and DIR/music.new are in the way: they are folders, "
       "and this run needs their names for its work files: rename or move "
       "the folders, then drop the archive again"},
      {{"music.new"},
       {"music.tmp"},
       "DIR/music.tmp is in the way: it already exists, and this run does "
       "not overwrite it; it may be left over from a run that was stopped: "
       "move or delete it, then drop the archive again; DIR/music.new" +
           oneFolder},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string error = "Error: " + c.error + "\n";
    for (size_t at = error.find("DIR/"); at != std::string::npos;
         at = error.find("DIR/", at))
      error.replace(at, 4, dir.file(""));
    SCOPED_TRACE(error);
    std::string path = dir.file("music.zkr");
    Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
    ASSERT_TRUE(writeFileBytes(path, source));
    for (const char* folder : c.folders) {
#ifdef _WIN32
      ASSERT_TRUE(CreateDirectoryA(dir.file(folder).c_str(), nullptr));
#else
      ASSERT_EQ(0, mkdir(dir.file(folder).c_str(), 0755));
#endif
      ASSERT_TRUE(writeFileBytes(dir.file(folder) + "/mine", textBytes("x")));
    }
    for (const char* file : c.files) makeFile(dir, file);
    std::set<std::string> before = dir.names();

    RunResult run = runZkrupdate({path});

    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(consoleText(error), run.err);
    EXPECT_EQ(consoleText(std::string("Reading main ZKR Header...\n") +
                          kPressEnter),
              run.out);
    EXPECT_EQ(before, dir.names());
    EXPECT_EQ(source, readFileOrDie(path));
    for (const char* folder : c.folders)
      EXPECT_EQ(textBytes("x"), readFileOrDie(dir.file(folder) + "/mine"));
  }
}

std::string cutOffMessage(const ScratchDir& dir) {
  const std::string archive = dir.file("music.zkr");
  const std::string output = dir.file("music.new");
  const std::string backup = archive + ".bak";
  return "Error: " + archive +
         " is missing, and a run was stopped between its last two steps: " +
         output + " is the converted archive and " + backup +
         " the original; rename " + output + " to " + archive +
         " to keep the conversion, or " + backup + " back to " + archive +
         " to undo it\n";
}

// A run cut off between its renames leaves the original as music.zkr.bak,
// the conversion as music.new and no music.zkr. The next run says so and
// touches nothing, and either rename it offers gives a sound archive.
TEST(ZkrupdateLeftovers, ARunCutOffBetweenItsRenamesIsRecognised) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeping the conversion" : "undoing it");
    Converted archive;
    const std::string output = archive.dir.file("music.new");
    const std::string backup = archive.path + ".bak";
    const Bytes converted = buildV150Archive(archive.plan);
    ASSERT_EQ(0, std::rename(archive.path.c_str(), backup.c_str()));
    ASSERT_TRUE(writeFileBytes(output, converted));

    RunResult run = runZkrupdate({archive.path});

    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(consoleText(cutOffMessage(archive.dir)), run.err);
    EXPECT_EQ(kPressEnter, run.out);
    EXPECT_EQ((std::set<std::string>{"music.new", "music.zkr.bak"}),
              archive.dir.names());
    EXPECT_EQ(converted, readFileOrDie(output));
    EXPECT_EQ(archive.source, readFileOrDie(backup));

    if (keep) {
      ASSERT_EQ(0, std::rename(output.c_str(), archive.path.c_str()));
      EXPECT_EQ("", zkrinfoCheckProblem(archive.path));
    } else {
      ASSERT_EQ(0, std::rename(backup.c_str(), archive.path.c_str()));
      ASSERT_EQ(0, std::remove(output.c_str()));
      run = runZkrupdate({archive.path});
      EXPECT_EQ(0, run.exitStatus) << run.err;
      archive.expectConverted("converted again");
    }
  }

  // Only that very state is taken for it: with either file missing, or a
  // folder in its place, the archive is simply not there.
  struct Case {
    const char* name;
    bool backup, output;
    const char* folder;  // made in place of one of them, when set
  };
  const std::vector<Case> cases = {
      {"no backup", false, true, nullptr},
      {"no converted archive", true, false, nullptr},
      {"neither", false, false, nullptr},
      {"a folder named like the conversion", true, false, "music.new"},
      {"a folder named like the backup", false, true, "music.zkr.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.backup) makeFile(dir, "music.zkr.bak");
    if (c.output) makeFile(dir, "music.new");
    if (c.folder) {
#ifdef _WIN32
      ASSERT_TRUE(CreateDirectoryA(dir.file(c.folder).c_str(), nullptr));
#else
      ASSERT_EQ(0, mkdir(dir.file(c.folder).c_str(), 0755));
#endif
    }
    std::set<std::string> before = dir.names();
    const std::string path = dir.file("music.zkr");

    RunResult run = runZkrupdate({path});

    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(consoleText("Error: cannot open " + path + ": " +
                          missingFileReason() + "\n"),
              run.err);
    EXPECT_EQ(before, dir.names());
    // zkrinfo judges the folder by the same rule.
    RunResult check = runZkrinfo({"--check", path});
    EXPECT_EQ(std::string::npos, (check.out + check.err).find("was stopped"))
        << check.out << check.err;
  }
}

// The state made for real: a run killed (SIGKILL) as it makes its last
// rename, which the system then never makes. The next run names it, and
// the file it calls the converted archive is the exact conversion.
TEST(ZkrupdateLeftovers, ARunKilledBetweenItsRenamesIsRecognised) {
#ifdef _WIN32
  GTEST_SKIP() << "the kill is placed by strace, which Windows lacks";
#else
  // strace stops the run at its third rename with SIGKILL: the body file's
  // to the output's name and the backup's are made, the last never is.
  const std::string noStrace = whyStraceCannotTrace();
  if (!noStrace.empty()) GTEST_SKIP() << noStrace;
  Converted archive;
  RunResult killed = runProgram(
      "strace", {"-f", "-o", "/dev/null", "-e",
                 "inject=renameat2:error=EIO:signal=SIGKILL:when=3",
                 ZKRUPDATE_PATH, archive.path});
  if (killed.exitStatus == 0)
    GTEST_SKIP() << "the renames here are not made by renameat2";
  ASSERT_EQ((std::set<std::string>{"music.new", "music.zkr.bak"}),
            archive.dir.names())
      << killed.out << killed.err;

  RunResult run = runZkrupdate({archive.path});

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(cutOffMessage(archive.dir), run.err);
  EXPECT_EQ((std::set<std::string>{"music.new", "music.zkr.bak"}),
            archive.dir.names());
  EXPECT_EQ(buildV150Archive(archive.plan),
            readFileOrDie(archive.dir.file("music.new")));
  EXPECT_EQ(archive.source, readFileOrDie(archive.path + ".bak"));
#endif
}

// A second run on an archive that a live run is converting is told so, and
// leaves the first run's files alone; the first run then finishes.
TEST(ZkrupdateLeftovers, ASecondRunNamesTheLiveOne) {
#ifdef _WIN32
  GTEST_SKIP() << "pausing a run midway takes a stop signal, which Windows lacks";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 256u << 20);
  RunResult second;

  RunResult first = runPausedAt({path}, kBodyStage, [&] {
    second = runZkrupdate({path});
  });

  EXPECT_EQ(1, second.exitStatus);
  EXPECT_EQ(consoleText("Error: " + dir.file("music.tmp") +
                        " is being written by another run of zkrupdate; "
                        "wait for it to end\n"),
            second.err);
  EXPECT_EQ(consoleText(std::string("Reading main ZKR Header...\n") +
                        kPressEnter),
            second.out);
  EXPECT_EQ(0, first.exitStatus) << first.err;
  EXPECT_EQ(conversionTranscript(false), first.out);
  EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
            dir.names());
  EXPECT_EQ("", zkrinfoCheckProblem(path));
#endif
}

// A leftover that an unrelated program holds open and locked is named as
// that program's: waiting for a run would not help. A leftover beside it
// that nobody holds keeps its own advice in the same line.
TEST(ZkrupdateLeftovers, ALeftoverLockedByAnotherProgramIsNamedAsSuch) {
  const std::string leftoverAdvice =
      " is in the way: it already exists, and this run does not overwrite "
      "it; it may be left over from a run that was stopped: move or delete "
      "it, then drop the archive again\n";
  const std::string folderAdvice =
      " is in the way: it is a folder, and this run needs its name for a "
      "work file: rename or move the folder, then drop the archive again\n";
  struct {
    const char* locked;
    const char* alsoThere;  // or null
    bool folder;            // alsoThere is a folder, not a leftover file
  } cases[] = {{"music.tmp", nullptr, false},
               {"music.new", nullptr, false},
               {"music.new", "music.tmp", false},
               {"music.tmp", "music.new", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locked) + (c.alsoThere ? " and more" : ""));
    Converted archive;
    const std::string locked = archive.dir.file(c.locked);
    ASSERT_TRUE(writeFileBytes(locked, textBytes("theirs")));
    std::set<std::string> names = {"music.zkr", c.locked};
    std::string expected = "Error: " + locked +
                           " is held open and locked by another program; "
                           "close that program, or delete " +
                           locked + " if it is left over";
    if (c.alsoThere) {
      const std::string also = archive.dir.file(c.alsoThere);
      if (c.folder)
        ASSERT_TRUE(std::filesystem::create_directory(also));
      else
        ASSERT_TRUE(writeFileBytes(also, textBytes("old")));
      names.insert(c.alsoThere);
      expected += "; " + also + (c.folder ? folderAdvice : leftoverAdvice);
    } else {
      expected += ", then drop the archive again\n";
    }
    RunResult run;
    {
      OtherProgramsLock lock(locked);
      ASSERT_TRUE(lock.held());
      run = runZkrupdate({archive.path});
    }
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(consoleText(expected), run.err);
    EXPECT_EQ(consoleText(std::string("Reading main ZKR Header...\n") +
                          kPressEnter),
              run.out);
    EXPECT_EQ(names, archive.dir.names());
    EXPECT_EQ(textBytes("theirs"), readFileOrDie(locked));
    EXPECT_EQ(archive.source, readFileOrDie(archive.path));
  }
}

#ifdef _WIN32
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
#endif

// A work file that another program holds for a moment neither fails the
// run nor stays behind: the delete or rename is tried again.
TEST(ZkrupdateLeftovers, AWorkFileHeldForAMomentIsWaitedFor) {
#ifndef _WIN32
  GTEST_SKIP() << "only on Windows does another program's handle hold up a delete";
#else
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
#endif
}

#ifdef _WIN32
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
#endif

// A work file held for good: the renames and the cleanup share one short
// wait, nothing is tried again once the message is out, and the message
// names what is on the disk.
TEST(ZkrupdateLeftovers, AWorkFileHeldForGoodEndsTheRunSoonAndTruthfully) {
#ifndef _WIN32
  GTEST_SKIP() << "only on Windows does another program's handle hold up a delete";
#else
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
#endif
}

// A delete the drive takes and does not make (Wine's, in a Linux folder
// marked append-only): the work file is still there, and the run says so
// rather than leave it unnamed for the next run to blame on a stopped one.
TEST(ZkrupdateLeftovers, AWorkFileTheDriveKeepsAfterItsDeleteIsNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "the kept delete is made by the preloaded library; Wine's "
                  "own case is in swap_test";
#else
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  writeLongArchive(path, 1u << 20);
  Bytes source = readFileOrDie(path);
  RunResult run;
  {
    access_rights::Preloaded drive(
        {{"ZKR_KEEP_UNLINKED", "1"}, {"ZKR_ROOM", "100000"}});
    run = runZkrupdate({path});
  }

  EXPECT_EQ(1, run.exitStatus);
  const std::string body = dir.file("music.tmp");
  EXPECT_EQ("Error: cannot write to " + body + ": No space left on device; " +
                body +
                " could not be removed: the system took its deletion, but it "
                "is still there; delete it before the next run\n",
            run.err);
  EXPECT_EQ((std::set<std::string>{"music.zkr", "music.tmp"}), dir.names());
  EXPECT_EQ(source, readFileOrDie(path));
#endif
}

}  // namespace
