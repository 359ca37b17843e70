#include "platform/console_owner.h"

#include <windows.h>

// A console that cmd or another shell shares lists that process too; one
// opened for this program lists it alone. No console at all lists none.
bool ownsConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}
