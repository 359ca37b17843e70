// What the run shows where a person watches it: progress on a terminal
// only, lines as the system ends them, names beyond ASCII as their
// characters, and a wait that Enter ends.
#include <string>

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
#include "zkrupdate/checks.h"

#ifdef _WIN32
const char kPrompt[] = "Press [enter key] to exit.";
#endif

namespace {

// On a terminal a long run shows how far it has got, and erases that line
// before each text, so the screen ends showing just the texts. (Through
// pipes the same run prints the texts alone: a test for every system.)
TEST(ZkrupdateConsole, ProgressShowsOnATerminalOnlyAndLeavesTheTexts) {
#ifdef _WIN32
  GTEST_SKIP() << "the pseudo-terminal here is POSIX's";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  const std::string transcript = conversionTranscript(false);

  writeLongArchive(path, 200u << 20);
  RunResult onTerminal = runOnTerminal({path});
  EXPECT_EQ(0, onTerminal.exitStatus);
  EXPECT_NE(std::string::npos, onTerminal.out.find("%  0 of 201 MiB"))
      << onTerminal.out;
  EXPECT_EQ(transcript, screenOf(onTerminal.out));

#endif
}

TEST(ZkrupdateConsole, ScreenOfAppliesReturnsAndOverwrites) {
#ifdef _WIN32
  GTEST_SKIP() << "the pseudo-terminal here is POSIX's";
#else
  EXPECT_EQ("stage\nnext", screenOf("stage\r\n\r  10%\r  99%\r     \rnext"));
  EXPECT_EQ("ab\nc", screenOf("xy\rab   \r\nc"));
#endif
}

// A console user expects CRLF line ends, and so does a log redirected to a
// file: the streams stay in text mode. A prompt ends without one.
TEST(ZkrupdateConsole, StandardStreamsEndLinesWithCrLf) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows ends lines with CR LF";
#else
  RunResult intro = runZkrupdate({});
  EXPECT_EQ("This is a drag n' drop utility! A beta (v130 or v140) ZKR\r\n"
            " file must be dropped onto window. Press [enter key] to exit.",
            intro.out);

  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x130))));
  RunResult done = runZkrupdate({path});
  EXPECT_EQ("Reading main ZKR Header...\r\n"
            "Updating Sound Samples (HWL files)...\r\n"
            "Updating Foley Table...\r\n"
            "Writing updated ZKR Header...\r\n"
            "Updating Sound IDs Table...\r\n"
            "Appending Sound Samples (HWL) Table and Foley Table...\r\n"
            "Done! ZKR file has been updated to latest version. Press [enter "
            "key] to exit.",
            done.out);

  RunResult failed = runZkrupdate({dir.file("missing.zkr")});
  EXPECT_EQ("Error: cannot open " + dir.file("missing.zkr") + ": " +
                windowsErrorText(ERROR_FILE_NOT_FOUND) + "\r\n",
            failed.err);
#endif
}

// The Enter key of a console arrives as "\r\n"; one character ends the wait
// and the rest is left unread.
TEST(ZkrupdateConsole, AConsoleEnterEndsTheWait) {
#ifndef _WIN32
  GTEST_SKIP() << "a console's input records are Windows'";
#else
  RunOptions options;
  options.input = "\r\n";
  RunResult run = runZkrupdate({}, options);
  EXPECT_EQ(0, run.exitStatus);
#endif
}

// On its console, a message shows a name beyond ASCII as its characters.
TEST(ZkrupdateConsole, ANameBeyondAsciiShowsRightOnTheConsole) {
#ifndef _WIN32
  GTEST_SKIP() << "a console that translates names is Windows'";
#else
  ScratchDir dir;
  std::string path = dir.file("\xC3\x9C" "berschall-\xE9\x9F\xB3.zkr");
  OwnConsoleRun run("\"" + programPath(ZKRUPDATE_NAME) + "\" \"" + path +
                    "\"");
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  Sleep(300);
  ConsoleOf console(run.id());
  ASSERT_TRUE(joinOnceShown(run, console, kPrompt)) << console.screen();

  std::wstring screen = console.wideScreen();
  EXPECT_NE(std::wstring::npos,
            screen.find(L"\u00DCberschall-\u97F3.zkr: "))
      << console.screen();
  EXPECT_TRUE(console.pressEnter());
  EXPECT_EQ(1, run.exitStatusWithin(20000));
#endif
}

}  // namespace
