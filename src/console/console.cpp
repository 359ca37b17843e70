#include "console/console.h"

#include <cstdio>

void printLine(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

void printPrompt(const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

void printError(const std::string& message) {
  fprintf(stderr, "Error: %s\n", message.c_str());
  fflush(stderr);
}

void printWarning(const std::string& message) {
  fprintf(stderr, "Warning: %s\n", message.c_str());
  fflush(stderr);
}

void waitForEnter() { getchar(); }
