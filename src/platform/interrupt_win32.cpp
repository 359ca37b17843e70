#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"

namespace {

std::atomic<int> gRequested{0};

// Set once the cleanup is done, so that a closing console, which ends the
// process as soon as the handler returns, waits for it.
HANDLE gCleanedUp = nullptr;

// Windows gives a closing console about five seconds.
const DWORD kCloseWaitMs = 4500;

}  // namespace

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gRequested.store(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gRequested.store(1);
      if (gCleanedUp) WaitForSingleObject(gCleanedUp, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void catchInterrupts() {
  gCleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interruptRequested() {
  return gRequested.load(std::memory_order_relaxed) != 0;
}

// A console read returns when Ctrl+C is pressed or the window closes, so the
// flag is all there is to look at.
bool waitForInput(FILE*) { return !interruptRequested(); }

void exitInterrupted() {
  if (gCleanedUp) SetEvent(gCleanedUp);
  ExitProcess(static_cast<UINT>(kStatusControlCExit));
}
