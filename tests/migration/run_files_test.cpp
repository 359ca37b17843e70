#include "migration/run_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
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

// Another run's work file comes and goes: created the way a run creates
// it (marked before its name, where the drive can; else a moment after),
// and removed while still open. A look that finds the name gone and then
// taken again saw a live run, never a file left over.
TEST(RunFiles, ANameThatComesAndGoesDuringTheLookIsALiveRunsFile) {
  ScratchDir dir;
  RunPaths paths = runPathsFor(dir.file("m.zkr"));
  std::atomic<bool> done{false};
  std::atomic<int> made{0};
  std::thread otherRun([&] {
    while (!done) {
#ifdef _WIN32
      // Created and only then shut to writers and marked, as the run's
      // handle is.
      writeFileBytes(paths.body, textBytes(""));
      ++made;
      std::remove(paths.body.c_str());
#else
      File file;
      if (!file.createNew(paths.body).ok()) continue;
      ++made;
      deleteFile(paths.body);
#endif
    }
  });
  while (made == 0) std::this_thread::yield();
  int seenInUse = 0;
  for (int look = 0; look < 1000; ++look) {
    Status status = workFileNamesFree(paths);
    if (status.ok()) continue;
    EXPECT_TRUE(status.inUse()) << status.message;
    EXPECT_EQ(paths.body +
                  " is being written by another run of zkrupdate; wait for "
                  "it to end",
              status.message);
    if (!status.inUse()) break;
    ++seenInUse;
  }
  done = true;
  otherRun.join();
  std::printf("%d of 1000 looks found the name taken\n", seenInUse);
}

}  // namespace
