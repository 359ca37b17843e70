// zkrinfo given a symbolic link: it says so in a note, and reads the link's
// final target; a folder walk does not follow links to folders.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace
