// What the converted archive keeps of its source: access rights, owner,
// and on Windows its read-only, hidden and system attributes.
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

// The converted archive, and the work files on the way, are no more open to
// others than the source was.
TEST(ZkrupdateAttributes, TheResultKeepsTheSourcesAccessRights) {
#ifdef _WIN32
  GTEST_SKIP() << "mode bits are POSIX's; Windows' attributes are the last case";
#else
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
#endif
}

// Root converting a user's archive leaves it the user's, with its mode.
TEST(ZkrupdateAttributes, RootKeepsTheOwnerOfTheArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "owners by uid and gid are POSIX's";
#else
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
#endif
}

// A read-only, hidden or system archive stays so once converted.
TEST(ZkrupdateAttributes, TheArchiveKeepsItsReadOnlyHiddenAndSystemAttributes) {
#ifndef _WIN32
  GTEST_SKIP() << "these attributes are Windows'; POSIX keeps mode bits";
#else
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
#endif
}

}  // namespace
