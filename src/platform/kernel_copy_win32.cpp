#include "platform/kernel_copy.h"

#include <windows.h>

// Windows has no copy between two open files that skips the program; the
// callers then move the bytes through their streams.
FileStatus copyFileRange(const CopyEnd& from, const CopyEnd& to, uint64_t,
                         uint64_t* copied) {
  *copied = 0;
  FileStatus status = systemFailure(
      "cannot copy " + from.path + " to " + to.path, ERROR_NOT_SUPPORTED);
  return status;
}
