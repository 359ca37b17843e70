#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

void holdWorkFile(FILE* stream) { flock(fileno(stream), LOCK_EX | LOCK_NB); }

bool heldByLiveRun(const std::string& path) {
  // Non-blocking, so that a named pipe cannot stall the look.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}
