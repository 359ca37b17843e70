// The swap called directly, for its rescues when a rename fails.
#include "migration/swap.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "test_support.h"

namespace {

QuietObserver gQuiet;

// The files of a finished assembly, ready for the swap. Ending the run
// (resetting `run`) removes what the run still owns.
struct SwapFiles {
  struct Run {
    explicit Run(const std::string& source)
        : paths(runPathsFor(source)), output(paths.output) {}
    RunPaths paths;
    Source source;
    WorkFile output;
  };
  ScratchDir dir;
  std::unique_ptr<Run> run{new Run(dir.file("m.zkr"))};
  const RunPaths paths = run->paths;

  SwapFiles() {
    writeFileBytes(paths.source, textBytes("source"));
    EXPECT_TRUE(openSource(paths.source, &run->source).ok());
    EXPECT_TRUE(createWorkFile(run->source.file, &run->output, nullptr).ok());
    EXPECT_TRUE(run->output.file().close().ok());
    writeFileBytes(paths.output, textBytes("output"));
    // Closed, so that the tests may take its name away on Windows too.
    EXPECT_TRUE(run->source.file.close().ok());
  }
  Status swap() {
    return ::swap(run->paths, run->source, run->output, gQuiet);
  }
};

TEST(Swap, KeepsTheSourceAsBackup) {
  SwapFiles files;
  Status status = files.swap();
  EXPECT_TRUE(status.ok()) << status.message;
  files.run.reset();
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.dir.file("m.zkr")));
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.dir.file("m.zkr.bak")));
  EXPECT_EQ((std::set<std::string>{"m.zkr", "m.zkr.bak"}), files.dir.names());
}

TEST(Swap, PutsTheSourceBackWhenTheSecondRenameFails) {
  SwapFiles files;
  std::remove(files.paths.output.c_str());  // nothing left to move in
  Status status = files.swap();
  EXPECT_FALSE(status.ok());
  const std::string rename = "cannot rename " + files.paths.output + " to " +
                             files.paths.source + ": ";
  const std::string undone = "; " + files.paths.source + " was left as it was";
  const std::string& err = status.message;
  EXPECT_EQ(0u, err.find(rename)) << err;
  ASSERT_GT(err.size(), rename.size() + undone.size()) << err;
  EXPECT_EQ(undone, err.substr(err.size() - undone.size())) << err;
  files.run.reset();
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.dir.file("m.zkr")));
  EXPECT_EQ((std::set<std::string>{"m.zkr"}), files.dir.names());
}

// An existing backup stops the swap, and the finished archive is kept for
// the user, even once the run has ended.
TEST(Swap, KeepsTheConvertedArchiveWhenTheBackupNameIsTaken) {
  SwapFiles files;
  writeFileBytes(files.paths.backup, textBytes("older backup"));
  Status status = files.swap();
  EXPECT_EQ(files.paths.backup +
                " already exists and was left untouched, "
                "so " +
                files.paths.source +
                " was not replaced; the converted archive is " +
                files.paths.output,
            status.message);
  files.run.reset();
  EXPECT_EQ((std::set<std::string>{"m.new", "m.zkr", "m.zkr.bak"}),
            files.dir.names());
  EXPECT_EQ(textBytes("older backup"),
            readFileOrDie(files.dir.file("m.zkr.bak")));
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.dir.file("m.new")));
}

TEST(Swap, ThatCannotMoveTheSourceLeavesNoWorkFiles) {
  SwapFiles files;
  std::remove(files.paths.source.c_str());  // gone from under the run
  Status status = files.swap();
  EXPECT_EQ(0u, status.message.find("cannot rename " + files.paths.source))
      << status.message;
  files.run.reset();
  EXPECT_EQ(std::set<std::string>{}, files.dir.names());
}

}  // namespace
