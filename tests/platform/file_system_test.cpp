// Names in the file system: the rename that never replaces, delete, the
// look for a free name, folder sync, what a volume allows and long names.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "test_support_win32.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system_posix.h"
#endif

#include "platform/file.h"
#include "platform/file_system.h"
#include "test_support.h"

namespace {

using RenameFunction = Status (*)(const std::string&, const std::string&);

struct RenameCase {
  const char* name;
  RenameFunction rename;
};

// POSIX falls back on a link and an unlink where the filesystem has no
// rename that refuses a taken name, and on a placeholder where it has no
// links either; every way must keep the promise.
const RenameCase kRenames[] = {
    {"no-replace rename", renameNoReplace},
#ifndef _WIN32
    {"link fallback", renameByLink},
    {"placeholder fallback", renameByPlaceholder},
#endif
};

// The system's reason for an existing target and a missing source.
#ifdef _WIN32
const std::string kExistsReason = windowsErrorText(ERROR_ALREADY_EXISTS);
const int kExistsCode = ERROR_ALREADY_EXISTS;
const int kMissingCode = ERROR_FILE_NOT_FOUND;
#else
const std::string kExistsReason = strerror(EEXIST);
const int kExistsCode = EEXIST;
const int kMissingCode = ENOENT;
#endif

TEST(FileSystem, RenameMovesAFileToAFreeName) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
    Status status = c.rename(dir.file("a"), dir.file("b"));
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("b")));
    EXPECT_EQ((std::set<std::string>{"b"}), dir.names());
  }
}

// The system refuses the taken name itself; nothing is checked beforehand.
TEST(FileSystem, RenameNeverReplacesAnExistingTarget) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
    ASSERT_TRUE(writeFileBytes(dir.file("b"), textBytes("B")));
    Status status = c.rename(dir.file("a"), dir.file("b"));
    EXPECT_TRUE(status.alreadyExists());
    EXPECT_EQ(kExistsCode, status.systemCode);
    EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") +
                  ": " + kExistsReason,
              status.message);
    EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("a")));
    EXPECT_EQ(textBytes("B"), readFileOrDie(dir.file("b")));
  }
}

TEST(FileSystem, FailuresCarryTheFileAndTheSystemsReason) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Status status = c.rename(dir.file("a"), dir.file("b"));
    EXPECT_EQ(Status::kFailed, status.kind);
    EXPECT_EQ(kMissingCode, status.systemCode);
    EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") +
                  ": " + missingFileReason(),
              status.message);
    // One line: the system's texts end in a line break of their own.
    EXPECT_EQ(std::string::npos, status.message.find_first_of("\r\n"));
  }
  ScratchDir dir;
  EXPECT_EQ("cannot delete " + dir.file("gone") + ": " + missingFileReason(),
            deleteFile(dir.file("gone")).message);
}

// Between the placeholder's creation and the rename over it, another
// program may take the name, or write to the placeholder: its file is then
// neither replaced nor removed. A rename that fails takes the placeholder
// away with it.
TEST(FileSystem, ThePlaceholderIsReplacedOnlyWhileItIsTheRunsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' rename refuses a taken name itself";
#else
  const struct {
    const char* name;
    std::function<void(const ScratchDir&)> meanwhile;
    bool sourceThere;
    Status::Kind kind;
    std::set<std::string> names;
    const char* target;  // what b holds afterwards, if anything
  } cases[] = {
      {"nothing happens", [](const ScratchDir&) {}, true, Status::kOk, {"b"},
       "A"},
      {"another program takes the name",
       [](const ScratchDir& dir) {
         ASSERT_EQ(0, unlink(dir.file("b").c_str()));
         ASSERT_TRUE(writeFileBytes(dir.file("b"), textBytes("theirs")));
       },
       true, Status::kAlreadyExists, {"a", "b"}, "theirs"},
      {"another program writes to the placeholder",
       [](const ScratchDir& dir) {
         ASSERT_TRUE(writeFileBytes(dir.file("b"), textBytes("theirs")));
       },
       true, Status::kAlreadyExists, {"a", "b"}, "theirs"},
      {"the rename itself fails", [](const ScratchDir&) {}, false,
       Status::kFailed, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.sourceThere) {
      ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
    }
    struct stat placeholder;
    Status status = reserveName(dir.file("b"), &placeholder);
    ASSERT_TRUE(status.ok()) << status.message;
    c.meanwhile(dir);

    status = renameOntoPlaceholder(dir.file("a"), dir.file("b"), placeholder);

    EXPECT_EQ(c.kind, status.kind) << status.message;
    if (!status.ok()) {
      EXPECT_EQ(0u, status.message.find("cannot rename " + dir.file("a") +
                                        " to " + dir.file("b") + ": "))
          << status.message;
    }
    EXPECT_EQ(c.names, dir.names());
    if (c.target) {
      EXPECT_EQ(textBytes(c.target), readFileOrDie(dir.file("b")));
    }
    if (c.sourceThere && !status.ok()) {
      EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("a")));
    }
  }
#endif
}

// The question whether the run may create its file answers without leaving
// one: on Windows it is answered by creating the file and deleting it.
TEST(FileSystem, MayCreateAnswersAndLeavesNothing) {
  ScratchDir dir;
  std::string leftOver = "unset";
  Status status = checkMayCreate(dir.file("music.tmp"), &leftOver);
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ("", leftOver);
  EXPECT_EQ(std::set<std::string>{}, dir.names());
#ifndef _WIN32
  // A file's mark, and its folder's, each told apart; none where unmarked.
  EXPECT_EQ(FileMark::kNone, folderMarkOf(dir.file("music.zkr")));
  ASSERT_TRUE(writeFileBytes(dir.file("music.zkr"), textBytes("A")));
  EXPECT_EQ(FileMark::kNone, renameBlockingMark(dir.file("music.zkr")));
  if (geteuid() != 0) GTEST_SKIP() << "marking files takes root";
  const struct {
    int flag;
    FileMark mark;
  } marks[] = {{FS_IMMUTABLE_FL, FileMark::kImmutable},
               {FS_APPEND_FL, FileMark::kAppendOnly}};
  auto setFlags = [](const std::string& path, int flags) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    bool done = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return done;
  };
  for (const auto& m : marks) {
    SCOPED_TRACE(m.flag);
    if (!setFlags(dir.file("music.zkr"), m.flag))
      GTEST_SKIP() << "this file system has no file marks";
    EXPECT_EQ(m.mark, renameBlockingMark(dir.file("music.zkr")));
    EXPECT_EQ(FileMark::kNone, folderMarkOf(dir.file("music.zkr")));
    ASSERT_TRUE(setFlags(dir.file("music.zkr"), 0));
    ASSERT_TRUE(setFlags(dir.path(), m.flag));
    EXPECT_EQ(m.mark, folderMarkOf(dir.file("music.zkr")));
    EXPECT_EQ(FileMark::kNone, renameBlockingMark(dir.file("music.zkr")));
    status = checkMayCreate(dir.file("music.tmp"), &leftOver);
    ASSERT_TRUE(setFlags(dir.path(), 0));
    // Root may create in any folder but an immutable one.
    EXPECT_EQ(m.flag == FS_IMMUTABLE_FL, !status.ok()) << status.message;
  }
  // Root renames anyone's file in a sticky folder.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 01777));
  EXPECT_FALSE(onlyItsOwnerMayRename(dir.file("music.zkr")));
#endif
}

TEST(FileSystem, DeleteRemovesTheFile) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
  Status status = deleteFile(dir.file("a"));
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(std::set<std::string>{}, dir.names());
}

TEST(FileSystem, ANameIsFreeOnlyWhenNothingHasIt) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("file"), textBytes("A")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  EXPECT_TRUE(checkNameFree(dir.file("free")).ok());
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    Status status = checkNameFree(dir.file(name));
    EXPECT_TRUE(status.alreadyExists());
    EXPECT_EQ(dir.file(name) + " exists: " + kExistsReason, status.message);
  }
}

TEST(FileSystem, ADanglingSymbolicLinkTakesItsName) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege a Windows run lacks";
#else
  ScratchDir dir;
  ASSERT_EQ(0, symlink(dir.file("target").c_str(), dir.file("link").c_str()));
  EXPECT_TRUE(checkNameFree(dir.file("link")).alreadyExists());
#endif
}

TEST(FileSystem, FolderSyncNamesAFolderItCannotOpen) {
  ScratchDir dir;
  EXPECT_TRUE(syncFolderOf(dir.file("a")).ok());
#ifdef _WIN32
  // Renames write through; there is nothing left to sync.
  EXPECT_TRUE(syncFolderOf(dir.file("no/such/a")).ok());
#else
  Status status = syncFolderOf(dir.file("none") + "/a");
  EXPECT_EQ(Status::kFailed, status.kind);
  EXPECT_EQ("cannot write the folder " + dir.file("none") +
                " to the disk: " + missingFileReason(),
            status.message);
#endif
}

TEST(FileSystem, VolumeLimitsCountTheNameInTheSystemsUnits) {
  ScratchDir dir;
  const std::string name = "\xC3\x9C" "ber.zkr";  // Über.zkr
  NameLength counted;
  ASSERT_TRUE(nameLengthLimit(dir.file(name), &counted));
#ifdef _WIN32
  EXPECT_EQ(8u, counted.length);
  EXPECT_STREQ("UTF-16 units", counted.units);
  EXPECT_EQ(255u, counted.limit);
#else
  EXPECT_EQ(9u, counted.length);  // the scratch folder's drive is Linux's
  EXPECT_STREQ("bytes", counted.units);
  EXPECT_GE(counted.limit, 14u);
#endif
  uint64_t free = 0;
  ASSERT_TRUE(freeSpaceFor(dir.file(name), &free));
  EXPECT_GT(free, 0u);
}

TEST(FileSystem, LongNamesReplaceShortOnesAndLeaveTheRest) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("Background Music.zkr"), textBytes("A")));
  EXPECT_EQ(dir.file("none.zkr"), withLongFileName(dir.file("none.zkr")));
  EXPECT_EQ(dir.file("Background Music.zkr"),
            withLongFileName(dir.file("Background Music.zkr")));
#ifdef _WIN32
  // The file's own short name, as the folder lists it: a short form of the
  // whole path needs one for every folder above, which Wine fails to give
  // now and then in a temporary folder of thousands of like names.
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW(widePath(dir.file("Background Music.zkr")).c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  FindClose(search);
  std::string shortName =
      std::filesystem::path(found.cAlternateFileName).u8string();
  if (shortName.empty() || shortName == "Background Music.zkr")
    GTEST_SKIP() << "this volume gives no short names";
  EXPECT_EQ(dir.file("Background Music.zkr"),
            withLongFileName(dir.file(shortName)));
#endif
}

// The long name is the one the folder holds: in its own case, and for a
// name the old calls take for a device, the file's own name. A pattern is
// not a name.
TEST(FileSystem, LongNamesAreTheNamesTheFolderHolds) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows has short names, devices in every folder and names without case";
#else
  struct {
    const char* held;
    const char* given;
    const char* expected;
  } cases[] = {
      {"Background Music.zkr", "background music.ZKR",
       "Background Music.zkr"},
      {"CON.zkr", "CON.zkr", "CON.zkr"},
      {"nul.zkr", "NUL.zkr", "nul.zkr"},
      {"Background Music.zkr", "Back*.zkr", "Back*.zkr"},
      {"mus1c.zkr", "mus>c.zkr", "mus>c.zkr"},
      {"mus1c.zkr", "mus<c.zkr", "mus<c.zkr"},
      {"mus.c.zkr", "mus\"c.zkr", "mus\"c.zkr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ScratchDir dir;
    WideTreeRemoval removal{L"\\\\?\\" + widePath(dir.path())};
    ASSERT_TRUE(writeWideFile(L"\\\\?\\" + widePath(dir.file(c.held)),
                              textBytes("A")));
    EXPECT_EQ(dir.file(c.expected), withLongFileName(dir.file(c.given)));
  }
#endif
}

// Every call a run makes on its names reaches the file a device-like name
// names, as the \\?\ form does: never the device itself.
TEST(FileSystem, NamesLikeDevicesAreFiles) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows reserves device names in every folder";
#else
  for (const char* stem : {"CON", "aux", "NUL", "com1", "LPT9", "con "}) {
    SCOPED_TRACE(stem);
    ScratchDir dir;
    WideTreeRemoval removal{L"\\\\?\\" + widePath(dir.path())};
    const std::string tmp = dir.file(std::string(stem) + ".tmp");
    const std::string zkr = dir.file(std::string(stem) + ".zkr");
    EXPECT_TRUE(checkNameFree(tmp).ok());
    File made;
    Status status = made.createNew(tmp);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_TRUE(made.append("data", 4).ok());
    ASSERT_TRUE(made.close().ok());
    EXPECT_TRUE(checkNameFree(tmp).alreadyExists());
    status = renameNoReplace(tmp, zkr);
    ASSERT_TRUE(status.ok()) << status.message;
    FileIdentity identity;
    ASSERT_TRUE(identityOfPath(zkr, &identity).ok());
    EXPECT_TRUE(identity.known);
    EXPECT_EQ(4u, identity.size);
    File opened;
    status = opened.openToReplace(zkr);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(4u, opened.length());
    ASSERT_TRUE(opened.close().ok());
    EXPECT_EQ(std::set<std::wstring>{widePath(std::string(stem) + ".zkr")},
              wideNames(dir));
    EXPECT_EQ(textBytes("data"),
              readWideFile(L"\\\\?\\" + widePath(zkr)));
    status = deleteFile(zkr);
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_TRUE(wideNames(dir).empty());
  }
  // Without an extension the name is the device a user means.
  File device;
  EXPECT_EQ("cannot open NUL: not a regular file",
            device.openForReading("NUL").message);
#endif
}

// Names beyond ASCII reach the disk as they are meant, through renames and
// deletes alike.
TEST(FileSystem, NamesBeyondAsciiAreRenamedAndDeletedAsTheyAreMeant) {
  const std::string name = "\xC3\x9C" "berschall-\xE9\x9F\xB3";  // Überschall-音
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("plain"), textBytes("A")));
  Status status = renameNoReplace(dir.file("plain"), dir.file(name + ".zkr"));
  EXPECT_TRUE(status.ok()) << status.message;
#ifdef _WIN32
  EXPECT_EQ(std::set<std::wstring>{L"\u00DCberschall-\u97F3.zkr"},
            wideNames(dir));
#else
  EXPECT_EQ(std::set<std::string>{name + ".zkr"}, dir.names());
#endif
  status = deleteFile(dir.file(name + ".zkr"));
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(std::set<std::string>{}, dir.names());
}

// A name from a folder's listing comes as UTF-8; on Windows one that holds
// half of a UTF-16 pair has none, and comes as a name to show instead,
// where path::u8string() would throw.
TEST(FileSystem, AFolderEntryNameIsUtf8OrShownWhereItHasNoUtf8Form) {
#ifndef _WIN32
  std::string utf8, shown;
  const std::string bytes = "bad\xFF name.zkr";  // any bytes but '/' and NUL
  EXPECT_TRUE(folderEntryName(std::filesystem::path(bytes), &utf8, &shown));
  EXPECT_EQ(bytes, utf8);
#else
  struct {
    std::wstring name;
    bool convertible;
    std::string text;  // the UTF-8 form, or the form to show
  } cases[] = {
      {L"m\u00FAsica \u97F3.zkr", true, "m\xC3\xBAsica \xE9\x9F\xB3.zkr"},
      {L"pair \U0001F3B5.zkr", true, "pair \xF0\x9F\x8E\xB5.zkr"},
      {L"", true, ""},
      {L"b\xD800.zkr", false, "b\xEF\xBF\xBD.zkr"},
      {L"\xDC00tail", false, "\xEF\xBF\xBDtail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string utf8 = "unset", shown = "unset";
    EXPECT_EQ(c.convertible,
              folderEntryName(std::filesystem::path(c.name), &utf8, &shown));
    EXPECT_EQ(c.text, c.convertible ? utf8 : shown);
  }
#endif
}

}  // namespace
