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

#ifdef _WIN32
#include <windows.h>

#include "test_support_win32.h"
#else
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support_posix.h"
#endif

namespace {

// The last dot decides: a.b.zkr becomes a.b.new, and a bare .zkr becomes .new.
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

// Keeps `path` from being deleted while it lives, the file itself left as
// it is: on Windows a handle that does not share deleting; elsewhere its
// folder shut to changes, by its mode or, for root, whom modes do not
// stop, by the immutable mark.
class DeletesRefused {
 public:
  explicit DeletesRefused(const std::string& path) {
#ifdef _WIN32
    handle_ = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    refused_ = handle_ != INVALID_HANDLE_VALUE;
#else
    folder_ = std::filesystem::path(path).parent_path().string();
    refused_ = geteuid() == 0 ? setFileMark(folder_, FS_IMMUTABLE_FL, true)
                              : chmod(folder_.c_str(), 0555) == 0;
#endif
  }
  ~DeletesRefused() {
#ifdef _WIN32
    if (refused_) CloseHandle(handle_);
#else
    if (refused_ && geteuid() == 0) setFileMark(folder_, FS_IMMUTABLE_FL, false);
    if (refused_ && geteuid() != 0) chmod(folder_.c_str(), 0755);
#endif
  }
  DeletesRefused(const DeletesRefused&) = delete;
  DeletesRefused& operator=(const DeletesRefused&) = delete;
  bool refused() const { return refused_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  std::string folder_;
#endif
  bool refused_ = false;
};

// What the cleanup cannot remove is named, with what to do about it; what
// it can remove is gone. The work files stay open to the end, as a run's
// do: a file let go of could give its number to whatever takes its name.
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

#ifndef _WIN32
  // A shut folder keeps both, and only the body is to stay.
  ASSERT_TRUE(output.discard().ok());
#endif
  std::string leftovers;
  {
    DeletesRefused refused(paths.body);
    if (!refused.refused())
      GTEST_SKIP() << "this drive cannot be made to refuse a delete";
    leftovers = removeWorkFiles(output, body);
  }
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
