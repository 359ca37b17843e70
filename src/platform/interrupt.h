// A request to stop, from the user or the system, turned from an abrupt end
// into a flag that the run looks at between pieces of work, so that a
// stopped run can remove its work files first.
#ifndef ZKRUPDATE_PLATFORM_INTERRUPT_H_
#define ZKRUPDATE_PLATFORM_INTERRUPT_H_

#include <cstdio>

// From here on, SIGINT, SIGTERM and SIGHUP (POSIX), or Ctrl+C, Ctrl+Break,
// closing the console window, logoff and shutdown (Windows) only record the
// request.
void catchInterrupts();

// Whether a request has arrived. Cheap: a load of one flag.
bool interruptRequested();

// Waits until `stream` has something to read, or its end, or a request to
// stop, including one that came just before the wait; false for a stop.
// For the run's last wait, with nothing left to clean up: on Windows, where
// a console read goes on past Ctrl+C, a stop from then on ends the process
// at once.
bool waitForInput(FILE* stream);

// Ends the process as the platform ends an interrupted program: by the same
// signal with its default action (POSIX), or with STATUS_CONTROL_C_EXIT
// (Windows). Call it once the cleanup is done; a closing console window
// waits for it.
[[noreturn]] void exitInterrupted();

#endif  // ZKRUPDATE_PLATFORM_INTERRUPT_H_
