/*
 * Puts a second FILE on a duplicated C runtime descriptor, so that closing either stream leaves
 * the other open.
 */
#include "platform/stream_copy.h"

#include <io.h>

FileStatus duplicateForReading(FILE* stream, const std::string& path,
                               FILE** copy) {
  *copy = nullptr;
  int fd = _dup(_fileno(stream));
  if (fd < 0) return streamFailure("cannot read " + path);
  *copy = _fdopen(fd, "rb");
  if (*copy) return FileStatus();
  // Made first, since _close may change errno.
  FileStatus status = streamFailure("cannot read " + path);
  _close(fd);
  return status;
}
