/*
 * Puts a second FILE on a duplicated descriptor, so that closing either stream leaves the other
 * open.
 */
#include "platform/stream_copy.h"

#include <fcntl.h>
#include <unistd.h>

FileStatus duplicateForReading(FILE* stream, const std::string& path,
                               FILE** copy) {
  *copy = nullptr;
  // The copy stays off descriptors 0 to 2 and is closed across exec.
  int fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return lastSystemFailure("cannot read " + path);
  *copy = fdopen(fd, "rb");
  if (*copy) return FileStatus();
  // Made before close, which may change errno.
  FileStatus status = lastSystemFailure("cannot read " + path);
  close(fd);
  return status;
}
