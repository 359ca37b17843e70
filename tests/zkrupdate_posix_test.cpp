// Failures that only POSIX systems can stage: a named pipe in the archive's
// place, and a full disk, simulated with a file-size limit on the run.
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

}  // namespace
