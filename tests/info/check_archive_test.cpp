// The check in-process: a sound v150 archive passes with its summary line,
// and each inconsistency is found at its offset, in the words the run
// reports it with.
#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/check_archive_cases.h"
#include "test_support.h"

namespace {

TEST(CheckArchive, ASoundV150ArchivePasses) {
  ScratchDir dir;
  std::string path = dir.file("a.zkr");
  ASSERT_TRUE(writeFileBytes(path, goodV150()));
  CheckResult result;
  int warnings = 0;
  checkArchiveFile(
      path, [&](const Status&) { ++warnings; }, &result);
  ASSERT_EQ(kConsistentV150, result.verdict)
      << problemText(path, result.problem);
  EXPECT_EQ(0, warnings);
  EXPECT_EQ("OK: " + path +
                " is a consistent v150 archive: 5 sound IDs, 4 "
                "sample records, 2 Foley entries, 866 bytes\n",
            checkOkLine(path, result));
}

TEST(CheckArchive, CatchesEachKindOfInconsistencyAtItsOffset) {
  for (const CorruptCase& c : corruptCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("bad.zkr");
    ASSERT_TRUE(writeFileBytes(path, c.bytes()));
    CheckResult result;
    checkArchiveFile(
        path, [](const Status&) {}, &result);
    EXPECT_EQ(kBroken, result.verdict);
    EXPECT_EQ(withPath(c.expectedError, path),
              problemText(path, result.problem));
  }
}

}  // namespace
