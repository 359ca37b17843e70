#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"

namespace {

std::atomic<int> gRequested{0};

// A closing console ends the process as soon as the handler returns, and
// gives it about five seconds. The handler holds on for that long; the run's
// own exit, once it has cleaned up, ends the process and the wait with it.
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
      Sleep(kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void catchInterrupts() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool interruptRequested() {
  return gRequested.load(std::memory_order_relaxed) != 0;
}

// A console read returns when Ctrl+C is pressed or the window closes, so the
// flag is all there is to look at.
bool waitForInput(FILE*) { return !interruptRequested(); }

void exitInterrupted() {
  // exit, not ExitProcess: what the program set up to undo at exit, such as
  // the console's code page, is undone.
  exit(static_cast<int>(kStatusControlCExit));
}
