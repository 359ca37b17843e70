#include "platform/process_setup.h"

#include <fcntl.h>
#include <io.h>

// The C runtime marks descriptors 0 to 2 as taken even when the process has
// no such handle, so none of the run's files can become one; it leaves them
// without a handle, which the null device fills here.
void reserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    int null = _open("NUL", _O_RDWR | _O_BINARY);
    if (null < 0) continue;
    if (null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
}

void ignoreWriteSignals() {}
