// Whether a stream goes to a person's screen rather than to a file or pipe.
#ifndef ZKRUPDATE_PLATFORM_TERMINAL_H_
#define ZKRUPDATE_PLATFORM_TERMINAL_H_

#include <cstdio>

bool isTerminal(FILE* stream);

#endif  // ZKRUPDATE_PLATFORM_TERMINAL_H_
