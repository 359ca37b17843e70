// Preloaded into a run to stand in for a drive with no rename that refuses
// a taken name and no hard links, as FAT and exFAT through FUSE are:
// renameat2() with flags fails with EINVAL and link() with EPERM, as they
// do there. ZKR_FAIL_RENAME=N also fails the Nth plain rename() with EIO,
// for the steps after a rename that fails.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(
      syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

int rename(const char* from, const char* to) {
  static int calls = 0;
  const char* failing = getenv("ZKR_FAIL_RENAME");
  if (failing && ++calls == atoi(failing)) {
    errno = EIO;
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

}  // extern "C"
