// Preloaded into a run of the program (LD_PRELOAD) to make the system
// refuse what a file system without access rights or extended attributes
// refuses, on a disk that holds them:
//   ZKR_REFUSE_FCHMOD=N         fchmod fails with errno N
//   ZKR_REFUSE_SETXATTR=N       fsetxattr fails with errno N for names that
//   ZKR_REFUSE_SETXATTR_NAMES=  start with one of these comma-separated
//                               prefixes ("system.posix_acl,trusted.")
//   ZKR_REFUSE_NOREPLACE=N      renameat2 with flags fails with errno N
//   ZKR_REFUSE_LINK=N           link and linkat fail with errno N
//   ZKR_FAIL_RENAME=K           the Kth rename() of the run fails with EIO
//   ZKR_DROP_OVERWRITES=1       pwrite to bytes a regular file already holds
//                               reports success and writes nothing
//   ZKR_KEEP_UNLINKED=1         unlink reports success and removes nothing,
//                               as Wine's delete does in a Linux folder
//                               marked append-only
//   ZKR_ROOM=K                  the disk takes K bytes of pwrite to regular
//                               files, then fails with ENOSPC; the kernel's
//                               copy is refused, so that every byte counts
// (FAT and exFAT through FUSE refuse renameat2's flags with EINVAL and
// link with EPERM; fusefat drops the writes to a file of one cluster that
// land inside it.)
// Anything else goes to the system as asked.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // RTLD_NEXT, off64_t
#endif
// pwrite and pwrite64 each by its own name and offset: a program built with
// 64-bit offsets calls pwrite64, and on a 32-bit system pwrite takes 32 bits.
#undef _FILE_OFFSET_BITS

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int refusal(const char* variable) {
  const char* value = getenv(variable);
  return value && *value ? atoi(value) : 0;
}

bool listed(const char* name, const char* prefixes) {
  if (!prefixes) return false;
  for (const char* start = prefixes; *start;) {
    const char* end = strchr(start, ',');
    size_t length = end ? size_t(end - start) : strlen(start);
    if (length > 0 && strncmp(name, start, length) == 0) return true;
    if (!end) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  if (int error = refusal("ZKR_REFUSE_FCHMOD")) {
    errno = error;
    return -1;
  }
  using Real = int (*)(int, mode_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fchmod"));
  return real(fd, mode);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value,
                         size_t size, int flags) {
  int error = refusal("ZKR_REFUSE_SETXATTR");
  if (error && listed(name, getenv("ZKR_REFUSE_SETXATTR_NAMES"))) {
    errno = error;
    return -1;
  }
  using Real = int (*)(int, const char*, const void*, size_t, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsetxattr"));
  return real(fd, name, value, size, flags);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder,
                         const char* to, unsigned int flags) {
  if (int error = refusal("ZKR_REFUSE_NOREPLACE")) {
    if (flags != 0) {
      errno = error;
      return -1;
    }
  }
  return static_cast<int>(
      syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int link(const char* from, const char* to) {
  if (int error = refusal("ZKR_REFUSE_LINK")) {
    errno = error;
    return -1;
  }
  return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int unlink(const char* path) {
  if (refusal("ZKR_KEEP_UNLINKED")) return 0;
  return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder,
                      const char* to, int flags) {
  if (int error = refusal("ZKR_REFUSE_LINK")) {
    errno = error;
    return -1;
  }
  return static_cast<int>(
      syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" int rename(const char* from, const char* to) {
  static int calls = 0;
  if (int failing = refusal("ZKR_FAIL_RENAME")) {
    if (++calls == failing) {
      errno = EIO;
      return -1;
    }
  }
  using Real = int (*)(const char*, const char*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace {

bool regularFile(int fd, off64_t* size) {
  struct stat64 status;
  if (fstat64(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  *size = status.st_size;
  return true;
}

uint64_t roomTaken = 0;

// True with *result set when the refusals answer the call; false, with
// *count cut to the room left, when it goes on to the system.
bool refusedWrite(int fd, size_t* count, off64_t offset, ssize_t* result) {
  off64_t size = 0;
  if (refusal("ZKR_DROP_OVERWRITES") && regularFile(fd, &size) &&
      offset < size) {
    *result = static_cast<ssize_t>(*count);
    return true;
  }
  const char* room = getenv("ZKR_ROOM");
  if (room && *room && regularFile(fd, &size)) {
    const uint64_t limit = strtoull(room, nullptr, 10);
    if (roomTaken >= limit) {
      errno = ENOSPC;
      *result = -1;
      return true;
    }
    if (*count > limit - roomTaken)
      *count = static_cast<size_t>(limit - roomTaken);
    roomTaken += *count;
  }
  return false;
}

}  // namespace

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t count,
                            off64_t offset) {
  ssize_t result = 0;
  if (refusedWrite(fd, &count, offset, &result)) return result;
  using Real = ssize_t (*)(int, const void*, size_t, off64_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite64"));
  return real(fd, bytes, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count,
                          off_t offset) {
  ssize_t result = 0;
  if (refusedWrite(fd, &count, offset, &result)) return result;
  using Real = ssize_t (*)(int, const void*, size_t, off_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
  return real(fd, bytes, count, offset);
}

extern "C" ssize_t copy_file_range(int fromFd, off64_t* fromOffset, int toFd,
                                   off64_t* toOffset, size_t count,
                                   unsigned int flags) {
  const char* room = getenv("ZKR_ROOM");
  if (room && *room) {
    errno = EXDEV;
    return -1;
  }
  return static_cast<ssize_t>(syscall(SYS_copy_file_range, fromFd, fromOffset,
                                      toFd, toOffset, count, flags));
}
