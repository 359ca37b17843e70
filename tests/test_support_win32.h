// Windows-only helpers for the tests that state how the program behaves
// there.
#ifndef ZKRUPDATE_TESTS_TEST_SUPPORT_WIN32_H_
#define ZKRUPDATE_TESTS_TEST_SUPPORT_WIN32_H_

#include <set>
#include <string>

#include "test_support.h"

// The system's sentence for a Win32 error code, without its line end.
std::string windowsErrorText(unsigned long error);

// The path of a built program, which sits beside the test program.
std::string programPath(const char* name);

// The names in a directory as the file system holds them, read through the
// wide calls, so that a name mangled the same way by the program and by the
// tests still shows.
std::set<std::wstring> wideNames(const ScratchDir& dir);

#endif  // ZKRUPDATE_TESTS_TEST_SUPPORT_WIN32_H_
