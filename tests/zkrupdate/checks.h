// What the end-to-end tests of zkrupdate share: the texts every run ends
// on, an archive ready to convert, and the check that a run failed cleanly:
// one error line naming the file, the exit prompt, status 1, the source
// byte-identical and the directory exactly as it was.
#ifndef ZKRUPDATE_TESTS_ZKRUPDATE_CHECKS_H_
#define ZKRUPDATE_TESTS_ZKRUPDATE_CHECKS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "archive_builder.h"
#include "test_support.h"

inline constexpr char kPressEnter[] = "Press [enter key] to exit.";

struct FailureCase {
  const char* name;
  std::function<Bytes()> source;  // nothing is written when empty
  std::function<void(const ScratchDir&)> setUp;
  std::string expectedError;  // part of the error line; DIR is
                              // the scratch directory
  uint64_t fileSizeLimit = 0;
  // POSIX: the disk takes this many bytes of the run's writes, then is
  // full (0: as much as it has).
  uint64_t room = 0;
  // POSIX: the disk keeps no write to bytes a file already holds.
  bool dropsOverwrites = false;
};

// Runs zkrupdate on DIR/music.zkr as the case describes and checks it all;
// hands the run back for checks of its own when asked.
void expectCleanFailure(const FailureCase& c, RunResult* result = nullptr);

// Puts a file that is not the run's at `name`.
void makeFile(const ScratchDir& dir, const char* name);

// The length of the body a run writes for `plan`, behind the header and the
// ID table.
size_t bodyLength(const ArchivePlan& plan);

// The v140 sample archive as music.zkr in a scratch folder.
struct Converted {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  Converted() { EXPECT_TRUE(writeFileBytes(path, source)); }

  // The archive converted exactly, the original kept, nothing else.
  void expectConverted(const std::string& context) {
    SCOPED_TRACE(context);
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
    EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
              dir.names());
  }
};

#endif  // ZKRUPDATE_TESTS_ZKRUPDATE_CHECKS_H_
