// What the converted archive keeps of its source: access rights (an ACL
// too), extended attributes, owner, and on Windows its read-only, hidden
// and system attributes.
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include "test_support_win32.h"
#else
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include "access_rights_posix.h"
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

#ifndef _WIN32
using namespace access_rights;

std::string aclOf(const std::string& path) {
  std::string value;
  if (!attribute(path, kAccessAcl, &value)) return "(none)";
  return value;
}
#endif

// An archive with an ACL comes out with that ACL, and not with its mask as
// the group's rights; its extended attributes come along.
TEST(ZkrupdateAttributes, TheResultKeepsTheSourcesAclAndExtendedAttributes) {
#ifdef _WIN32
  GTEST_SKIP() << "ACLs and extended attributes by these names are POSIX's";
#else
  Converted archive;
  std::string why = whyNoAccessRights(archive.path);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(0, chmod(archive.path.c_str(), 0600));
  ASSERT_TRUE(setAttribute(archive.path, kAccessAcl, namedUserAcl()));
  std::vector<std::pair<const char*, std::string>> attributes = {
      {"user.origin", "studio B"}, {"user.empty", ""}};
  if (runningAsRoot()) attributes.push_back({"trusted.tag", "t"});
  for (const auto& pair : attributes)
    ASSERT_TRUE(setAttribute(archive.path, pair.first, pair.second));

  RunResult run = runZkrupdate({archive.path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  archive.expectConverted("with an ACL");
  struct stat info;
  ASSERT_EQ(0, stat(archive.path.c_str(), &info));
  EXPECT_EQ(0660u, info.st_mode & 0777);  // the mask shows as group bits
  EXPECT_EQ(namedUserAcl(), aclOf(archive.path));
  for (const auto& pair : attributes) {
    std::string value;
    EXPECT_TRUE(attribute(archive.path, pair.first, &value)) << pair.first;
    EXPECT_EQ(pair.second, value) << pair.first;
  }
#endif
}

// A read-only archive converted by its owner, who has no privilege to
// pass by its rights: the attributes, which need the right to write, still
// go on before the rights close the file.
TEST(ZkrupdateAttributes, AReadOnlyArchiveKeepsItsAttributesForItsOwner) {
#ifdef _WIN32
  GTEST_SKIP() << "extended attributes by these names are POSIX's";
#else
  if (!runningAsRoot())
    GTEST_SKIP() << "needs root, to run as the owner of a fresh archive";
  ScratchDir outer;
  ASSERT_EQ(0, chmod(outer.path().c_str(), 0711));
  const std::string folder = outer.file("sounds");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string path = folder + "/music.zkr";
  ArchivePlan plan = sampleArchivePlan(0x130);
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
  std::string why = whyNoAccessRights(path);
  if (!why.empty()) GTEST_SKIP() << why;
  const uid_t nobody = 65534;
  ASSERT_EQ(0, chown(folder.c_str(), nobody, nobody));
  ASSERT_EQ(0, chown(path.c_str(), nobody, nobody));
  const std::string readOnlyAcl = aclValue({{kUserObj, 4, 0},
                                            {kUser, 4, 4002},
                                            {kGroupObj, 0, 0},
                                            {kMask, 4, 0},
                                            {kOther, 0, 0}});
  ASSERT_TRUE(setAttribute(path, "user.origin", "studio B"));
  ASSERT_EQ(0, chmod(path.c_str(), 0400));
  ASSERT_TRUE(setAttribute(path, kAccessAcl, readOnlyAcl));
  RunOptions options;
  options.runAsUser = nobody;

  RunResult run = runZkrupdate({path}, options);

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0440u, info.st_mode & 0777);
  EXPECT_EQ(nobody, info.st_uid);
  EXPECT_EQ(readOnlyAcl, aclOf(path));
  std::string value;
  EXPECT_TRUE(attribute(path, "user.origin", &value));
  EXPECT_EQ("studio B", value);
#endif
}

// On a file system that holds no access rights (FAT through FUSE), setting
// them is no failure: the archive is converted, with one warning when it
// ends up with other rights than its source; a failing disk still fails.
TEST(ZkrupdateAttributes, RightsTheFileSystemCannotHoldAreAWarning) {
#ifdef _WIN32
  GTEST_SKIP() << "the calls refused here are POSIX's";
#else
  const std::string acl =
      "user::rw- user:4002:rw- group::--- mask::rw- other::---";
  struct Case {
    const char* name;
    Refusals refusals;
    mode_t mode;
    bool withAcl;
    std::string notKept;  // "" when all is kept; "error" when the run fails
    mode_t result;
  } cases[] = {
      {"no chmod, same mode", {ENOSYS, 0, ""}, 0600, false, "", 0600},
      {"no chmod, unsupported", {EOPNOTSUPP, 0, ""}, 0600, false, "", 0600},
      {"no chmod, other mode", {ENOSYS, 0, ""}, 0644, false,
       "access rights rw-r--r-- (it has rw-------: Function not implemented)",
       0600},
      {"no chmod, setuid", {ENOSYS, 0, ""}, 04755, false,
       "access rights rwxr-xr-x (it has rw-------: Function not "
       "implemented), nor its setuid bit (Function not implemented)",
       0600},
      {"chmod not permitted", {EPERM, 0, ""}, 0640, false,
       "access rights rw-r----- (it has rw-------: Operation not permitted)",
       0600},
      {"no ACL", {0, EOPNOTSUPP, "system.posix_acl"}, 0600, true,
       "ACL " + acl + " (it has rw------- instead: Operation not supported)",
       0600},
      {"neither ACL nor attribute", {0, EPERM, "system.posix_acl,user.origin"},
       0600, true,
       "ACL " + acl +
           " (it has rw------- instead: Operation not permitted), nor its "
           "extended attribute user.origin (Operation not permitted)",
       0600},
      {"a failing disk", {EIO, 0, ""}, 0644, false, "error", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converted archive;
    std::string why = whyNoAccessRights(archive.path);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(0, chmod(archive.path.c_str(), c.mode));
    if (c.withAcl) {
      ASSERT_TRUE(setAttribute(archive.path, kAccessAcl, namedUserAcl()));
    }
    ASSERT_TRUE(setAttribute(archive.path, "user.origin", "studio B"));

    RunResult run;
    {
      RefusingCalls refusing(c.refusals);
      run = runZkrupdate({archive.path});
    }

    struct stat info;
    ASSERT_EQ(0, stat(archive.path.c_str(), &info));
    EXPECT_EQ(c.result, info.st_mode & 0777);
    if (c.notKept == "error") {
      EXPECT_EQ(1, run.exitStatus);
      EXPECT_EQ("Error: cannot set the access rights of " +
                    archive.dir.file("music.tmp") + ": " + strerror(EIO) +
                    "\n",
                run.err);
      EXPECT_EQ(archive.source, readFileOrDie(archive.path));
      EXPECT_EQ(std::set<std::string>{"music.zkr"}, archive.dir.names());
      continue;
    }
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Done!")) << run.out;
    EXPECT_EQ(c.notKept.empty()
                  ? ""
                  : "Warning: the converted " + archive.path +
                        " does not keep the original's " + c.notKept + "\n",
              run.err);
    archive.expectConverted(c.name);
    // Never the mask as the group's rights, and no ACL it did not have.
    EXPECT_EQ(c.withAcl && c.refusals.setError == 0 ? namedUserAcl()
                                                    : "(none)",
              aclOf(archive.path));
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

#ifndef _WIN32
// The path of music.zkr in a folder any account may write, inside a scratch
// folder others may pass through: what a run as another account needs.
// Empty when the folders cannot be made so.
std::string archiveInSharedFolder(const ScratchDir& outer) {
  const std::string folder = outer.file("sounds");
  if (chmod(outer.path().c_str(), 0711) != 0 ||
      mkdir(folder.c_str(), 0777) != 0 || chmod(folder.c_str(), 0777) != 0)
    return "";
  return folder + "/music.zkr";
}
#endif

// The setuid, setgid and sticky bits: kept where the run may set them,
// which takes setting them again once the data is written (a write by an
// account without the privilege clears them), else named in the line of
// what is not kept. A bit that would mean another account than the
// original's (its group could not be given) is not given.
TEST(ZkrupdateAttributes, SetuidSetgidAndStickyBitsAreKeptOrNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "these mode bits are POSIX's";
#else
  const uid_t nobody = 65534;
  struct Case {
    const char* name;
    mode_t mode;
    bool asNobody;      // converted by nobody, whose archive it is
    gid_t group;        // the archive's group, when converted by nobody
    mode_t result;
    std::string notKept;  // the phrase in the warning; "" when all is kept
  } cases[] = {
      {"setuid and setgid, by the owner", 06755, false, 0, 06755, ""},
      {"sticky", 01644, false, 0, 01644, ""},
      {"setuid and setgid, by an account without privilege", 06750, true,
       nobody, 06750, ""},
      {"setgid of a group the account cannot give", 02755, true, 0, 0755,
       "setgid bit (it belongs to another group)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asNobody && !runningAsRoot()) continue;  // needs root to set up
    ScratchDir outer;
    const std::string path = archiveInSharedFolder(outer);
    ASSERT_FALSE(path.empty());
    const ArchivePlan plan = sampleArchivePlan(0x140);
    ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
    RunOptions options;
    if (c.asNobody) {
      ASSERT_EQ(0, chown(path.c_str(), nobody, c.group));
      options.runAsUser = nobody;
    }
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));

    RunResult run = runZkrupdate({path}, options);

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(c.result, info.st_mode & 07777) << std::oct << info.st_mode;
    ASSERT_EQ(0, stat((path + ".bak").c_str(), &info));
    EXPECT_EQ(c.mode, info.st_mode & 07777);
    if (c.notKept.empty()) {
      EXPECT_EQ("", run.err);
      continue;
    }
    // The group could not be given either, which has its own line.
    EXPECT_NE(std::string::npos,
              run.err.find("Warning: the converted " + path +
                           " does not keep the original's " + c.notKept +
                           "\n"))
        << run.err;
  }
#endif
}

// A file's capabilities (security.capability), which the kernel removes
// at every write to it, are on the converted archive when it takes the
// archive's name; an account that may not set them hears so.
TEST(ZkrupdateAttributes, FileCapabilitiesAreKeptOrNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "file capabilities are Linux's";
#else
  if (!runningAsRoot()) GTEST_SKIP() << "only root may set file capabilities";
  // Revision 2 with the effective flag; CAP_NET_RAW permitted.
  std::string capability;
  for (uint32_t word : {0x02000001u, 1u << 13, 0u, 0u, 0u})
    for (int i = 0; i < 4; ++i)
      capability += static_cast<char>((word >> (8 * i)) & 0xff);
  const uid_t nobody = 65534;
  for (bool asNobody : {false, true}) {
    SCOPED_TRACE(asNobody ? "by an account without privilege" : "by root");
    ScratchDir outer;
    const std::string path = archiveInSharedFolder(outer);
    ASSERT_FALSE(path.empty());
    const ArchivePlan plan = sampleArchivePlan(0x130);
    ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
    RunOptions options;
    if (asNobody) {
      ASSERT_EQ(0, chown(path.c_str(), nobody, nobody));
      options.runAsUser = nobody;
    }
    if (!setAttribute(path, "security.capability", capability))
      GTEST_SKIP() << "cannot set file capabilities here: " << strerror(errno);

    RunResult run = runZkrupdate({path}, options);

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    std::string value;
    EXPECT_TRUE(attribute(path + ".bak", "security.capability", &value));
    EXPECT_EQ(capability, value);
    value.clear();
    if (!asNobody) {
      EXPECT_EQ("", run.err);
      EXPECT_TRUE(attribute(path, "security.capability", &value));
      EXPECT_EQ(capability, value);
      continue;
    }
    EXPECT_FALSE(attribute(path, "security.capability", &value));
    EXPECT_EQ("Warning: the converted " + path +
                  " does not keep the original's extended attribute "
                  "security.capability (" + strerror(EPERM) + ")\n",
              run.err);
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

#ifdef _WIN32
// The DACL of the file at `path` in the system's text form; "" if unknown.
std::string daclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  std::wstring wide = widePath(path);
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return "";
  LPSTR text = nullptr;
  std::string result;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    result = text;
  LocalFree(text);
  LocalFree(sd);
  return result;
}

std::string currentUserSid() {
  HANDLE token = nullptr;
  std::string result;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  char buffer[256];
  DWORD size = 0;
  LPSTR text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid,
                             &text))
    result = text;
  if (text) LocalFree(text);
  CloseHandle(token);
  return result;
}

bool setDacl(const std::string& path, const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
          sddl, SDDL_REVISION_1, &sd, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  std::wstring wide = widePath(path);
  DWORD error = SetNamedSecurityInfoW(
      &wide[0], SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
      nullptr, dacl, nullptr);
  LocalFree(sd);
  return error == ERROR_SUCCESS;
}
#endif

// An archive whose DACL is its own, not the one its folder hands down to
// new files, keeps it once converted.
TEST(ZkrupdateAttributes, TheArchiveKeepsItsOwnSecurityDescriptor) {
#ifndef _WIN32
  GTEST_SKIP() << "security descriptors are Windows'; POSIX keeps ACLs";
#else
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ArchivePlan plan = sampleArchivePlan(0x140);
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
  ASSERT_TRUE(writeFileBytes(dir.file("fresh"), textBytes("f")));
  const std::string handedDown = daclOf(dir.file("fresh"));
  // Shared with everyone for writing too, where the folder hands down
  // reading at most.
  const std::string own = "D:P(A;;FA;;;SY)(A;;FA;;;" + currentUserSid() +
                          ")(A;;FA;;;WD)";
  ASSERT_TRUE(setDacl(path, own.c_str()));
  const std::string wanted = daclOf(path);
  ASSERT_NE("", wanted);
  // Wine keeps no descriptor of its own: it makes one from the file's mode,
  // which a new DACL changes.
  if (wanted == handedDown)
    GTEST_SKIP() << "this system gives every file in the folder the same "
                    "DACL, "
                 << wanted;

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
  EXPECT_EQ(wanted, daclOf(path));
  EXPECT_EQ(wanted, daclOf(path + ".bak"));
#endif
}

}  // namespace
