#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "platform/process_win32.h"

namespace fs = std::filesystem;

// The C runtime marks descriptors 0 to 2 as taken even when the process has
// no such handle, so none of the run's files can become one; it leaves them
// without a handle, which the null device fills here.
void reserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    int null = _open("NUL", _O_RDWR | _O_BINARY);
    if (null < 0) continue;
    if (null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
}

void ignoreWriteSignals() {}

namespace {

std::atomic<int> gRequested{0};
// Set once the run waits at its last prompt, with nothing left to clean up.
std::atomic<bool> gAtPrompt{false};
UINT gStartCodePage = 0;  // the console's code page before the run

// A closing console ends the process as soon as the handler returns, and
// gives it about five seconds. The handler holds on for that long; the run's
// own exit, once it has cleaned up, ends the process and the wait with it.
const DWORD kCloseWaitMs = 4500;

// A console read does not return for Ctrl+C, so the wait would go on until
// Enter: at the prompt the handler ends the process itself, putting back
// the console's code page as the exit would.
[[noreturn]] void endAtPrompt() {
  if (gStartCodePage != 0) SetConsoleOutputCP(gStartCodePage);
  ExitProcess(kStatusControlCExit);
}

}  // namespace

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (gAtPrompt.load() &&
      (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ||
       event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
       event == CTRL_SHUTDOWN_EVENT))
    endAtPrompt();
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gRequested.store(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gRequested.store(1);
      Sleep(kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void catchInterrupts() {
  gStartCodePage = GetConsoleOutputCP();
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interruptRequested() {
  return gRequested.load(std::memory_order_relaxed) != 0;
}

// Called before the last read of a run: a stop from here on ends the
// process at once.
bool waitForInput(FILE*) {
  gAtPrompt.store(true);
  return !interruptRequested();
}

void exitInterrupted() {
  // exit, not ExitProcess: what the program set up to undo at exit, such as
  // the console's code page, is undone.
  exit(static_cast<int>(kStatusControlCExit));
}

// A console has a mode; a file or a pipe has none.
bool isTerminal(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

namespace {

// Gives a console the characters themselves.
void writeConsole(HANDLE console, const char* text, size_t length) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length),
                                 nullptr, 0);
  std::wstring converted(static_cast<size_t>(size), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length),
                        &converted[0], size);
  // A console line ends in CR LF, as the stream's text mode would write it.
  std::wstring wide;
  for (wchar_t c : converted) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
    if (!WriteConsoleW(console, at, chunk, &written, nullptr) || written == 0)
      return;
    at += written;
    left -= written;
  }
}

HANDLE handleOf(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

void writeText(FILE* stream, const char* text, size_t length) {
  if (!isTerminal(stream)) {
    fwrite(text, 1, length, stream);
    return;
  }
  // What the stream holds goes first, so the order on the screen stays.
  fflush(stream);
  writeConsole(handleOf(stream), text, length);
}

// The C library keeps the system's code of the write it failed beside
// errno; a failure of its own (no system call) leaves only errno.
int lastWriteError() {
  if (_doserrno != 0) return static_cast<int>(_doserrno);
  return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
}

// A console wraps its lines at its buffer's width, which may be wider than
// its window.
int terminalWidth(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
  return info.dwSize.X;
}

void hideTypedKeys() {}

void showTypedKeys() {}

void discardTypeAhead() {
  if (isTerminal(stdin)) FlushConsoleInputBuffer(handleOf(stdin));
}

// A process has one console at most: the one its input comes from shows
// the text.
void writeToInputTerminal(const char* text, size_t length) {
  if (!isTerminal(stdin)) return;
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return;
  writeConsole(screen, text, length);
  CloseHandle(screen);
}

// The stream writes into a pipe; a thread reads it and hands the text to
// the console, a whole UTF-8 sequence at a time. A NUL, which no text of
// the program holds, asks the thread to say that all before it is shown.
struct ConsoleStream::Pump {
  HANDLE console;
  HANDLE reading;
  HANDLE shown;  // an event, set at each NUL
  HANDLE thread;
};

namespace {

// How many of the first `length` bytes form whole UTF-8 sequences: a read
// may end inside one, whose start then waits for the rest.
size_t wholeSequences(const char* text, size_t length) {
  size_t lead = length;
  while (lead > 0 && length - lead < 4 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead == 0) return length;
  --lead;
  const unsigned char c = static_cast<unsigned char>(text[lead]);
  const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return length - lead >= need ? length : lead;
}

DWORD WINAPI pumpToConsole(void* argument) {
  ConsoleStream::Pump* pump = static_cast<ConsoleStream::Pump*>(argument);
  char buffer[8192];
  size_t held = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(pump->reading, buffer + held,
                  static_cast<DWORD>(sizeof buffer - held), &read, nullptr) ||
        read == 0)
      break;
    const size_t length = held + read;
    size_t from = 0;
    for (const void* nul; (nul = memchr(buffer + from, '\0', length - from));) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(nul) -
                                            buffer);
      writeConsole(pump->console, buffer + from, at - from);
      SetEvent(pump->shown);
      from = at + 1;
    }
    const size_t whole = from + wholeSequences(buffer + from, length - from);
    writeConsole(pump->console, buffer + from, whole - from);
    held = length - whole;
    memmove(buffer, buffer + whole, held);
  }
  return 0;
}

}  // namespace

ConsoleStream::ConsoleStream(FILE* stream) : file_(stream) {
  if (!isTerminal(stream)) return;
  HANDLE reading, writing;
  if (!CreatePipe(&reading, &writing, nullptr, 1 << 16)) return;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writing), _O_BINARY);
  FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
  Pump* pump = new Pump{handleOf(stream), reading,
                        CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr};
  if (file && pump->shown)
    pump->thread = CreateThread(nullptr, 0, pumpToConsole, pump, 0, nullptr);
  if (!pump->thread) {
    // The stream itself, then, as the C library shows it.
    if (file)
      fclose(file);
    else if (fd >= 0)
      _close(fd);
    else
      CloseHandle(writing);
    CloseHandle(reading);
    if (pump->shown) CloseHandle(pump->shown);
    delete pump;
    return;
  }
  fflush(stream);
  file_ = file;
  pump_ = pump;
}

ConsoleStream::~ConsoleStream() {
  if (!pump_) return;
  fclose(file_);  // the thread reads to the end, and ends
  WaitForSingleObject(pump_->thread, INFINITE);
  CloseHandle(pump_->thread);
  CloseHandle(pump_->shown);
  CloseHandle(pump_->reading);
  delete pump_;
}

void ConsoleStream::drain() {
  if (!pump_) return;
  fputc('\0', file_);
  if (fflush(file_) == 0) WaitForSingleObject(pump_->shown, INFINITE);
}

namespace {

UINT gOutputCodePage = 0;  // the console's own, to put back

void restoreOutputCodePage() { SetConsoleOutputCP(gOutputCodePage); }

}  // namespace

void useUtf8Console() {
  UINT current = GetConsoleOutputCP();  // 0 without a console
  if (current == 0 || current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
    return;
  gOutputCodePage = current;
  atexit(restoreOutputCodePage);
}

// A console that cmd or another shell shares lists that process too; one
// opened for this program lists it alone. No console at all lists none.
bool ownsConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

namespace {

// Windows names compare without regard to case. A failed try after a star
// lets that star take one more character; going back to an earlier star could
// only leave the last one less to take, so the time grows with the name, not
// with the number of stars.
bool matches(const wchar_t* pattern, const wchar_t* name) {
  const wchar_t* star = nullptr;
  const wchar_t* starTook = nullptr;  // the end of what the last star took
  while (*name != L'\0') {
    if (*pattern == L'*') {
      star = pattern++;
      starTook = name;
    } else if (*pattern != L'\0' &&
               (*pattern == L'?' ||
                std::towlower(*pattern) == std::towlower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++starTook;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == L'\0';
}

bool hasWildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

void expandOne(const std::string& argument, std::vector<std::string>* out,
               std::vector<UnreadableName>* unreadable) {
  fs::path pattern = fs::u8path(argument);
  std::wstring namePattern = pattern.filename().wstring();
  if (!hasWildcard(pattern.filename().u8string())) {
    out->push_back(argument);
    return;
  }
  // The folder part is kept as the user typed it.
  std::string prefix =
      argument.substr(0, argument.size() - pattern.filename().u8string().size());
  fs::path folder = pattern.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(L".") : folder, ec);
  std::vector<std::string> found;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& name = it->path().filename();
    if (!matches(namePattern.c_str(), name.c_str())) continue;
    std::string utf8, shown;
    if (folderEntryName(name, &utf8, &shown)) {
      found.push_back(prefix + utf8);
    } else if (unreadable) {
      std::string typed = prefix;
      if (typed.size() > 1 && (typed.back() == '\\' || typed.back() == '/') &&
          typed[typed.size() - 2] != ':')
        typed.pop_back();
      unreadable->push_back({typed.empty() ? "." : typed, shown});
    }
  }
  if (found.empty()) {
    out->push_back(argument);
    return;
  }
  std::sort(found.begin(), found.end());
  out->insert(out->end(), found.begin(), found.end());
}

}  // namespace

std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths,
    std::vector<UnreadableName>* unreadable) {
  std::vector<std::string> expanded;
  for (const std::string& path : paths)
    expandOne(path, &expanded, unreadable);
  return expanded;
}
