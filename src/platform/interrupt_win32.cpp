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
