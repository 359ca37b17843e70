// zkrinfo given a symbolic link: it says so in a note, and reads the link's
// final target; a folder walk does not follow links to folders, and ends.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#include "test_support_win32.h"
#endif

#include "archive_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#define SKIP_WITHOUT_LINKS()                                                \
  do {                                                                      \
    if (onWindows())                                                        \
      GTEST_SKIP() << "the POSIX links; Windows makes one only with a "     \
                      "privilege, and Wine makes none";                     \
  } while (0)

std::string noteFor(const std::string& link, const std::string& target) {
  return "Note: " + link + " is a symbolic link to " + target +
         ": checking " + target + "\n";
}

// A link, and a link to that link, both lead to sub/real.zkr: the note
// names the final target as an absolute path, and the check's and the
// listing's lines name what was read.
TEST(ZkrinfoLinks, ALinkGivenIsNotedAndItsFinalTargetRead) {
  SKIP_WITHOUT_LINKS();
  ScratchDir dir;
  ASSERT_TRUE(fs::create_directory(dir.file("sub")));
  ASSERT_TRUE(writeFileBytes(dir.file("sub/real.zkr"),
                             buildBetaArchive(sampleArchivePlan(0x140))));
  fs::create_symlink("sub/real.zkr", dir.file("link.zkr"));
  fs::create_symlink("link.zkr", dir.file("chain.zkr"));
  const std::string target = fs::canonical(dir.file("sub/real.zkr")).string();
  RunOptions inDir;
  inDir.workDir = dir.path();

  for (const char* link : {"link.zkr", "chain.zkr"}) {
    SCOPED_TRACE(link);
    RunResult checked = runZkrinfo({"--check", link}, inDir);
    EXPECT_EQ(0, checked.exitStatus) << checked.err;
    EXPECT_EQ(noteFor(link, target), checked.err);
    EXPECT_EQ(0u, checked.out.find("OK: " + target + " is a v140 archive"))
        << checked.out;

    RunResult listed = runZkrinfo({link}, inDir);
    EXPECT_EQ(0, listed.exitStatus) << listed.err;
    EXPECT_EQ(noteFor(link, target), listed.err);
    EXPECT_EQ(0u, listed.out.find(target + ": v140 archive")) << listed.out;

    // JSON keeps standard error clear and says it in the document.
    RunResult asJson = runZkrinfo({"--check", "--json", link}, inDir);
    EXPECT_EQ(0, asJson.exitStatus);
    EXPECT_EQ("", asJson.err);
    json doc = json::parse(asJson.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << asJson.out;
    EXPECT_EQ(link, doc["archives"][0]["path"]);
    EXPECT_EQ(target, doc["archives"][0]["linkTarget"]);
    EXPECT_EQ("convertible-beta", doc["archives"][0]["verdict"]);
  }

  // A file that is no link has no note and a null target.
  RunResult plain = runZkrinfo({"--check", "--json", "sub/real.zkr"}, inDir);
  json doc = json::parse(plain.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << plain.out;
  EXPECT_EQ(nullptr, doc["archives"][0]["linkTarget"]);
  EXPECT_EQ("", runZkrinfo({"--check", "sub/real.zkr"}, inDir).err);

  // A link whose archive is gone still names where it leads; there a run
  // may have stopped between its last two renames, which the check says.
  fs::create_symlink("gone.zkr", dir.file("dangling.zkr"));
  const std::string gone = fs::canonical(dir.path()).string() + "/gone.zkr";
  RunResult dangling = runZkrinfo({"--check", "dangling.zkr"}, inDir);
  EXPECT_EQ(1, dangling.exitStatus);
  EXPECT_EQ(noteFor("dangling.zkr", gone) + "Error: cannot open " + gone +
                ": " + missingFileReason() + "\n",
            dangling.err);
  ASSERT_TRUE(writeFileBytes(dir.file("gone.zkr.bak"),
                             buildBetaArchive(sampleArchivePlan(0x140))));
  ASSERT_TRUE(writeFileBytes(dir.file("gone.new"),
                             buildV150Archive(sampleArchivePlan(0x140))));
  const std::string stem = gone.substr(0, gone.size() - 4);
  RunResult stopped = runZkrinfo({"--check", "dangling.zkr"}, inDir);
  EXPECT_EQ(1, stopped.exitStatus);
  EXPECT_EQ(noteFor("dangling.zkr", gone) + "Error: " + gone +
                " is missing, and a run was stopped between its last two "
                "steps: " + stem + ".new is the converted archive and " +
                gone + ".bak the original; rename " + stem + ".new to " +
                gone + " to keep the conversion, or " + gone +
                ".bak back to " + gone + " to undo it\n",
            stopped.err);

  // A device behind a link is refused as no file, and nothing is read
  // from it.
  if (!onWindows()) {
    for (const char* device : {"/dev/zero", "/dev/null"}) {
      SCOPED_TRACE(device);
      fs::remove(dir.file("device.zkr"));
      fs::create_symlink(device, dir.file("device.zkr"));
      RunResult refused = runZkrinfo({"--check", "device.zkr"}, inDir);
      EXPECT_EQ(1, refused.exitStatus);
      EXPECT_EQ(noteFor("device.zkr", device) + "Error: cannot open " +
                    device + ": not a regular file\n",
                refused.err);
    }
  }
}

// A link to a folder inside the tree, here back to its top, is passed by,
// whatever its name: each archive is checked once, and the walk ends.
TEST(ZkrinfoLinks, AFolderWalkDoesNotFollowLinksToFolders) {
  SKIP_WITHOUT_LINKS();
  ScratchDir dir;
  ASSERT_TRUE(fs::create_directory(dir.file("sub")));
  ASSERT_TRUE(writeFileBytes(dir.file("sub/real.zkr"),
                             buildV150Archive(sampleArchivePlan(0x140))));
  fs::create_directory_symlink("..", dir.file("sub/up.zkr"));
  fs::create_directory_symlink("sub", dir.file("again"));
  RunResult run = runZkrinfo({"--check", dir.path()});
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0u, run.out.find("OK: " + dir.file("sub/real.zkr") +
                             " is a consistent v150 archive"))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\nChecked 1 archive: ")) << run.out;
}

// Links to folders as each system makes them: symbolic links on POSIX;
// under Wine, Unix links, made and removed by the Unix ln and rm, which
// Wine starts but cannot wait for; on Windows, junctions, which take no
// privilege. Removed again before the scratch folder is.
class FolderLinks {
 public:
  // Empty when made; else why not.
  std::string make(const std::string& link, const std::string& target) {
#ifndef _WIN32
    std::error_code error;
    fs::create_directory_symlink(target, link, error);
    if (error) return "cannot make a link: " + error.message();
    links_.push_back(link);
    return "";
#else
    if (underWine()) {
      const std::string unixLink = unixPath(link);
      if (!unixStarted("ln -s '" + unixPath(target) + "' '" + unixLink + "'"))
        return "Wine cannot start the Unix ln";
      links_.push_back(unixLink);
      windowsLinks_.push_back(link);
      if (!waitUntil(link, true)) return "the Unix ln made no link";
      return "";
    }
    return madeJunction(link, target);
#endif
  }

  ~FolderLinks() {
#ifndef _WIN32
    for (const std::string& link : links_) fs::remove(link);
#else
    for (const std::string& link : links_) {
      if (underWine()) {
        unixStarted("rm -f '" + link + "'");
      } else {
        RemoveDirectoryW(widePath(link).c_str());
      }
    }
    for (const std::string& link : windowsLinks_) waitUntil(link, false);
#endif
  }

 private:
#ifdef _WIN32
  std::string madeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryW(widePath(link).c_str(), nullptr))
      return "cannot make the folder of a junction";
    links_.push_back(link);
    HANDLE handle = CreateFileW(
        widePath(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return "cannot open a junction";
    // The mount point's buffer: tag, lengths, then the target as the system
    // names it and an empty name to print.
    std::wstring full = L"\\??\\" + widePath(fs::absolute(target).string());
    std::vector<unsigned char> buffer(20 + (full.size() + 2) * 2, 0);
    auto put16 = [&](size_t at, size_t value) {
      buffer[at] = static_cast<unsigned char>(value);
      buffer[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, full.size() * 2);
    put16(12, full.size() * 2 + 2);
    put16(14, 0);
    std::memcpy(buffer.data() + 16, full.data(), full.size() * 2);
    DWORD got = 0;
    const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT,
                                     buffer.data(),
                                     static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &got, nullptr);
    CloseHandle(handle);
    return set ? "" : "this drive takes no junctions";
  }

  std::vector<std::string> windowsLinks_;
#endif
  std::vector<std::string> links_;
};

// Links back up the tree that a walk took for folders would be walked
// without end: two of them double the folders at each turn, one repeats
// the tree until the path grows too long. A link to a folder beside it
// would count its archives twice. Each walk ends, and checks each archive
// once.
TEST(ZkrinfoLinks, FolderWalksEndAndCheckEachArchiveOnce) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link, target
  } cases[] = {
      {"two links back up the tree", {{"sub/deep/up", "sub"}, {"sub/top", ""}}},
      {"one link back to the top", {{"sub/deep/top", ""}}},
      {"a link to a folder beside it", {{"again", "sub"}}},
  };
  const Bytes archive = buildV150Archive(sampleArchivePlan(0x140));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(fs::create_directories(dir.file("sub/deep")));
    ASSERT_TRUE(writeFileBytes(dir.file("sub/deep/deep.zkr"), archive));
    ASSERT_TRUE(writeFileBytes(dir.file("top.zkr"), archive));
    FolderLinks links;
    for (const auto& link : c.links) {
      const std::string target =
          *link.second ? dir.file(link.second) : dir.path();
      const std::string why = links.make(dir.file(link.first), target);
      if (!why.empty()) GTEST_SKIP() << why;
    }

    RunResult run = runZkrinfo({"--check", dir.path()});

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    size_t oks = 0;
    for (size_t at = 0; (at = run.out.find("OK: ", at)) != std::string::npos;
         ++at)
      ++oks;
    EXPECT_EQ(2u, oks) << run.out.substr(0, 2000);
    const std::string top =
        dir.path() + static_cast<char>(fs::path::preferred_separator) +
        "top.zkr";
    EXPECT_NE(std::string::npos,
              run.out.find("OK: " + top + " is a consistent"))
        << run.out.substr(0, 2000);
    EXPECT_NE(std::string::npos,
              run.out.find(consoleText("\nChecked 2 archives: 2 consistent")))
        << run.out.substr(0, 2000);
  }
}

// A bind mount is no link: only the folder's device and inode tell that
// the walk has been there, here one level up.
TEST(ZkrinfoLinks, AFolderMountedAgainInsideItselfIsWalkedOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "bind mounts are Linux's";
#else
  if (!runningAsRoot()) GTEST_SKIP() << "a bind mount takes root";
  ScratchDir dir;
  ASSERT_TRUE(fs::create_directories(dir.file("sub/again")));
  ASSERT_TRUE(writeFileBytes(dir.file("sub/music.zkr"),
                             buildV150Archive(sampleArchivePlan(0x140))));
  if (std::system(("mount --bind '" + dir.path() + "' '" +
                   dir.file("sub/again") + "' 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "this machine allows no bind mount here";
  RunResult run = runZkrinfo({"--check", dir.path()});
  EXPECT_EQ(0, std::system(("umount '" + dir.file("sub/again") + "'").c_str()));
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0u, run.out.find("OK: " + dir.file("sub/music.zkr") +
                             " is a consistent v150 archive"))
      << run.out.substr(0, 2000);
  EXPECT_NE(std::string::npos, run.out.find("\nChecked 1 archive: "))
      << run.out.substr(0, 2000);
#endif
}

}  // namespace
