// What only POSIX systems can stage: a named pipe in the archive's place, a
// full disk, simulated with a file-size limit on the run, and a shortage of
// address space.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive_builder.h"
#include "failure_check.h"
#include "test_support.h"

namespace {

// The v140 sample archive with one large record added, so that its body
// file and output outgrow small file-size limits at known points.
ArchivePlan largePlan() {
  ArchivePlan plan = sampleArchivePlan(0x140);
  RecordPlan big;
  big.data = patternBytes(200000, 99);
  plan.records.push_back(big);
  return plan;
}

size_t bodyLength(const ArchivePlan& plan) {
  return buildV150Archive(plan).size() - 24 - 56 * plan.ids.size();
}

TEST(ZkrupdatePosix, FailuresOnlyPosixCanStageLeaveEverythingAsItWas) {
  auto none = [](const ScratchDir&) {};
  const FailureCase cases[] = {
      {"a named pipe named like an archive", [] { return Bytes(); },
       [](const ScratchDir& d) {
         ASSERT_EQ(0, mkfifo(d.file("music.zkr").c_str(), 0644));
       },
       "cannot open DIR/music.zkr: not a regular file"},
      {"disk full while writing the body file",
       [] { return buildBetaArchive(largePlan()); }, none,
       "DIR/music.tmp: File too large", 4096},
      {"disk full while writing the output",
       [] { return buildBetaArchive(largePlan()); }, none,
       "DIR/music.new: File too large", bodyLength(largePlan()) + 100},
  };
  for (const FailureCase& c : cases) expectCleanFailure(c);
}


enum Stage { kBodyPass, kIdTable, kAppend };

// The stage a run had reached, from the progress lines it printed.
Stage stageReached(const std::string& out) {
  if (out.find("Appending Sound Samples") != std::string::npos) return kAppend;
  if (out.find("Updating Sound IDs Table...") != std::string::npos)
    return kIdTable;
  return kBodyPass;
}

// Sample data larger than any stream buffer, so that writes fail in the
// middle of a record rather than at the final flush.
ArchivePlan bigDataPlan() {
  ArchivePlan plan = sampleArchivePlan(0x140);
  RecordPlan big;
  big.data = patternBytes(3 << 20, 7);
  plan.records.push_back(big);
  return plan;
}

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

// A full disk at points in each stage: the body pass, the ID table and the
// append.
TEST(ZkrupdatePosix, AFullDiskAtAnyStageLeavesNoTrace) {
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
  } cases[] = {
      // The limit holds for the captured console output too: keep room.
      {{"early in the first record", source(bigData), none,
        "DIR/music.tmp: File too large", 1024},
       kBodyPass},
      {{"halfway through a large record", source(bigData), none,
        "DIR/music.tmp: File too large", body / 2},
       kBodyPass},
      {{"one byte short of the body", source(bigData), none,
        "DIR/music.tmp: File too large", body - 1},
       kBodyPass},
      {{"just past the body's length, in the ID table", source(manyIds), none,
        "DIR/music.new: File too large", body + 10},
       kIdTable},
      {{"halfway through the ID table", source(manyIds), none,
        "DIR/music.new: File too large", (body + manyIdsTable) / 2},
       kIdTable},
      {{"halfway through the appended body", source(manyIds), none,
        "DIR/music.new: File too large", manyIdsTable + body / 2},
       kAppend},
      {{"one byte short of the output", source(bigData), none,
        "DIR/music.new: File too large", fewIdsTable + body - 1},
       kAppend},
  };
  for (const auto& c : cases) {
    RunResult run;
    expectCleanFailure(c.failure, &run);
    EXPECT_EQ(c.stage, stageReached(run.out)) << c.failure.name << "\n"
                                              << run.out;
  }
}

// The converted archive, and the work files on the way, are no more open to
// others than the source was.
TEST(ZkrupdatePosix, TheResultKeepsTheSourcesAccessRights) {
  for (mode_t mode : {0600, 0640, 0444, 0755}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    std::string path = dir.file("music.zkr");
    ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140))));
    ASSERT_EQ(0, chmod(path.c_str(), mode));

    RunResult run = runZkrupdate({path});

    ASSERT_EQ(0, run.exitStatus) << run.err;
    for (const std::string& name : {path, path + ".bak"}) {
      struct stat info;
      ASSERT_EQ(0, stat(name.c_str(), &info));
      EXPECT_EQ(mode, info.st_mode & 0777) << name;
    }
  }
}

// The ID pass reads small records' heads through a mapping of the body file
// where it can; without the address space for one it reads them from the
// file, and the result is the same.
TEST(ZkrupdatePosix, WithoutRoomToMapTheBodyTheHeadsAreRead) {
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
}

}  // namespace
