// A run that the user or the system stops: it removes its work files, says
// so once, and ends as an interrupted program ends, even while it waits at
// its last prompt.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_console_win32.h"
#include "test_support_win32.h"
#else
#include <csignal>
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

#ifndef _WIN32
const std::string kBodyStage =
    "Reading main ZKR Header...\nUpdating Sound Samples (HWL files)...\n";
#endif

#ifndef _WIN32
// The archive's words before its hole.
Bytes firstBytes(const std::string& path) {
  Bytes bytes(84);
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return Bytes();
  bytes.resize(fread(bytes.data(), 1, bytes.size(), in));
  fclose(in);
  return bytes;
}
#endif

// Each signal arrives while the body pass is copying; the run must remove
// its work files, say so once, and end by that very signal.
TEST(ZkrupdateInterrupts, ASignalInTheBodyPassLeavesTheDirectoryAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's; Windows' console events are the last case";
#else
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
#endif
}

// Once converted, a run that waits for Enter ends at once when stopped:
// nobody is kept waiting, and the result stays.
TEST(ZkrupdateInterrupts, ASignalAtTheFinalPromptEndsTheWait) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's; Windows' console events are the last case";
#else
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
#endif
}

// A refusal waits for Enter too, and a stop ends that wait as well.
TEST(ZkrupdateInterrupts, ASignalAtARefusalPromptEndsTheWait) {
#ifdef _WIN32
  GTEST_SKIP() << "signals are POSIX's; Windows' console events are the last case";
#else
  ScratchDir dir;
  RunResult run = runAndSignal({dir.file("notes.txt")}, "Press", SIGTERM);
  EXPECT_EQ(-SIGTERM, run.exitStatus);
  EXPECT_EQ("Incorrect file_type dropped onto window\nPress [enter key] to "
            "exit.",
            run.out);
#endif
}

// Ctrl+C at the last prompt ends the program at once, as an interrupted
// program ends; it does not wait for Enter first.
TEST(ZkrupdateInterrupts, CtrlCAtThePromptEndsTheProgramAtOnce) {
#ifndef _WIN32
  GTEST_SKIP() << "console control events are Windows'; POSIX's signals are the cases above";
#else
  OwnConsoleRun run("\"" + programPath(ZKRUPDATE_NAME) + "\"");
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  Sleep(300);
  ConsoleOf console(run.id());
  ASSERT_TRUE(joinOnceShown(run, console, "Press [enter key] to exit."))
      << console.screen();

  // The event goes to every process on the console, this one included.
  SetConsoleCtrlHandler(nullptr, TRUE);
  bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  int status = run.exitStatusWithin(5000);
  SetConsoleCtrlHandler(nullptr, FALSE);

  ASSERT_TRUE(sent) << windowsErrorText(GetLastError());
  EXPECT_EQ(static_cast<int>(0xC000013A), status);
#endif
}

}  // namespace
