// Windows-only helpers for the tests that state how the program behaves
// there.
#ifndef ZKRUPDATE_TESTS_TEST_SUPPORT_WIN32_H_
#define ZKRUPDATE_TESTS_TEST_SUPPORT_WIN32_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

// The system's sentence for a Win32 error code, without its line end.
std::string windowsErrorText(unsigned long error);

// The path of a built program, which sits beside the test program.
std::string programPath(const char* name);

// The names in a directory as the file system holds them, read through the
// wide calls, so that a name mangled the same way by the program and by the
// tests still shows.
std::set<std::wstring> wideNames(const ScratchDir& dir);
std::set<std::wstring> wideNamesIn(const std::wstring& folder);

// A path in UTF-8 as the wide calls take it, with backslashes.
std::wstring widePath(const std::string& path);

// For paths past the old length limit, which the narrow calls refuse.
bool writeWideFile(const std::wstring& path, const Bytes& bytes);
// Throws when the file cannot be read.
Bytes readWideFile(const std::wstring& path);
void removeWideTree(const std::wstring& folder);

// Removes a scratch folder through the \\?\ form before its ScratchDir goes:
// the narrow calls take a file named CON.zkr for the console, and the
// ScratchDir's own removal would wait on it for good.
struct WideTreeRemoval {
  std::wstring folder;
  ~WideTreeRemoval() { removeWideTree(folder); }
};

// Runs zkrupdate with Enter typed ahead, holds every thread of it as soon as
// `text` has appeared on its standard output, calls `whilePaused`, lets it
// go on and collects the result: the Windows form of the POSIX helper's
// stop and continue.
RunResult runPausedAt(const std::vector<std::string>& args,
                      const std::string& text,
                      const std::function<void()>& whilePaused);

// Under Wine, what the Linux underneath can do: a path's Unix name, and a
// shell command started there, which Wine cannot wait for (empty and false
// on Windows).
bool underWine();
std::string unixPath(const std::string& path);
bool unixStarted(const std::string& command);

// Waits, generously, for `path` to be there or gone, as a Unix command
// started beside a busy machine's tests makes it; false if it never is.
bool waitUntil(const std::string& path, bool there);

#endif  // ZKRUPDATE_TESTS_TEST_SUPPORT_WIN32_H_
