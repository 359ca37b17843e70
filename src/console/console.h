// The console side of a run: every text goes to standard output and is
// flushed at once, so it is visible before the program waits or fails.
#ifndef ZKRUPDATE_CONSOLE_CONSOLE_H_
#define ZKRUPDATE_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <string>

void printLine(const char* text);
// A prompt keeps the cursor on its line.
void printPrompt(const char* text);
// One line on standard error.
void printError(const std::string& message);
void printWarning(const std::string& message);
// What a stopped run left behind, on standard error.
void printStopped(const std::string& message);
// Reads one character; the end of input ends the wait as well, so a run
// with a closed standard input never hangs, and so does a request to stop.
void waitForEnter();

// How far a long pass has gone: a percentage and MiB of `total` bytes, on
// the line below the current stage text. Shown only while standard error is
// a terminal, and only for a large total or once half a second has passed;
// rewritten in place at most ten times a second, and erased before any text
// is printed, so that the screen ends showing just the texts.
void startProgress(uint64_t total);
// Cheap enough for every record: the clock is read only once a step of
// bytes has passed.
void addProgress(uint64_t bytes);
void endProgress();

#endif  // ZKRUPDATE_CONSOLE_CONSOLE_H_
