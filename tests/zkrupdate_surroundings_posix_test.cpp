// The run in the surroundings users' machines give it: standard streams
// that were never opened, a reader that goes away, limits on file size and
// memory, another program or another run at work in the same folder, root
// converting a user's archive, a folder that may be written but not read.
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "test_support.h"
#include "test_support_posix.h"

namespace fs = std::filesystem;

namespace {

const char kPressEnter[] = "Press [enter key] to exit.";
const std::string kBodyStage = "Updating Sound Samples (HWL files)...";

struct Converted {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  Converted() { EXPECT_TRUE(writeFileBytes(path, source)); }

  // The archive converted exactly, the original kept, nothing else.
  void expectConverted(const std::string& context) {
    SCOPED_TRACE(context);
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
    EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
              dir.names());
  }
};

// Started with any of its standard streams closed, the run converts exactly
// and its texts go where the open streams go, never into a file of the run.
TEST(ZkrupdateSurroundings, ClosedStandardStreamsChangeNothing) {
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
}

// A pipe whose reader has gone (zkrupdate music.zkr | head -n1) neither
// kills the run nor fails it: the archive is converted.
TEST(ZkrupdateSurroundings, AReaderThatWentAwayDoesNotStopTheRun) {
  Converted archive;
  RunOptions options;
  options.outputReaderGone = true;
  RunResult run = runZkrupdate({archive.path}, options);
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  archive.expectConverted("reader gone");
}

// A file-size limit (ulimit -f) with the signal's default action: the write
// fails, and the run cleans up and says so, rather than being killed.
TEST(ZkrupdateSurroundings, AFileSizeLimitFailsTheRunCleanly) {
  Converted archive;
  ArchivePlan plan = archive.plan;
  RecordPlan big;
  big.data = patternBytes(200000, 99);
  plan.records.push_back(big);
  Bytes source = buildBetaArchive(plan);
  ASSERT_TRUE(writeFileBytes(archive.path, source));
  RunOptions options;
  options.fileSizeLimit = 100000;
  options.sizeSignalDefault = true;

  RunResult run = runZkrupdate({archive.path}, options);

  EXPECT_EQ(1, run.exitStatus) << run.err;
  EXPECT_EQ(0u, run.err.find("Error: cannot write to " +
                             archive.dir.file("music.tmp") +
                             ": File too large"))
      << run.err;
  EXPECT_EQ(source, readFileOrDie(archive.path));
  EXPECT_EQ(std::set<std::string>{"music.zkr"}, archive.dir.names());
}

// Short of address space, at whatever point memory runs out, the run either
// converts or fails with a clean message; it is never killed, and never
// leaves a file behind.
TEST(ZkrupdateSurroundings, LittleAddressSpaceFailsCleanlyOrConverts) {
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
}

// Root converting a user's archive leaves it the user's, with its mode.
TEST(ZkrupdateSurroundings, RootKeepsTheOwnerOfTheArchive) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give files away";
  Converted archive;
  const uid_t nobody = 65534;
  ASSERT_EQ(0, chown(archive.path.c_str(), nobody, nobody));
  ASSERT_EQ(0, chmod(archive.path.c_str(), 0600));

  RunResult run = runZkrupdate({archive.path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  archive.expectConverted("owned by nobody");
  for (const std::string& name : {archive.path, archive.path + ".bak"}) {
    struct stat info;
    ASSERT_EQ(0, stat(name.c_str(), &info));
    EXPECT_EQ(nobody, info.st_uid) << name;
    EXPECT_EQ(nobody, info.st_gid) << name;
    EXPECT_EQ(0600u, info.st_mode & 0777) << name;
  }
}

// A folder its owner may write but not read (mode 333): the conversion is
// done, and only the folder's trip to the disk is left to the system, which
// is worth a warning, not an error.
TEST(ZkrupdateSurroundings, AFolderThatCannotBeReadStillEndsInDone) {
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
}

// A run paused in its body pass (Ctrl+Z) whose body file another program
// replaces meanwhile: the run must not take that file's bytes for its own,
// nor remove it.
TEST(ZkrupdateSurroundings, ABodyFileSwappedUnderAPausedRunIsLeftAlone) {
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
}

// A second run on an archive that a live run is converting is told so, and
// leaves the first run's files alone; the first run then finishes.
TEST(ZkrupdateSurroundings, ASecondRunNamesTheLiveOne) {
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
}

// Leftovers no run holds keep the advice to move them, all named at once.
TEST(ZkrupdateSurroundings, SeveralLeftoversAreNamedInOneMessage) {
  Converted archive;
  for (const char* name : {"music.tmp", "music.new"})
    ASSERT_TRUE(writeFileBytes(archive.dir.file(name), textBytes("old")));
  RunResult run = runZkrupdate({archive.path});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("Error: " + archive.dir.file("music.tmp") + " and " +
                archive.dir.file("music.new") +
                " are in the way: they already exist, and this run does not "
                "overwrite them; they may be left over from a run that was "
                "stopped: move or delete them, then drop the archive again\n",
            run.err);
  EXPECT_EQ(archive.source, readFileOrDie(archive.path));
}

// Another program appends to the archive during the run: the run finishes
// its work but does not put it in the archive's place, which would lose
// what was appended.
TEST(ZkrupdateSurroundings, AnArchiveChangedDuringTheRunIsNotReplaced) {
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
}

// A filesystem too small for the run: found before the work, with nothing
// created. Needs a small tmpfs, which only root may mount.
TEST(ZkrupdateSurroundings, TooLittleSpaceIsFoundBeforeTheWork) {
  ScratchDir dir;
  const std::string mountPoint = dir.file("small");
  ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::string path = mountPoint + "/music.zkr";
  ArchivePlan plan = sampleArchivePlan(0x140);
  RecordPlan big;
  big.data = patternBytes(600000, 4);
  plan.records.push_back(big);
  Bytes source = buildBetaArchive(plan);
  ASSERT_TRUE(writeFileBytes(path, source));

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(std::string("Reading main ZKR Header...\n") + kPressEnter,
            run.out);
  // The body file and the output, each about the archive's size: the 601
  // KB archive needs 1202 KB (an estimate up to 4 bytes per record high).
  EXPECT_EQ(0u, run.err.find("Error: not enough free space for " + path +
                             ": the run needs 1202 KB and "))
      << run.err;
  EXPECT_NE(std::string::npos, run.err.find(" KB are free\n")) << run.err;
  EXPECT_EQ(source, readFileOrDie(path));
  EXPECT_EQ(std::set<std::string>{"music.zkr"},
            [&] {
              std::set<std::string> names;
              for (const auto& e : fs::directory_iterator(mountPoint))
                names.insert(e.path().filename().string());
              return names;
            }());
}

}  // namespace
