// The console events that ask a Windows run to stop, delivered to the
// handler as the system delivers them, each in a process of its own.
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"

namespace {

const int kInterruptedExit = static_cast<int>(kStatusControlCExit);

TEST(InterruptWin32, CtrlCAndCtrlBreakAreRecordedAndEndAsInterrupted) {
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(event);
    EXPECT_EXIT(
        {
          catchInterrupts();
          if (interruptRequested()) ExitProcess(1);
          // Handled: the system must not end the process itself.
          if (!onConsoleEvent(event)) ExitProcess(2);
          if (!interruptRequested()) ExitProcess(3);
          exitInterrupted();
        },
        ::testing::ExitedWithCode(kInterruptedExit), "");
  }
}

// A closing window ends the process once the handler returns: the handler
// must hold on until the run has cleaned up.
TEST(InterruptWin32, AClosingConsoleWaitsForTheCleanup) {
  EXPECT_EXIT(
      {
        catchInterrupts();
        std::thread closing([] {
          onConsoleEvent(CTRL_CLOSE_EVENT);
          // A handler that returns once the cleanup is done races the
          // cleanup's own exit, which must win: this exit comes later than
          // that, and sooner than the end of the cleanup's 200 ms.
          Sleep(100);
          ExitProcess(4);  // returned before the cleanup was done
        });
        while (!interruptRequested()) Sleep(1);
        Sleep(200);  // the cleanup
        exitInterrupted();
      },
      ::testing::ExitedWithCode(kInterruptedExit), "");
}

}  // namespace
