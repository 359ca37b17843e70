// A run that the user or the system stops, and the progress a long run shows
// on a terminal, as a person at a Linux console would see them.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "test_support_posix.h"

namespace {

const std::string kBodyStage =
    "Reading main ZKR Header...\nUpdating Sound Samples (HWL files)...\n";

// The archive's words before its hole.
Bytes firstBytes(const std::string& path) {
  Bytes bytes(84);
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return Bytes();
  bytes.resize(fread(bytes.data(), 1, bytes.size(), in));
  fclose(in);
  return bytes;
}

// Each signal arrives while the body pass is copying; the run must remove
// its work files, say so once, and end by that very signal.
TEST(ZkrupdateInterrupt, ASignalInTheBodyPassLeavesTheDirectoryAsItWas) {
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 1500u << 20);
  const uint64_t length = std::filesystem::file_size(path);
  const Bytes head = firstBytes(path);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    RunResult run = runAndSignal({path}, kBodyStage, signal);
    EXPECT_EQ(-signal, run.exitStatus);
    EXPECT_EQ(kBodyStage, run.out);
    EXPECT_EQ("Stopped: " + path + " was left as it was\n", run.err);
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
    EXPECT_EQ(length, std::filesystem::file_size(path));
    EXPECT_EQ(head, firstBytes(path));
  }
}

// Once converted, a run that waits for Enter ends at once when stopped:
// nobody is kept waiting, and the result stays.
TEST(ZkrupdateInterrupt, ASignalAtTheFinalPromptEndsTheWait) {
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140))));
  RunResult run = runAndSignal({path}, "Done!", SIGINT);
  EXPECT_EQ(-SIGINT, run.exitStatus);
  EXPECT_EQ(conversionTranscript(true), run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
            dir.names());
  EXPECT_EQ("", zkrinfoCheckProblem(path));
}

// A refusal waits for Enter too, and a stop ends that wait as well.
TEST(ZkrupdateInterrupt, ASignalAtARefusalPromptEndsTheWait) {
  ScratchDir dir;
  RunResult run = runAndSignal({dir.file("notes.txt")}, "Press", SIGTERM);
  EXPECT_EQ(-SIGTERM, run.exitStatus);
  EXPECT_EQ("Incorrect file_type dropped onto window\nPress [enter key] to "
            "exit.",
            run.out);
}

// On a terminal a long run shows how far it has got, and erases that line
// before each text, so the screen ends showing just the texts. (Through
// pipes the same run prints the texts alone: a test for every system.)
TEST(ZkrupdateInterrupt, ProgressShowsOnATerminalOnlyAndLeavesTheTexts) {
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  const std::string transcript = conversionTranscript(false);

  writeLongArchive(path, 200u << 20);
  RunResult onTerminal = runOnTerminal({path});
  EXPECT_EQ(0, onTerminal.exitStatus);
  EXPECT_NE(std::string::npos, onTerminal.out.find("%  0 of 201 MiB"))
      << onTerminal.out;
  EXPECT_EQ(transcript, screenOf(onTerminal.out));

}

TEST(ZkrupdateInterrupt, ScreenOfAppliesReturnsAndOverwrites) {
  EXPECT_EQ("stage\nnext", screenOf("stage\r\n\r  10%\r  99%\r     \rnext"));
  EXPECT_EQ("ab\nc", screenOf("xy\rab   \r\nc"));
}

}  // namespace
