// Whether a stream goes to a person's screen rather than to a file or pipe.
#ifndef ZKRUPDATE_PLATFORM_TERMINAL_H_
#define ZKRUPDATE_PLATFORM_TERMINAL_H_

#include <cstddef>
#include <cstdio>

bool isTerminal(FILE* stream);

// Writes UTF-8 text, "\n" for each line end, to `stream`. A Windows console
// is given the characters themselves (the C library would hand it the bytes
// one by one, which it shows garbled); a file or a pipe gets the bytes.
void writeText(FILE* stream, const char* text, size_t length);

// For the rest of the run, a console shows the program's UTF-8 texts as
// UTF-8 whatever code page it had; the old one is restored at exit (Windows;
// elsewhere the terminal's own setting holds).
void useUtf8Console();

#endif  // ZKRUPDATE_PLATFORM_TERMINAL_H_
