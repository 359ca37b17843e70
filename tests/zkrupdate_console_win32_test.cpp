// zkrupdate started on a console of its own: a name beyond ASCII shows as
// its characters, and Ctrl+C at the last prompt ends it at once.
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_console_win32.h"
#include "test_support.h"
#include "test_support_win32.h"

namespace {

const char kPrompt[] = "Press [enter key] to exit.";

// On its console, a message shows a name beyond ASCII as its characters.
TEST(ZkrupdateConsoleWin32, ANameBeyondAsciiShowsRightOnTheConsole) {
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
}

// Ctrl+C at the last prompt ends the program at once, as an interrupted
// program ends; it does not wait for Enter first.
TEST(ZkrupdateConsoleWin32, CtrlCAtThePromptEndsTheProgramAtOnce) {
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
}

}  // namespace
