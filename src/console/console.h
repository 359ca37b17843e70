// The console side of a run: every text goes to standard output and is
// flushed at once, so it is visible before the program waits or fails.
#ifndef ZKRUPDATE_CONSOLE_CONSOLE_H_
#define ZKRUPDATE_CONSOLE_CONSOLE_H_

#include <string>

void printLine(const char* text);
// A prompt keeps the cursor on its line.
void printPrompt(const char* text);
// One line on standard error.
void printError(const std::string& message);
void printWarning(const std::string& message);
// Reads one character; the end of input ends the wait as well, so a run
// with a closed standard input never hangs.
void waitForEnter();

#endif  // ZKRUPDATE_CONSOLE_CONSOLE_H_
