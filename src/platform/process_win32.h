// The console event handler, exposed so that the tests can deliver an event
// the way the system does.
#ifndef ZKRUPDATE_PLATFORM_PROCESS_WIN32_H_
#define ZKRUPDATE_PLATFORM_PROCESS_WIN32_H_

#include <windows.h>

// The exit code of a program that Ctrl+C ended.
const DWORD kStatusControlCExit = 0xC000013A;

BOOL WINAPI onConsoleEvent(DWORD event);

#endif  // ZKRUPDATE_PLATFORM_PROCESS_WIN32_H_
