/*
 * Runs zkrupdate on one archive that it must refuse or fail to convert, then checks that the
 * failure left no trace. The case supplies the source bytes, the folder's other contents and the
 * limits on the run; the folder's names and the source are compared before and after. makeFile and
 * the final loop share one text, so a file planted under a work name must survive unchanged.
 */
#include "zkrupdate/checks.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include "access_rights_posix.h"
#endif

namespace {

// Only the first "DIR" is replaced; text without one comes back as it is.
std::string withDir(std::string text, const ScratchDir& dir) {
  size_t at = text.find("DIR");
  if (at != std::string::npos) text.replace(at, 3, dir.path());
  return text;
}

}  // namespace

void makeFile(const ScratchDir& dir, const char* name) {
  ASSERT_TRUE(writeFileBytes(dir.file(name), textBytes("someone else's file")));
}

// With two IDs, 24 + 112 = 136 bytes are taken off the whole length.
size_t bodyLength(const ArchivePlan& plan) {
  return buildV150Archive(plan).size() - 24 - 56 * plan.ids.size();
}

// A failed ASSERT returns early and leaves *result unset.
void expectCleanFailure(const FailureCase& c, RunResult* result) {
  SCOPED_TRACE(c.name);
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  Bytes source = c.source();
  if (!source.empty()) {
    ASSERT_TRUE(writeFileBytes(path, source));
  }
  c.setUp(dir);
  // Taken after setUp, so the files it plants count as already there.
  auto before = dir.names();

  RunOptions options;
  options.fileSizeLimit = c.fileSizeLimit;
  RunResult run;
#ifdef _WIN32
  run = runZkrupdate({path}, options);
#else
  {
    std::vector<std::pair<const char*, std::string>> drive;
    if (c.room != 0) drive.push_back({"ZKR_ROOM", std::to_string(c.room)});
    if (c.dropsOverwrites) drive.push_back({"ZKR_DROP_OVERWRITES", "1"});
    // Lives until the block ends, so it spans the run but not the checks.
    std::unique_ptr<access_rights::Preloaded> preloaded;
    if (!drive.empty()) preloaded.reset(new access_rights::Preloaded(drive));
    run = runZkrupdate({path}, options);
  }
#endif

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(0u, run.err.find("Error: ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find(withDir(c.expectedError, dir)))
      << run.err;
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("Done!"));
  EXPECT_EQ(run.out.size() - strlen(kPressEnter), run.out.rfind(kPressEnter));
  EXPECT_EQ(before, dir.names());
  if (!source.empty()) {
    EXPECT_EQ(source, readFileOrDie(path));
  }
  for (const char* name : {"music.tmp", "music.new"}) {
    if (std::filesystem::is_regular_file(dir.file(name))) {
      EXPECT_EQ(textBytes("someone else's file"),
                readFileOrDie(dir.file(name)));
    }
  }
  if (result) *result = run;
}
