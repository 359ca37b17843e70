#include "migration/run_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(RunFiles, PathsReplaceTheExtensionButTheBackupAppends) {
  struct {
    const char* source;
    const char* output;
    const char* body;
    const char* backup;
  } cases[] = {
      {"music.zkr", "music.new", "music.tmp", "music.zkr.bak"},
      {".zkr", ".new", ".tmp", ".zkr.bak"},
      {"C:\\Sounds\\a.b.zkr", "C:\\Sounds\\a.b.new", "C:\\Sounds\\a.b.tmp",
       "C:\\Sounds\\a.b.zkr.bak"},
  };
  for (const auto& c : cases) {
    RunPaths paths = runPathsFor(c.source);
    EXPECT_EQ(c.source, paths.source);
    EXPECT_EQ(c.output, paths.output);
    EXPECT_EQ(c.body, paths.body);
    EXPECT_EQ(c.backup, paths.backup);
  }
}

// What the cleanup cannot remove is named, with what to do about it; what
// it can remove is gone.
TEST(RunFiles, WorkFilesThatCannotBeRemovedAreNamed) {
  ScratchDir dir;
  RunPaths paths = runPathsFor(dir.file("m.zkr"));
  ASSERT_TRUE(writeFileBytes(paths.source, textBytes("source")));
  File source;
  ASSERT_TRUE(source.openForReading(paths.source).ok());
  WorkFile body(paths.body), output(paths.output);
  std::vector<std::string> warnings;
  ASSERT_TRUE(createWorkFile(source, &body, nullptr).ok());
  ASSERT_TRUE(createWorkFile(source, &output, &warnings).ok());
  ASSERT_TRUE(body.file().close().ok());
  std::remove(paths.body.c_str());
  ASSERT_TRUE(std::filesystem::create_directory(paths.body));
  ASSERT_TRUE(writeFileBytes(paths.body + "/x", textBytes("x")));

  std::string leftovers = removeWorkFiles(output, body);
  const std::string named = "; " + paths.body + " could not be removed: ";
  EXPECT_EQ(0u, leftovers.find(named)) << leftovers;
  const std::string advice = "; delete it before the next run";
  ASSERT_GT(leftovers.size(), named.size() + advice.size());
  EXPECT_EQ(advice, leftovers.substr(leftovers.size() - advice.size()));
  EXPECT_EQ((std::set<std::string>{"m.tmp", "m.zkr"}), dir.names());
}

}  // namespace
