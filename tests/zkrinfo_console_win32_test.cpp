// zkrinfo started by a drop or a double-click gets a console window of its
// own, which would close with the program: it must wait for Enter there,
// and only there. The runs here get a console that no window shows, and the
// test reads its screen and types into it as a user would.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"
#include "test_support_win32.h"

namespace {

const char kUsage[] =
    "usage: zkrinfo [--json] [--limit N] PATH...  |  zkrinfo --check [--json] "
    "PATH...";
const char kPrompt[] = "Press [enter key] to exit.";

// Joins the program's console once it has one. The test's own console, if
// it has one, is given up meanwhile: a process has at most one.
class ConsoleOf {
 public:
  explicit ConsoleOf(DWORD processId) : processId_(processId) {
    DWORD ids[1];
    hadConsole_ = GetConsoleProcessList(ids, 1) > 0;
    FreeConsole();
  }
  ~ConsoleOf() {
    FreeConsole();
    if (hadConsole_) AttachConsole(ATTACH_PARENT_PROCESS);
  }
  // A process just started may not have its console yet.
  bool attach() {
    if (!attached_) attached_ = AttachConsole(processId_) != 0;
    return attached_;
  }

  // The screen's rows, trailing blanks dropped, up to the last that holds
  // anything.
  std::string screen() const {
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return "";
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::string text;
    if (GetConsoleScreenBufferInfo(out, &info)) {
      std::string row(info.dwSize.X, ' ');
      for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        COORD at = {0, y};
        if (!ReadConsoleOutputCharacterA(out, &row[0], info.dwSize.X, at,
                                         &read))
          break;
        std::string line = row.substr(0, read);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
      }
    }
    CloseHandle(out);
    while (text.size() > 1 && text[text.size() - 1] == '\n' &&
           text[text.size() - 2] == '\n')
      text.pop_back();
    return text;
  }

  // The screen's characters themselves, row after row with nothing between
  // them, so that a line the console wrapped reads whole.
  std::wstring wideScreen() const {
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return L"";
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::wstring text;
    if (GetConsoleScreenBufferInfo(out, &info)) {
      std::wstring row(info.dwSize.X, L' ');
      for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        COORD at = {0, y};
        if (!ReadConsoleOutputCharacterW(out, &row[0], info.dwSize.X, at,
                                         &read))
          break;
        text += row.substr(0, read);
      }
    }
    CloseHandle(out);
    return text;
  }

  bool pressEnter() const {
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
      KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
      keys[i].EventType = KEY_EVENT;
      key.bKeyDown = i == 0;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = VK_RETURN;
      key.uChar.AsciiChar = '\r';
    }
    DWORD written = 0;
    bool ok = WriteConsoleInputA(in, keys, 2, &written) && written == 2;
    CloseHandle(in);
    return ok;
  }

 private:
  DWORD processId_;
  bool hadConsole_ = false;
  bool attached_ = false;
};

// Starts the command line with a console of its own and its standard
// streams on it, as Explorer starts a program, but with no window shown.
// Ends the program, should a failed check leave it waiting.
class OwnConsoleRun {
 public:
  explicit OwnConsoleRun(std::string commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process_))
      CloseHandle(process_.hThread);
  }
  ~OwnConsoleRun() {
    if (!process_.hProcess) return;
    exitStatusWithin(0);
    CloseHandle(process_.hProcess);
  }
  bool started() const { return process_.hProcess != nullptr; }
  DWORD id() const { return process_.dwProcessId; }
  bool running() const {
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }
  // -1000 when it had to be ended.
  int exitStatusWithin(DWORD milliseconds) {
    if (WaitForSingleObject(process_.hProcess, milliseconds) !=
        WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1000);
      WaitForSingleObject(process_.hProcess, INFINITE);
      return -1000;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

 private:
  PROCESS_INFORMATION process_ = {};
};

// Reading the screen means joining the console, and a console joined
// before the program looks counts two processes, as under a command prompt:
// it rightly does not wait then. So the test joins late, and later again
// when it came too early.
TEST(ZkrinfoConsoleWin32, AloneOnItsConsoleItWaitsForEnter) {
  for (DWORD delay : {300, 1500, 6000}) {
    SCOPED_TRACE("joined after " + std::to_string(delay) + " ms");
    OwnConsoleRun run("\"" + programPath(ZKRINFO_NAME) + "\" /?");
    ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
    Sleep(delay);
    ConsoleOf console(run.id());
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(console.attach() &&
             console.screen().find(kPrompt) != std::string::npos) &&
           run.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!run.running()) continue;
    ASSERT_TRUE(console.attach()) << windowsErrorText(GetLastError());

    EXPECT_EQ(std::string(kUsage) + "\n" + kPrompt + "\n", console.screen());
    EXPECT_TRUE(console.pressEnter());
    EXPECT_EQ(0, run.exitStatusWithin(20000));
    return;
  }
  FAIL() << "it ended without waiting for Enter";
}

// Run from a command prompt, the console is the prompt's and stays open:
// the program ends at once. A wait would hang here, with nobody to type.
// Its usage error's status shows that it ran.
TEST(ZkrinfoConsoleWin32, FromACommandPromptItEndsAtOnce) {
  char shell[MAX_PATH] = "cmd.exe";
  GetEnvironmentVariableA("ComSpec", shell, sizeof shell);
  OwnConsoleRun run("\"" + std::string(shell) + "\" /s /c \"\"" +
                    programPath(ZKRINFO_NAME) + "\"\"");
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  EXPECT_EQ(2, run.exitStatusWithin(20000));
}

// Joins the console of `run` once `text` shows on it; false when the program
// ended or the text did not come within 20 s.
bool joinOnceShown(OwnConsoleRun& run, ConsoleOf& console,
                   const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(console.attach() &&
           console.screen().find(text) != std::string::npos)) {
    if (!run.running() || std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// Double-clicked, with no archive, zkrinfo says what it is for and waits;
// Enter ends it with 0, as nothing went wrong.
TEST(ZkrinfoConsoleWin32, DoubleClickedItIntroducesItselfAndWaits) {
  for (DWORD delay : {300, 1500, 6000}) {
    SCOPED_TRACE("joined after " + std::to_string(delay) + " ms");
    OwnConsoleRun run("\"" + programPath(ZKRINFO_NAME) + "\"");
    ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
    Sleep(delay);
    ConsoleOf console(run.id());
    if (!joinOnceShown(run, console, kPrompt)) continue;

    EXPECT_EQ(std::string("Drop archives or folders onto zkrinfo.exe to list "
                          "them. From a command prompt:\n") +
                  kUsage + "\n" + kPrompt + "\n",
              console.screen());
    EXPECT_TRUE(console.pressEnter());
    EXPECT_EQ(0, run.exitStatusWithin(20000));
    return;
  }
  FAIL() << "it ended without waiting for Enter";
}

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
