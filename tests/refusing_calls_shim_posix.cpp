// Preloaded into a run of the program (LD_PRELOAD) to make the system
// refuse what a file system without access rights or extended attributes
// refuses, on a disk that holds them:
//   ZKR_REFUSE_FCHMOD=N         fchmod fails with errno N
//   ZKR_REFUSE_SETXATTR=N       fsetxattr fails with errno N for names that
//   ZKR_REFUSE_SETXATTR_NAMES=  start with one of these comma-separated
//                               prefixes ("system.posix_acl,trusted.")
// Anything else goes to the system as asked.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // RTLD_NEXT
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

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
