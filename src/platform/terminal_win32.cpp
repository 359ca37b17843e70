#include "platform/terminal.h"

#include <io.h>
#include <cstdlib>
#include <windows.h>

// A console has a mode; a file or a pipe has none.
bool isTerminal(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

namespace {

UINT gOutputCodePage = 0;  // the console's own, to put back

void restoreOutputCodePage() { SetConsoleOutputCP(gOutputCodePage); }

}  // namespace

void useUtf8Console() {
  UINT current = GetConsoleOutputCP();  // 0 without a console
  if (current == 0 || current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
    return;
  gOutputCodePage = current;
  atexit(restoreOutputCodePage);
}
