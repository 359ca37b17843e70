// Runs the built program on Windows: CreateProcess with standard output and
// error captured in files. The program sits beside the test program.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "test_support.h"
#include "test_support_win32.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static unsigned counter = 0;
  std::string base = fs::temp_directory_path().string();
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  // Process id, tick count and a running counter make a clash unlikely. If the name is taken all
  // the same, the counter gives the next attempt a new one; any other error would only repeat, so
  // it ends the loop.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = base + "zkrupdate-test-" +
                       std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + "-" +
                       std::to_string(counter++);
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a scratch directory in " + base);
}

std::string windowsErrorText(unsigned long error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system reads the buffer argument as the address of a pointer and sets
  // it to memory that LocalFree must release. IGNORE_INSERTS leaves placeholders such as %1 alone,
  // since no values are passed for them.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  // For an unknown error number the pointer stays null and the length 0, which gives an empty
  // string.
  std::string result(text ? text : "", length);
  if (text) LocalFree(text);
  while (!result.empty() && strchr("\r\n ", result.back())) result.pop_back();
  return result;
}

std::wstring widePath(const std::string& path) {
  // A length of -1 makes the count include the terminating null: "ab" gives 3, and the resize
  // below brings it back to 2.
  int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], size);
  wide.resize(size - 1);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

std::set<std::wstring> wideNamesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  // A folder that cannot be searched gives the same empty set as an empty one.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    // Leaving these two out also matters to removeWideTree, which would otherwise descend into the
    // folder itself and its parent.
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::set<std::wstring> wideNames(const ScratchDir& dir) {
  return wideNamesIn(widePath(dir.path()));
}

bool writeWideFile(const std::wstring& path, const Bytes& bytes) {
  // CREATE_NEW refuses a name that already exists, so a test never overwrites a file unnoticed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                      &written, nullptr) &&
            written == bytes.size();
  // CloseHandle stands first so that it runs even when the write failed.
  return CloseHandle(file) && ok;
}

Bytes readWideFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open a file to read it: " +
                             windowsErrorText(GetLastError()));
  Bytes bytes;
  unsigned char buffer[65536];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with a count of 0, which ends the loop.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  CloseHandle(file);
  return bytes;
}

// Empties the folder first, because RemoveDirectoryW takes only empty ones. The names are
// collected before anything is deleted, so no search is still open on the folder. Failures are
// passed over in silence.
void removeWideTree(const std::wstring& folder) {
  for (const std::wstring& name : wideNamesIn(folder)) {
    std::wstring path = folder + L"\\" + name;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      removeWideTree(path);
    else
      DeleteFileW(path.c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

std::string programPath(const char* name) {
  char self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, length);
  // Keeps the folder with its last separator: "C:\t\test.exe" and "a.exe" give "C:\t\a.exe".
  return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

// Gives the text the line ends of Windows text output: "a\nb" becomes "a\r\nb".
std::string consoleText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string missingFileReason() {
  return windowsErrorText(ERROR_FILE_NOT_FOUND);
}

std::string folderReason() { return "it is a folder"; }

// Breaks a pipe on purpose and takes the system's text for the error that follows, so the expected
// reason matches what a program gets from the same write.
std::string closedPipeReason() {
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return "no pipe";
  CloseHandle(readEnd);
  DWORD written = 0;
  const BOOL wrote = WriteFile(writeEnd, "x", 1, &written, nullptr);
  // Taken before CloseHandle, which may set an error of its own.
  const DWORD error = GetLastError();
  CloseHandle(writeEnd);
  return wrote ? "the write went through" : windowsErrorText(error);
}

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged: backslashes count only before a quote.
std::string quoteArgument(const std::string& arg) {
  // An empty argument has to be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
    return arg;
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote, so one backslash
    // and a quote become three backslashes and a quote. Before other characters they stay as they
    // are.
    if (arg[i] == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    out += arg[i];
  }
  return out + "\"";
}

// Not inheritable: startProgram lets its child inherit the handles meant
// for it, and no other.
HANDLE fileForChild(const std::string& path, DWORD access, DWORD creation) {
  // Sharing both ways lets slurp read a capture file while the program still writes to it, which
  // the functions that wait for output rely on.
  HANDLE handle = CreateFileA(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open " + path);
  return handle;
}

// Starts `program` with stdout and stderr going to files in `capture`, and
// stdin from `input`.
PROCESS_INFORMATION startProgram(const std::string& program,
                                 const std::vector<std::string>& args,
                                 const RunOptions& options, HANDLE input,
                                 const ScratchDir& capture) {
  if (options.fileSizeLimit != 0)
    throw std::logic_error("Windows has no per-process file-size limit");
  // CreateProcessA gets no separate program name below, so it takes the program from the first
  // word here; the quotes keep a path with spaces in one piece.
  std::string commandLine = quoteArgument(program);
  for (const std::string& arg : args) commandLine += " " + quoteArgument(arg);

  HANDLE out = fileForChild(capture.file("stdout"), GENERIC_WRITE,
                               CREATE_ALWAYS);
  // One handle for both streams means one file position, so merged output keeps its order.
  HANDLE err = options.mergeOutput
                   ? out
                   : fileForChild(capture.file("stderr"), GENERIC_WRITE,
                                     CREATE_ALWAYS);
  HANDLE readEnd, writeEnd;
  // With the read end closed, writes to standard output fail as on a broken pipe, and the capture
  // file stays empty. Merged output is left out, because closing `out` would close the handle that
  // standard error uses as well.
  if (options.outputReaderGone && !options.mergeOutput &&
      CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    CloseHandle(readEnd);
    CloseHandle(out);
    out = writeEnd;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // A launcher that gives the program no such stream passes no handle.
  HANDLE* streams[] = {&startup.hStdInput, &startup.hStdOutput,
                       &startup.hStdError};
  // Bit n removes stream n, so 2 removes standard output. The pointers lead into `startup`, so the
  // loops below see the null and pass over it.
  for (int n = 0; n <= 2; ++n)
    if (options.closedStreams & (1 << n)) *streams[n] = nullptr;
  PROCESS_INFORMATION process = {};
  BOOL started;
  DWORD error;
  {
    // A child inherits every inheritable handle of the test program, so
    // one started by another thread meanwhile would hold this child's
    // files open, and its folder could not be removed: the handles are
    // inheritable only while this child starts.
    static std::mutex starting;
    std::lock_guard<std::mutex> lock(starting);
    for (HANDLE* stream : streams)
      if (*stream)
        SetHandleInformation(*stream, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    started = CreateProcessA(
        nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
        nullptr, options.workDir.empty() ? nullptr : options.workDir.c_str(),
        &startup, &process);
    // Saved at once, since the calls that follow may change the last error.
    error = GetLastError();
    for (HANDLE* stream : streams)
      if (*stream) SetHandleInformation(*stream, HANDLE_FLAG_INHERIT, 0);
  }
  CloseHandle(out);
  // When merged, both names hold the same handle, which must not be closed twice. The child has
  // its own inherited copies.
  if (err != out) CloseHandle(err);
  if (!started)
    throw std::runtime_error("cannot start " + commandLine + ": " +
                             windowsErrorText(error));
  // The process handle now belongs to the caller; waitForExit closes it.
  CloseHandle(process.hThread);
  return process;
}

// Closes the handle on every path, so it is called once and last. After 60 seconds the program is
// ended and -1000 returned, which a test can tell from an exit status of its own.
int waitForExit(HANDLE process, long* peakMemoryKiB = nullptr) {
  DWORD status = 0;
  if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1000);
    // TerminateProcess only asks for the end. Waiting for it makes sure that the program no longer
    // holds its capture files open.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return -1000;
  }
  GetExitCodeProcess(process, &status);
  PROCESS_MEMORY_COUNTERS memory = {};
  // The counters can still be read after the exit, as long as the handle is open. They are in
  // bytes and are brought to KiB here, as on POSIX.
  if (peakMemoryKiB &&
      GetProcessMemoryInfo(process, &memory, sizeof memory))
    *peakMemoryKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  CloseHandle(process);
  // Crash codes turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(status);
}

}  // namespace

RunResult runProgram(const char* program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  ScratchDir capture;
  std::string inPath = capture.file("stdin");
  writeTextFile(inPath, options.input);
  HANDLE in = fileForChild(inPath, GENERIC_READ, OPEN_EXISTING);
  PROCESS_INFORMATION process;
  try {
    process = startProgram(program, args, options, in, capture);
  } catch (...) {
    // startProgram throws when the program cannot be started, and a raw handle has no destructor
    // to close it.
    CloseHandle(in);
    throw;
  }
  CloseHandle(in);
  RunResult result;
  result.exitStatus = waitForExit(process.hProcess, &result.peakMemoryKiB);
  result.out = slurp(capture.file("stdout"));
  result.err = slurp(capture.file("stderr"));
  return result;
}

RunResult runZkrupdate(const std::vector<std::string>& args,
                       const RunOptions& options) {
  return runProgram(programPath(ZKRUPDATE_NAME).c_str(), args, options);
}

RunResult runZkrinfo(const std::vector<std::string>& args,
                     const RunOptions& options) {
  return runProgram(programPath(ZKRINFO_NAME).c_str(), args, options);
}

std::string zkrinfoPath() { return programPath(ZKRINFO_NAME); }

bool onWindows() { return true; }

bool runningAsRoot() { return false; }

bool waitsAtPrompt(const std::vector<std::string>& args,
                   const std::string& prompt, RunResult* result) {
  ScratchDir capture;
  HANDLE readEnd, writeEnd;
  // Neither end inheritable: startProgram lets the child inherit its own.
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
  PROCESS_INFORMATION process =
      startProgram(programPath(ZKRUPDATE_NAME), args, RunOptions(), readEnd,
                   capture);
  // Only the child can read from the pipe now, so the write below fails once the program has gone.
  CloseHandle(readEnd);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (slurp(capture.file("stdout")).find(prompt) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Time for a program that shows the prompt without waiting to end, so that it is not counted as
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  bool stillRunning = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;

  DWORD written = 0;
  if (!WriteFile(writeEnd, "\n", 1, &written, nullptr) || written != 1)
    stillRunning = false;
  // The child did not inherit this end, so after the one Enter its standard input is at its end.
  CloseHandle(writeEnd);
  result->exitStatus = waitForExit(process.hProcess);
  result->out = slurp(capture.file("stdout"));
  result->err = slurp(capture.file("stderr"));
  return stillRunning;
}

namespace {

// Suspends (or resumes) every thread of the process; false when none was
// found.
bool holdThreads(DWORD processId, bool hold) {
  // A thread snapshot covers the whole system, whatever process id is passed, hence the check of
  // the owner in the loop.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry = {};
  // Thread32First fails unless the size is filled in.
  entry.dwSize = sizeof entry;
  int held = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    // A thread may have ended since the snapshot was taken; it is passed over.
    if (thread == nullptr) continue;
    DWORD done = hold ? SuspendThread(thread) : ResumeThread(thread);
    // Both calls return the previous suspend count, or -1 on failure. Suspensions add up, so each
    // hold needs one matching release.
    if (done != static_cast<DWORD>(-1)) ++held;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return held > 0;
}

}  // namespace

RunResult runPausedAt(const std::vector<std::string>& args,
                      const std::string& text,
                      const std::function<void()>& whilePaused) {
  ScratchDir capture;
  std::string inPath = capture.file("stdin");
  // Enter is ready in the file from the start, so a prompt at the end of the run does not block.
  writeTextFile(inPath, "\n");
  HANDLE in = fileForChild(inPath, GENERIC_READ, OPEN_EXISTING);
  PROCESS_INFORMATION process;
  try {
    process = startProgram(programPath(ZKRUPDATE_NAME), args, RunOptions(),
                           in, capture);
  } catch (...) {
    CloseHandle(in);
    throw;
  }
  CloseHandle(in);
  // Waiting 1 ms on the process serves as the pause between two looks, and also ends the loop when
  // the program is gone before the text came.
  while (slurp(capture.file("stdout")).find(text) == std::string::npos &&
         WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
  }
  bool held = holdThreads(process.dwProcessId, true);
  whilePaused();
  // When no thread was suspended, as with a program that had already ended, there is nothing to
  // resume.
  if (held) holdThreads(process.dwProcessId, false);
  RunResult result;
  result.exitStatus = waitForExit(process.hProcess);
  result.out = slurp(capture.file("stdout"));
  result.err = slurp(capture.file("stderr"));
  return result;
}

namespace {

using UnixNamer = char*(CDECL*)(const wchar_t*);
UnixNamer unixNamer() {
  // Wine's kernel32 exports this function and that of Windows does not, so it is looked up at run
  // time; null means real Windows. The step through void* avoids a compiler warning about casting
  // between function types.
  return reinterpret_cast<UnixNamer>(reinterpret_cast<void*>(GetProcAddress(
      GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

}  // namespace

bool underWine() { return unixNamer() != nullptr; }

std::string unixPath(const std::string& path) {
  if (!underWine()) return "";
  char* name = unixNamer()(widePath(path).c_str());
  std::string unixName = name ? name : "";
  // The name was allocated for the caller on the process heap, so it is released there once it has
  // been copied.
  HeapFree(GetProcessHeap(), 0, name);
  return unixName;
}

bool unixStarted(const std::string& command) {
  if (!underWine()) return false;
  // The command stands between double quotes, so it must not hold any itself.
  std::wstring line =
      L"sh -c \"" + std::filesystem::u8path(command).wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Z: is the drive under which Wine normally shows the Unix root. The command is not waited for:
  // true says that the shell started, not that the command succeeded, and waitUntil can watch for
  // its effect.
  if (!CreateProcessW(L"Z:\\bin\\sh", &line[0], nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool waitUntil(const std::string& path, bool there) {
  // 600 tries 100 ms apart give about a minute. With `there` false it waits for the path to
  // vanish; any failure to read the attributes counts as not there.
  for (int tries = 0; tries < 600; ++tries) {
    const bool found =
        GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (found == there) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}
