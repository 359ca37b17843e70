/*
 * Passes UTF-8 bytes through unchanged, to a terminal as to a file.
 */
#include "platform/terminal.h"

#include <unistd.h>

bool isTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void useUtf8Console() {}

void writeText(FILE* stream, const char* text, size_t length) {
  fwrite(text, 1, length, stream);
}
