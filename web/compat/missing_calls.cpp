#include "missing_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// Emscripten's file system has no hard links either, so the platform's
// fallback through link() would fail too. A look and then a rename is safe
// here: the module's file system belongs to one worker, which runs one job
// at a time, so nothing can take the name between the two.
extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd,
                         const char* newpath, unsigned int flags) {
  if ((flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) != 0) {
    errno = EINVAL;
    return -1;
  }
  if (flags & RENAME_NOREPLACE) {
    struct stat info;
    if (fstatat(newdirfd, newpath, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
    if (errno != ENOENT) return -1;
  }
  return renameat(olddirfd, oldpath, newdirfd, newpath);
}

// Declared but not there: the platform then copies through its own buffer,
// as it does where a kernel cannot copy between two files.
extern "C" ssize_t copy_file_range(int, off_t*, int, off_t*, size_t,
                                   unsigned int) {
  errno = ENOSYS;
  return -1;
}
