// Access rights: a new file takes its model's mode, ACL, extended
// attributes and owner (POSIX) or security descriptor (Windows), and says
// what the file system cannot hold. The cases of one behaviour on POSIX and
// on Windows sit together; each is skipped where it cannot apply.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "test_support_win32.h"
#else
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "access_rights_posix.h"
#endif

#include "platform/access_rights.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "test_support.h"

namespace {

// A converted archive is no more open to others than its source, and keeps
// its read-only, hidden and system marks.
TEST(AccessRights, ANewFileTakesTheRightsAndMarksOfItsModel) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
#ifdef _WIN32
  const DWORD marks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(widePath(dir.file("model")).c_str(), marks));
#else
  ASSERT_EQ(0, chmod(dir.file("model").c_str(), 0604));
#endif
  File model, made;
  ASSERT_TRUE(model.openForReading(dir.file("model")).ok());
  ASSERT_TRUE(made.createNew(dir.file("made")).ok());
  std::vector<std::string> notKept;
  Status status = matchAccessRights(model, made, true, &notKept);
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_TRUE(notKept.empty()) << notKept[0];
  status = matchOwner(model, made);
  EXPECT_TRUE(status.ok()) << status.message;
  // Still written through the handle it was opened with.
  ASSERT_TRUE(made.append("x", 1).ok());
  ASSERT_TRUE(made.close().ok());
  EXPECT_EQ(textBytes("x"), readFileOrDie(dir.file("made")));
  status = matchAttributes(dir.file("model"), dir.file("made"));
  EXPECT_TRUE(status.ok()) << status.message;
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(widePath(dir.file("made")).c_str());
  EXPECT_EQ(marks, attributes & (marks | FILE_ATTRIBUTE_SYSTEM));
  for (const char* name : {"model", "made"})
    SetFileAttributesW(widePath(dir.file(name)).c_str(),
                       FILE_ATTRIBUTE_NORMAL);
#else
  struct stat info;
  ASSERT_EQ(0, stat(dir.file("made").c_str(), &info));
  EXPECT_EQ(0604u, info.st_mode & 0777);
#endif
}

#ifndef _WIN32
using namespace access_rights;

// user::rwx user:4003:rwx group::rwx mask::rwx other::rwx, as a folder may
// hand down to every new file in it.
std::string openFolderAcl() {
  return aclValue({{kUserObj, 7, 0},
                   {kUser, 7, 4003},
                   {kGroupObj, 7, 0},
                   {kMask, 7, 0},
                   {kOther, 7, 0}});
}

std::string aclOf(const std::string& path) {
  std::string value;
  if (!attribute(path, kAccessAcl, &value)) return "(none)";
  return value;
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
  return info.st_mode & 0777;
}

// Lets every mode bit through for the scope, as a careless login may.
struct OpenUmask {
  mode_t old = umask(0);
  ~OpenUmask() { umask(old); }
};
#endif

// A work file is never more open to others than its source, not even
// before it takes the source's rights: whatever the umask or the folder
// would give, it starts as its owner's alone.
TEST(AccessRights, ANewFileIsItsOwnersAloneUntilItTakesItsRights) {
#ifdef _WIN32
  GTEST_SKIP() << "a new Windows file takes its folder's security descriptor";
#else
  ScratchDir dir;
  std::string why = whyNoAccessRights(dir.path());
  OpenUmask umask;
  for (bool folderAcl : {false, true}) {
    SCOPED_TRACE(folderAcl ? "a folder that hands down an ACL" : "a folder");
    if (folderAcl) {
      if (!why.empty()) GTEST_SKIP() << why;
      ASSERT_TRUE(setAttribute(dir.path(), kDefaultAcl, openFolderAcl()));
    }
    const std::string path = dir.file(folderAcl ? "with-acl" : "plain");
    File made;
    ASSERT_TRUE(made.createNew(path).ok());
    // With an ACL the group bits are its mask, which bounds every named
    // user and group.
    EXPECT_EQ(0600u, modeOf(path));
  }
#endif
}

// The model's ACL, or without one its mode, and never the ACL a folder
// hands down to new files.
TEST(AccessRights, ANewFileTakesItsModelsAclOrModeButNotItsFoldersAcl) {
#ifdef _WIN32
  GTEST_SKIP() << "ACLs in this form are POSIX's";
#else
  ScratchDir dir;
  std::string why = whyNoAccessRights(dir.path());
  if (!why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    mode_t mode;
    bool modelAcl;
    bool folderAcl;
    mode_t result;
  } cases[] = {
      {"mode", 0640, false, false, 0640},
      {"mode, in a folder that hands down an ACL", 0640, false, true, 0640},
      {"ACL", 0600, true, false, 0660},
      {"ACL, in a folder that hands down another", 0600, true, true, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir models, folder;
    const std::string modelPath = models.file("model");
    ASSERT_TRUE(writeFileBytes(modelPath, textBytes("m")));
    ASSERT_EQ(0, chmod(modelPath.c_str(), c.mode));
    if (c.modelAcl) {
      ASSERT_TRUE(setAttribute(modelPath, kAccessAcl, namedUserAcl()));
    }
    if (c.folderAcl) {
      ASSERT_TRUE(setAttribute(folder.path(), kDefaultAcl, openFolderAcl()));
    }
    File model, made;
    ASSERT_TRUE(model.openForReading(modelPath).ok());
    ASSERT_TRUE(made.createNew(folder.file("made")).ok());

    std::vector<std::string> notKept;
    Status status = matchAccessRights(model, made, false, &notKept);

    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(std::vector<std::string>{}, notKept);
    EXPECT_EQ(c.result, modeOf(folder.file("made")));
    EXPECT_EQ(c.modelAcl ? namedUserAcl() : "(none)",
              aclOf(folder.file("made")));
  }
#endif
}

// Extended attributes go along when asked (the converted archive), and
// only then (the body file, which is deleted).
TEST(AccessRights, ANewFileTakesItsModelsExtendedAttributesWhenAsked) {
#ifdef _WIN32
  GTEST_SKIP() << "extended attributes by these names are POSIX's";
#else
  ScratchDir dir;
  std::string why = whyNoAccessRights(dir.path());
  if (!why.empty()) GTEST_SKIP() << why;
  std::vector<std::pair<const char*, std::string>> attributes = {
      {"user.origin", "studio B"},
      {"user.empty", ""},
      {"user.binary", std::string("\0\xff\n", 3)}};
  if (runningAsRoot()) attributes.push_back({"trusted.tag", "t"});
  ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
  for (const auto& pair : attributes)
    ASSERT_TRUE(setAttribute(dir.file("model"), pair.first, pair.second));
  ASSERT_EQ(0, chmod(dir.file("model").c_str(), 0444));
  File model;
  ASSERT_TRUE(model.openForReading(dir.file("model")).ok());

  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    const std::string path = dir.file(asked ? "output" : "body");
    File made;
    ASSERT_TRUE(made.createNew(path).ok());
    std::vector<std::string> notKept;
    Status status = matchAccessRights(model, made, asked, &notKept);
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(std::vector<std::string>{}, notKept);
    EXPECT_EQ(0444u, modeOf(path));
    for (const auto& pair : attributes) {
      std::string value;
      bool there = attribute(path, pair.first, &value);
      EXPECT_EQ(asked, there) << pair.first;
      if (asked) {
        EXPECT_EQ(pair.second, value) << pair.first;
      }
    }
  }
#endif
}

#ifndef _WIN32
// A FAT image mounted through FUSE, where it can be: it holds no access
// rights and no extended attributes. `why` says what is missing.
struct FatMount {
  ScratchDir dir;
  std::string image = dir.file("fat.img");
  std::string mountPoint = dir.file("mnt");
  bool mounted = false;
  std::string why;

  FatMount() {
    if (!runningAsRoot()) {
      why = "only root may mount a FAT image here";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why = "no /dev/fuse";
      return;
    }
    mkdir(mountPoint.c_str(), 0755);
    RunOptions quiet;
    quiet.input = "";
    const char* mkfs =
        access("/sbin/mkfs.fat", X_OK) == 0 ? "/sbin/mkfs.fat" : "mkfs.fat";
    if (runProgram(mkfs, {"-C", image, "2048"}, quiet).exitStatus != 0) {
      why = "mkfs.fat (dosfstools) is not installed";
      return;
    }
    if (runProgram("fusefat", {"-o", "rw+", image, mountPoint}, quiet)
            .exitStatus != 0) {
      why = "fusefat cannot mount the image";
      return;
    }
    mounted = true;
  }
  ~FatMount() {
    if (mounted) {
      RunOptions quiet;
      quiet.input = "";
      if (runProgram("fusermount", {"-u", mountPoint}, quiet).exitStatus != 0)
        runProgram("fusermount", {"-u", "-z", mountPoint}, quiet);
    }
  }
  std::string file(const std::string& name) const {
    return mountPoint + "/" + name;
  }
};
#endif

// FAT through FUSE holds no rights: chmod is not implemented. Setting them
// is then no failure; where the new file's mode is the source's there is
// nothing to say, else the rights it could not take are named, and so are
// the attributes it could not take.
TEST(AccessRights, OnAFileSystemWithoutRightsTheRightsNotKeptAreNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "FAT through FUSE is Linux's";
#else
  FatMount fat;
  if (!fat.mounted) GTEST_SKIP() << fat.why;
  ScratchDir elsewhere;
  ASSERT_TRUE(writeFileBytes(fat.file("model"), textBytes("m")));
  ASSERT_TRUE(writeFileBytes(elsewhere.file("model"), textBytes("m")));
  ASSERT_EQ(0, chmod(elsewhere.file("model").c_str(), 0604));
  const bool withAttribute =
      setAttribute(elsewhere.file("model"), "user.origin", "studio B");

  File onFat, notOnFat, made, madeFromElsewhere;
  ASSERT_TRUE(onFat.openForReading(fat.file("model")).ok());
  ASSERT_TRUE(notOnFat.openForReading(elsewhere.file("model")).ok());
  ASSERT_TRUE(made.createNew(fat.file("made")).ok());
  ASSERT_TRUE(madeFromElsewhere.createNew(fat.file("made2")).ok());
  const mode_t fatMode = modeOf(fat.file("made2"));
  ASSERT_NE(0604u, fatMode);

  std::vector<std::string> notKept;
  Status status = matchAccessRights(onFat, made, true, &notKept);
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(std::vector<std::string>{}, notKept);

  notKept.clear();
  status = matchAccessRights(notOnFat, madeFromElsewhere, true, &notKept);
  EXPECT_TRUE(status.ok()) << status.message;
  std::string has;
  for (int bit = 8; bit >= 0; --bit)
    has += (fatMode >> bit) & 1 ? "xwr"[bit % 3] : '-';
  ASSERT_FALSE(notKept.empty());
  EXPECT_EQ("access rights rw----r-- (it has " + has + ": " +
                strerror(ENOSYS) + ")",
            notKept[0]);
  ASSERT_EQ(withAttribute ? 2u : 1u, notKept.size());
  if (withAttribute) {
    EXPECT_EQ(0u, notKept[1].find("extended attribute user.origin ("))
        << notKept[1];
  }
  // Still written through the handle it was opened with.
  ASSERT_TRUE(made.append("x", 1).ok());
  ASSERT_TRUE(made.close().ok());
  EXPECT_EQ(textBytes("x"), readFileOrDie(fat.file("made")));
#endif
}

}  // namespace
