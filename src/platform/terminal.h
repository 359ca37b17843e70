// Whether a stream goes to a person's screen rather than to a file or pipe.
#ifndef ZKRUPDATE_PLATFORM_TERMINAL_H_
#define ZKRUPDATE_PLATFORM_TERMINAL_H_

#include <cstdio>

bool isTerminal(FILE* stream);

// For the rest of the run, a console shows the program's UTF-8 texts as
// UTF-8 whatever code page it had; the old one is restored at exit (Windows;
// elsewhere the terminal's own setting holds).
void useUtf8Console();

#endif  // ZKRUPDATE_PLATFORM_TERMINAL_H_
