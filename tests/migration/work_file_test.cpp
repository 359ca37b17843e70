#include "migration/work_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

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
    EXPECT_EQ(NameHolds::kThisFile, body.atItsPath());
    ASSERT_TRUE(body.file().close().ok());  // Windows renames no open file
    ASSERT_EQ(0, std::rename(dir.file("a.tmp").c_str(),
                             dir.file("aside.tmp").c_str()));
    ASSERT_TRUE(writeFileBytes(dir.file("a.tmp"), textBytes("theirs")));
    EXPECT_EQ(NameHolds::kAnotherFile, body.atItsPath());
  }
  EXPECT_EQ(textBytes("theirs"), readFileOrDie(dir.file("a.tmp")));
  EXPECT_EQ((std::set<std::string>{"a.tmp", "aside.tmp", "model"}),
            dir.names());
}

// A work file that another program removed or moved away is gone from its
// name: nothing is left to remove, and the cleanup says nothing failed.
TEST(WorkFile, AWorkFileRemovedByAnotherProgramLeavesNothingToReport) {
  for (bool open : {true, false}) {
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
    File model;
    ASSERT_TRUE(model.openForReading(dir.file("model")).ok());
    WorkFile body(dir.file("a.tmp"));
    ASSERT_TRUE(body.create(model).ok());
    ASSERT_TRUE(body.file().append("body", 4).ok());
    if (!open) {
      ASSERT_TRUE(body.file().close().ok());
    }
    ASSERT_EQ(0, std::rename(dir.file("a.tmp").c_str(),
                             dir.file("moved.tmp").c_str()));
    if (open) {
      EXPECT_EQ(NameHolds::kThisFile,
                whatIsAt(body.file(), dir.file("moved.tmp")));
    }
    EXPECT_EQ(NameHolds::kNothing, body.atItsPath()) << open;
    Status status = body.discard();
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ((std::set<std::string>{"model", "moved.tmp"}), dir.names());
  }
}

#ifdef __linux__
// What happened to the files of a folder, in order: "gone NAME" for a
// removal, "let go" for the last close of a file open for writing (whose
// name, once removed, the system no longer knows).
std::vector<std::string> eventsIn(int watch) {
  std::vector<std::string> events;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<struct inotify_event*>(at);
      const std::string name = event->len ? event->name : "";
      if (event->mask & IN_DELETE) events.push_back("gone " + name);
      if (event->mask & IN_CLOSE_WRITE) events.push_back("let go");
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  return events;
}
#endif

// A work file is removed while it is still open, and so still marked as a
// live run's: another run that looks in between must find it held or gone,
// never unheld, which would make it a leftover.
TEST(WorkFile, IsRemovedBeforeItIsLetGo) {
#ifndef __linux__
  GTEST_SKIP() << "the order of removal and close is watched through inotify";
#else
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
  File model;
  ASSERT_TRUE(model.openForReading(dir.file("model")).ok());
  struct {
    const char* name;
    bool byDiscard;
  } cases[] = {{"removed.tmp", false}, {"discarded.new", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFile file(dir.file(c.name));
    ASSERT_TRUE(file.create(model).ok());
    ASSERT_TRUE(file.file().append("body", 4).ok());
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(),
                                IN_DELETE | IN_CLOSE_WRITE),
              0);
    ASSERT_TRUE((c.byDiscard ? file.discard() : file.remove()).ok());
    EXPECT_EQ((std::vector<std::string>{"gone " + std::string(c.name),
                                        "let go"}),
              eventsIn(watch));
    close(watch);
  }
  EXPECT_EQ(std::set<std::string>{"model"}, dir.names());
#endif
}

}  // namespace
