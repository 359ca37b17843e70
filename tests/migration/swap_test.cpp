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

// A work file that another program removed or moved before the swap: the
// swap does not start, and says why.
TEST(Swap, AnOutputGoneBeforeTheSwapLeavesTheArchiveAsItWas) {
  SwapFiles files;
  std::remove(files.paths.output.c_str());
  Status status = files.swap();
  EXPECT_EQ(files.paths.output +
                " was removed or moved by another program during the run; " +
                files.paths.source + " was left as it was",
            status.message);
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

// The archive deleted or moved by another program during the run: the
// finished conversion may be the last copy of what it held, and is kept.
TEST(Swap, ASourceGoneBeforeTheSwapKeepsTheConversion) {
  SwapFiles files;
  std::remove(files.paths.source.c_str());
  Status status = files.swap();
  EXPECT_EQ(files.paths.source +
                " was deleted or moved by another program during the run; "
                "the converted archive is " +
                files.paths.output + ": rename it to " + files.paths.source +
                " to keep it",
            status.message);
  files.run.reset();
  EXPECT_EQ(std::set<std::string>{"m.new"}, files.dir.names());
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.dir.file("m.new")));
}

}  // namespace
