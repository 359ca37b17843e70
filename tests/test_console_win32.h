// A program run on a console of its own, as a drop or a double-click starts
// it, and the test's view of that console: its screen read and Enter typed
// into it as a user would. Windows only.
#ifndef ZKRUPDATE_TESTS_TEST_CONSOLE_WIN32_H_
#define ZKRUPDATE_TESTS_TEST_CONSOLE_WIN32_H_

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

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

// Joins the console of `run` once `text` shows on it; false when the program
// ended or the text did not come within 20 s.
inline bool joinOnceShown(OwnConsoleRun& run, ConsoleOf& console,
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

#endif  // ZKRUPDATE_TESTS_TEST_CONSOLE_WIN32_H_
