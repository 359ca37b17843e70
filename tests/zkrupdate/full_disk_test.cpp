// A disk without room for the run: found before the work where the file
// system says how much is free, else reported in the system's words when a
// write fails, at any stage, with nothing left behind. POSIX stands in a
// file-size limit on the run for the full disk.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "platform/file.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// The v140 sample archive with one large record added, so that its body
// file and output outgrow small file-size limits at known points.
ArchivePlan largePlan() {
  ArchivePlan plan = sampleArchivePlan(0x140);
  RecordPlan big;
  big.data = patternBytes(200000, 99);
  plan.records.push_back(big);
  return plan;
}
#endif

TEST(ZkrupdateFullDisk, AFullBodyFileOrOutputLeavesEverythingAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit per process is POSIX's";
#else
  auto none = [](const ScratchDir&) {};
  auto source = [] { return buildBetaArchive(largePlan()); };
  const uint64_t body = bodyLength(largePlan());
  FailureCase cases[] = {
      {"a file-size limit while writing the body", source, none,
       "DIR/music.tmp: File too large", 4096},
      {"a full disk while writing the body", source, none,
       "DIR/music.tmp: No space left on device"},
      {"a full disk while writing the ID table in front of the body", source,
       none, "DIR/music.tmp: No space left on device"},
      {"a full disk while the archive is written anew, on a drive that "
       "drops overwrites",
       source, none, "DIR/music.new: No space left on device"},
  };
  cases[1].room = body / 2;
  cases[2].room = body + 100;
  // The body, then the header, the ID table and half the body again; the
  // writes the drive drops take no room.
  cases[3].room = (24 + 56 * 5) + body + body / 2;
  cases[3].dropsOverwrites = true;
  for (const FailureCase& c : cases) expectCleanFailure(c);
#endif
}

#ifndef _WIN32
enum Stage { kBodyPass, kIdTable, kAppend };
#endif

#ifndef _WIN32
// The stage a run had reached, from the progress lines it printed.
Stage stageReached(const std::string& out) {
  if (out.find("Appending Sound Samples") != std::string::npos) return kAppend;
  if (out.find("Updating Sound IDs Table...") != std::string::npos)
    return kIdTable;
  return kBodyPass;
}
#endif

#ifndef _WIN32
// Sample data larger than any stream buffer, so that writes fail in the
// middle of a record rather than at the final flush.
ArchivePlan bigDataPlan() {
  ArchivePlan plan = sampleArchivePlan(0x140);
  RecordPlan big;
  big.data = patternBytes(3 << 20, 7);
  plan.records.push_back(big);
  return plan;
}
#endif

#ifndef _WIN32
// With an ID table larger than any stream buffer and than the body, so that
// a limit can fall inside the ID table, or inside the body appended after it.
ArchivePlan manyIdsPlan() {
  ArchivePlan plan = bigDataPlan();
  IdPlan id;
  for (int i = 0; i < 100000; ++i) {
    id.soundId = 0x10000 + i;
    id.record = i % static_cast<int>(plan.records.size());
    plan.ids.push_back(id);
  }
  return plan;
}
#endif

// A full disk at points in each stage: the body pass, the ID table and,
// on a drive that keeps no overwrites, the archive written anew.
TEST(ZkrupdateFullDisk, AFullDiskAtAnyStageLeavesNoTrace) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit per process is POSIX's";
#else
  const ArchivePlan bigData = bigDataPlan(), manyIds = manyIdsPlan();
  const uint64_t body = bodyLength(bigData), fewIdsTable = 24 + 56 * 5;
  const uint64_t manyIdsTable = 24 + 56 * uint64_t{manyIds.ids.size()};
  ASSERT_EQ(body, bodyLength(manyIds));
  ASSERT_LT(body, manyIdsTable);
  auto none = [](const ScratchDir&) {};
  auto source = [](const ArchivePlan& plan) {
    return [plan] { return buildBetaArchive(plan); };
  };
  const struct {
    FailureCase failure;
    Stage stage;
    uint64_t room = 0;  // what the disk takes, when it fills
    bool dropsOverwrites = false;
  } cases[] = {
      // The limit holds for the captured console output too: keep room.
      {{"early in the first record", source(bigData), none,
        "DIR/music.tmp: File too large", 1024},
       kBodyPass},
      {{"halfway through a large record", source(bigData), none,
        "DIR/music.tmp: File too large", fewIdsTable + body / 2},
       kBodyPass},
      {{"one byte short of the body", source(bigData), none,
        "DIR/music.tmp: File too large", fewIdsTable + body - 1},
       kBodyPass},
      // The body lies behind the room for the ID table: only a disk that
      // fills can stop the ID table, whose writes go into that room.
      {{"just past the body's length, in the ID table", source(manyIds), none,
        "DIR/music.tmp: No space left on device"},
       kIdTable, body + 100},
      {{"halfway through the ID table", source(manyIds), none,
        "DIR/music.tmp: No space left on device"},
       kIdTable, body + manyIdsTable / 2},
      {{"one byte short of the archive", source(bigData), none,
        "DIR/music.tmp: No space left on device"},
       kIdTable, fewIdsTable + body - 1},
      {{"halfway through the archive written anew on a drive that drops "
        "overwrites",
        source(manyIds), none, "DIR/music.new: No space left on device"},
       kAppend, manyIdsTable + body + body / 2, true},
  };
  for (const auto& c : cases) {
    RunResult run;
    FailureCase failure = c.failure;
    failure.room = c.room;
    failure.dropsOverwrites = c.dropsOverwrites;
    expectCleanFailure(failure, &run);
    EXPECT_EQ(c.stage, stageReached(run.out)) << c.failure.name << "\n"
                                              << run.out;
  }
#endif
}

// A file-size limit (ulimit -f) with the signal's default action: the write
// fails, and the run cleans up and says so, rather than being killed.
TEST(ZkrupdateFullDisk, AFileSizeLimitFailsTheRunCleanly) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit per process is POSIX's";
#else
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
#endif
}

// A filesystem too small for the run: found before the work, with nothing
// created. Needs a small tmpfs, which only root may mount.
TEST(ZkrupdateFullDisk, TooLittleSpaceIsFoundBeforeTheWork) {
#ifdef _WIN32
  GTEST_SKIP() << "the small file system here is a tmpfs; Windows has its own case below";
#else
  ScratchDir dir;
  const std::string mountPoint = dir.file("small");
  ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
  TmpfsMount small(mountPoint, "size=1m");
  if (!small.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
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
  // The converted archive, which is about the archive's size: the 601 KB
  // archive needs 601 KB, and the 1 MiB drive holds it once.
  EXPECT_EQ(0u, run.err.find("Error: not enough free space for " + path +
                             ": the run needs 601 KB and "))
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
#endif
}

// What follows the Foley table is never read nor written: an archive with
// 4 GiB of trailing bytes, whose v150 form is a few hundred bytes, converts
// on a drive with 1 MiB free. Needs a small tmpfs, which only root may mount.
TEST(ZkrupdateFullDisk, BytesAfterTheFoleyTableNeedNoRoom) {
#ifdef _WIN32
  GTEST_SKIP() << "the small file system here is a tmpfs";
#else
  ScratchDir dir;
  const std::string mountPoint = dir.file("small");
  ASSERT_EQ(0, mkdir(mountPoint.c_str(), 0755));
  TmpfsMount small(mountPoint, "size=1m");
  if (!small.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
  const std::string path = mountPoint + "/music.zkr";
  ArchivePlan plan = sampleArchivePlan(0x140);
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
  const uint64_t length = uint64_t{4} << 30;
  fs::resize_file(path, length);  // a hole: it costs no room itself

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
  EXPECT_EQ(length, fs::file_size(path + ".bak"));
#endif
}

// A drive without room for the run stops it before the work, with nothing
// created; and a write that a full drive cuts short names the full disk in
// the system's words, not the C library's stale reason. Needs the small
// drive T: that the test run sets up where it may.
TEST(ZkrupdateFullDisk, AFullDiskIsFoundBeforeTheWorkOrReportedInTheSystemsWords) {
#ifndef _WIN32
  GTEST_SKIP() << "the small drive T: is Wine's; POSIX has its own cases above";
#else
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
  Status failure;
  {
    File file;
    Status created = file.createNew(filler);
    ASSERT_TRUE(created.ok()) << created.message;
    std::string chunk(64 << 10, 'x');
    for (int i = 0; i < 64 && failure.ok(); ++i)  // 4 MiB: more than it holds
      failure = file.append(chunk.data(), chunk.size());
  }
  bool cut = !failure.ok();
  DeleteFileA(filler.c_str());
  RemoveDirectoryA(folder.c_str());

  ASSERT_TRUE(cut) << "the small drive took 4 MiB";
  EXPECT_TRUE(failure.targetFull()) << failure.message;
  EXPECT_EQ("cannot write to " + filler + ": " +
                windowsErrorText(ERROR_DISK_FULL),
            failure.message);
#endif
}

// On an overlay, the rename that keeps the original copies a file of the
// lower layer whole into the upper one: the check before the work counts
// that copy, and a run that could not end is refused before it starts, by
// zkrinfo --check too; one that fits, with the copy, converts. An archive
// the upper layer holds already takes its room there, and is renamed where
// it lies. Needs root, to mount the overlay on a 100 MB tmpfs.
TEST(ZkrupdateFullDisk, AnOverlaysCopyOfTheArchiveIsCountedBeforeTheWork) {
#ifdef _WIN32
  GTEST_SKIP() << "overlays are Linux's";
#else
  struct {
    const char* name;
    size_t megabytes;
    bool inLowerLayer;
    bool converts;
  } cases[] = {
      {"64 MB in the lower layer", 64, true, false},
      {"40 MB in the lower layer", 40, true, true},
      {"40 MB in the upper layer", 40, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Converting 40 MB under the checker takes long; refusing takes little.
    if (c.converts && runsWrapped()) continue;
    ScratchDir dir;
    const std::string lower = dir.file("lower"), upper = dir.file("upper"),
                      merged = dir.file("merged");
    for (const std::string& folder : {lower, upper, merged})
      ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    TmpfsMount upperDrive(upper, "size=100m");
    if (!upperDrive.mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    for (const char* part : {"/data", "/work"})
      ASSERT_EQ(0, mkdir((upper + part).c_str(), 0755));
    ArchivePlan plan = sampleArchivePlan(0x140);
    RecordPlan big;
    big.data = patternBytes(c.megabytes << 20, 6);
    plan.records.push_back(big);
    const Bytes source = buildBetaArchive(plan);
    if (c.inLowerLayer) {
      ASSERT_TRUE(writeFileBytes(lower + "/music.zkr", source));
    }
    TmpfsMount overlay(merged, "overlay",
                       "lowerdir=" + lower + ",upperdir=" + upper +
                           "/data,workdir=" + upper + "/work");
    if (!overlay.mounted())
      GTEST_SKIP() << "cannot mount an overlay here: " << strerror(errno);
    const std::string path = merged + "/music.zkr";
    if (!c.inLowerLayer) {
      ASSERT_TRUE(writeFileBytes(path, source));
    }

    RunResult check = runZkrinfo({"--check", path});
    RunResult run = runZkrupdate({path});

    if (c.converts) {
      EXPECT_EQ(0, run.exitStatus) << run.err;
      EXPECT_EQ(0, check.exitStatus) << check.err;
      EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
      EXPECT_EQ(source, readFileOrDie(path + ".bak"));
      continue;
    }
    const std::string error =
        "not enough free space for " + path + ": the run needs " +
        std::to_string((2 * source.size() + 999999) / 1000000) +
        " MB, with the copy of the archive that the overlay file system "
        "makes to rename it, and ";
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(std::string("Reading main ZKR Header...\n") + kPressEnter,
              run.out);
    EXPECT_EQ(0u, run.err.find("Error: " + error)) << run.err;
    EXPECT_EQ(source, readFileOrDie(path));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(merged))
      names.insert(e.path().filename().string());
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, names);
    EXPECT_EQ(1, check.exitStatus);
    EXPECT_NE(std::string::npos, check.err.find(error)) << check.err;
  }
#endif
}

}  // namespace
