#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

// A console has a mode; a file or a pipe has none.
bool isTerminal(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}
