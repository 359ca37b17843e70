#include "migration/work_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support.h"

namespace {

// A work file goes with the run unless the run handed it over; a file that
// was there before the run is never touched.
TEST(WorkFile, RemovesOnlyWhatTheRunCreatedAndKept) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("theirs.tmp"), textBytes("keep")));
  ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
  {
    File model;
    ASSERT_TRUE(model.openForReading(dir.file("model")).ok());
    WorkFile theirs(dir.file("theirs.tmp"));
    EXPECT_TRUE(theirs.create(model).alreadyExists());
    WorkFile dropped(dir.file("dropped.tmp"));
    ASSERT_TRUE(dropped.create(model).ok());
    ASSERT_TRUE(dropped.file().append("half-written", 12).ok());
    WorkFile finished(dir.file("finished.tmp"));
    ASSERT_TRUE(finished.create(model).ok());
    ASSERT_TRUE(finished.file().close().ok());
    WorkFile kept(dir.file("kept.new"));
    ASSERT_TRUE(kept.create(model).ok());
    ASSERT_TRUE(kept.file().append("converted", 9).ok());
    ASSERT_TRUE(kept.file().close().ok());
    kept.handOver();
    EXPECT_EQ((std::set<std::string>{"dropped.tmp", "finished.tmp", "kept.new",
                                     "model", "theirs.tmp"}),
              dir.names());
  }
  EXPECT_EQ((std::set<std::string>{"kept.new", "model", "theirs.tmp"}),
            dir.names());
  EXPECT_EQ(textBytes("keep"), readFileOrDie(dir.file("theirs.tmp")));
  EXPECT_EQ(textBytes("converted"), readFileOrDie(dir.file("kept.new")));
}

// A file that took the work file's name during the run is another
// program's: the cleanup leaves it. The run's own file is moved aside, so
// that the system cannot give its identity to the newcomer.
TEST(WorkFile, AFileThatTookItsNameIsLeftAlone) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
  File model;
  ASSERT_TRUE(model.openForReading(dir.file("model")).ok());
  {
    WorkFile body(dir.file("a.tmp"));
    ASSERT_TRUE(body.create(model).ok());
    EXPECT_FALSE(body.replacedAtItsPath());
    ASSERT_TRUE(body.file().close().ok());  // Windows renames no open file
    ASSERT_EQ(0, std::rename(dir.file("a.tmp").c_str(),
                             dir.file("aside.tmp").c_str()));
    ASSERT_TRUE(writeFileBytes(dir.file("a.tmp"), textBytes("theirs")));
    EXPECT_TRUE(body.replacedAtItsPath());
  }
  EXPECT_EQ(textBytes("theirs"), readFileOrDie(dir.file("a.tmp")));
  EXPECT_EQ((std::set<std::string>{"a.tmp", "aside.tmp", "model"}),
            dir.names());
}

}  // namespace
