// The run's last question, "Press [enter key] to exit.": only a key pressed
// after it answers it, it shows where the person who can answer is, and
// when nobody can, its line is ended so that what follows starts afresh.
#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_console_win32.h"
#include "test_support_win32.h"
#else
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "test_support.h"

namespace {

const char kPressEnter[] = "Press [enter key] to exit.";
const char kUsage[] =
    "This is a drag n' drop utility! A beta (v130 or v140) ZKR\n"
    " file must be dropped onto window. Press [enter key] to exit.";

// With standard input at its end (a closed pipe, the null device) nobody
// presses Enter, whose echo would have ended the prompt's line: the run
// ends it, on every path to the prompt.
TEST(ZkrupdateFinalPrompt, AtTheEndOfInputThePromptEndsItsLine) {
  ScratchDir dir;
  const std::string archive = dir.file("music.zkr");
  ASSERT_TRUE(
      writeFileBytes(archive, buildBetaArchive(sampleArchivePlan(0x140))));
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exitStatus;
  } cases[] = {
      {"no archive", {}, kUsage, 0},
      {"not an archive", {dir.file("notes.txt")},
       std::string("Incorrect file_type dropped onto window\n") + kPressEnter,
       0},
      {"converted", {archive}, conversionTranscript(true), 0},
      {"already converted", {archive},
       std::string("Reading main ZKR Header...\nFile is already v150! No "
                   "need to update it!\n") +
           kPressEnter,
       0},
      {"failed", {dir.file("missing.zkr")}, kPressEnter, 1},
  };
  RunOptions atEnd;
  atEnd.input = "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = runZkrupdate(c.args, atEnd);
    EXPECT_EQ(c.exitStatus, run.exitStatus);
    EXPECT_EQ(consoleText(c.out + "\n"), run.out);
  }
}

// An Enter pressed while the run works was not meant as the answer: the
// run still waits at its prompt, and the screen shows just its texts, with
// neither the key's echo nor a progress line left between them.
TEST(ZkrupdateFinalPrompt, AKeyPressedDuringTheRunDoesNotAnswer) {
#ifdef _WIN32
  GTEST_SKIP() << "on a Windows console: KeysPressedDuringTheRunAreDropped";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 300u << 20);
  TerminalOptions options;
  options.typeAheadAt = "Updating Sound Samples (HWL files)...\r\n";
  TerminalRun session = runOnTerminal({path}, options);
  ASSERT_FALSE(session.typedTooLate) << session.run.out;
  EXPECT_TRUE(session.waitedForAnswer) << session.run.out;
  EXPECT_EQ(0, session.run.exitStatus);
  // The last line end is the echo of the Enter that answered.
  EXPECT_EQ(conversionTranscript(false) + "\n", screenOf(session.run.out));
  EXPECT_TRUE(session.echoesAtTheEnd);
  EXPECT_EQ("", zkrinfoCheckProblem(path));
#endif
}

// Keys typed while the run works are hidden from the screen; a run that is
// stopped meanwhile gives the terminal back showing them again.
TEST(ZkrupdateFinalPrompt, AStoppedRunLeavesTheTerminalShowingKeys) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows console shows keys only as a read takes them";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 300u << 20);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TerminalOptions options;
    options.typeAheadAt = "Updating Sound Samples (HWL files)...\r\n";
    options.stopSignal = signal;
    TerminalRun session = runOnTerminal({path}, options);
    ASSERT_FALSE(session.typedTooLate) << session.run.out;
    EXPECT_EQ(-signal, session.run.exitStatus) << session.run.out;
    EXPECT_TRUE(session.echoesAtTheEnd);
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, dir.names());
  }
#endif
}

// With standard output in a file and a terminal to answer on, the question
// shows on that terminal too; the file keeps all it always had. Ctrl+D
// there is the end of input, and ends the line in both places.
TEST(ZkrupdateFinalPrompt, WithOutputInAFileTheTerminalShowsThePrompt) {
#ifdef _WIN32
  GTEST_SKIP() << "on a Windows console: ThePromptShowsOnTheConsole";
#else
  ScratchDir dir;
  ScratchDir capture;
  const std::string archive = dir.file("music.zkr");
  ASSERT_TRUE(
      writeFileBytes(archive, buildBetaArchive(sampleArchivePlan(0x130))));
  const std::string done =
      "Done! ZKR file has been updated to latest version. Press [enter key] "
      "to exit.";
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string answer;
    std::string file;    // standard output
    std::string screen;  // standard error and the prompt
    int exitStatus;
  } cases[] = {  // in order: the second converts the archive
      {"no archive", {}, "\n", kUsage, " file must be dropped onto window. "
       "Press [enter key] to exit.\n", 0},
      {"converted", {archive}, "\n", conversionTranscript(true), done + "\n",
       0},
      {"failed, input ended",
       {dir.file("missing.zkr")},
       "\x04",
       std::string(kPressEnter) + "\n",
       "Error: cannot open " + dir.file("missing.zkr") + ": " +
           missingFileReason() + "\n" + kPressEnter + "\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOptions options;
    options.outputFile = capture.file("stdout");
    options.answer = c.answer;
    TerminalRun session = runOnTerminal(c.args, options);
    EXPECT_TRUE(session.waitedForAnswer) << session.run.out;
    EXPECT_EQ(c.exitStatus, session.run.exitStatus);
    EXPECT_EQ(c.file, slurp(options.outputFile));
    EXPECT_EQ(c.screen, screenOf(session.run.out));
  }
#endif
}

// Ctrl+D at the prompt on a terminal is the end of input too.
TEST(ZkrupdateFinalPrompt, EndOfInputTypedOnTheTerminalEndsTheLine) {
#ifdef _WIN32
  GTEST_SKIP() << "a console has no key that ends the input of a read";
#else
  TerminalOptions options;
  options.answer = "\x04";
  TerminalRun session = runOnTerminal({}, options);
  EXPECT_TRUE(session.waitedForAnswer) << session.run.out;
  EXPECT_EQ(0, session.run.exitStatus);
  EXPECT_EQ(std::string(kUsage) + "\n", screenOf(session.run.out));
#endif
}

#ifdef _WIN32
// Starts zkrupdate on a console of its own, as a drop does.
std::string zkrupdateCommand(const std::string& arguments) {
  return "\"" + programPath(ZKRUPDATE_NAME) + "\"" + arguments;
}
#endif

// On a console, an Enter pressed while the run works waits in the console's
// input until the prompt, which drops it first.
TEST(ZkrupdateFinalPrompt, KeysPressedDuringTheRunAreDropped) {
#ifndef _WIN32
  GTEST_SKIP() << "a Windows console's input; on a terminal: "
                  "AKeyPressedDuringTheRunDoesNotAnswer";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 300u << 20);
  OwnConsoleRun run(zkrupdateCommand(" \"" + path + "\""));
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  Sleep(300);
  ConsoleOf console(run.id());
  ASSERT_TRUE(joinOnceShown(run, console, "Updating Sound Samples"))
      << console.screen();
  ASSERT_TRUE(console.pressEnter());
  if (console.screen().find("Done!") != std::string::npos)
    GTEST_SKIP() << "the run had ended its work before the key was pressed";
  // A loaded machine may take a while over the rest of the work.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (console.screen().find("Done!") == std::string::npos &&
         run.running() && std::chrono::steady_clock::now() < deadline)
    Sleep(50);
  ASSERT_NE(std::string::npos, console.screen().find("Done!"))
      << console.screen();
  Sleep(800);
  EXPECT_TRUE(run.running()) << console.screen();
  EXPECT_TRUE(console.pressEnter());
  EXPECT_EQ(0, run.exitStatusWithin(20000));
#endif
}

// Standard output in a file, the console still there to answer on: the
// console shows the prompt as well.
TEST(ZkrupdateFinalPrompt, ThePromptShowsOnTheConsole) {
#ifndef _WIN32
  GTEST_SKIP() << "a Windows console; on a terminal: "
                  "WithOutputInAFileTheTerminalShowsThePrompt";
#else
  ScratchDir dir;
  const std::string out = dir.file("out.txt");
  char shell[MAX_PATH] = "cmd.exe";
  GetEnvironmentVariableA("ComSpec", shell, sizeof shell);
  OwnConsoleRun run("\"" + std::string(shell) + "\" /s /c \"" +
                    zkrupdateCommand(" > \"" + out + "\"") + "\"");
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  Sleep(300);
  ConsoleOf console(run.id());
  bool shown = joinOnceShown(run, console, kPressEnter);
  std::string screen = console.screen();
  // Enter ends zkrupdate's wait whether it showed or not: ending cmd, as
  // the run's end does after a failure, would leave it waiting.
  EXPECT_TRUE(console.pressEnter());
  EXPECT_EQ(0, run.exitStatusWithin(20000));
  ASSERT_TRUE(shown) << screen;
  EXPECT_EQ(std::string(" file must be dropped onto window. ") + kPressEnter +
                "\n",
            screen);
  EXPECT_EQ(consoleText(kUsage), slurp(out));
#endif
}

}  // namespace
