#include "missing_calls.h"

#include <emscripten.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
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

#ifdef ZKR_MISSING_STATX
extern "C" int statx(int, const char*, int, unsigned int, struct statx*) {
  errno = ENOSYS;
  return -1;
}
#endif

// Declared but not there: the worker's files hold no extended attributes
// and no ACL, as a file system that cannot hold them answers.
extern "C" ssize_t fgetxattr(int, const char*, void*, size_t) {
  errno = ENOTSUP;
  return -1;
}
extern "C" ssize_t flistxattr(int, char*, size_t) {
  errno = ENOTSUP;
  return -1;
}
extern "C" int fsetxattr(int, const char*, const void*, size_t, int) {
  errno = ENOTSUP;
  return -1;
}
extern "C" int fremovexattr(int, const char*) {
  errno = ENOTSUP;
  return -1;
}

// Declared but not there. The worker's script copies between the module's
// files itself (web/parts_files.js): into a file of parts, from the archive
// the user gave or from another file of parts, the target takes the
// source's bytes as parts, without reading them. -1 for any other pair, and
// the platform then copies through its own buffer, as where a kernel
// cannot copy.
// clang-format off
EM_JS(double, zkrCopyRange, (int from, double fromAt, int to, double toAt,
                             double count), {
  return zkrCopyBetween(from, fromAt, to, toAt, count);
});
// clang-format on

extern "C" ssize_t copy_file_range(int in, off_t* inAt, int out,
                                   off_t* outAt, size_t count,
                                   unsigned int flags) {
  if (inAt == nullptr || outAt == nullptr || flags != 0) {
    errno = ENOSYS;
    return -1;
  }
  double copied = zkrCopyRange(in, static_cast<double>(*inAt), out,
                               static_cast<double>(*outAt),
                               static_cast<double>(count));
  if (copied < 0) {
    errno = ENOSYS;
    return -1;
  }
  *inAt += static_cast<off_t>(copied);
  *outAt += static_cast<off_t>(copied);
  return static_cast<ssize_t>(copied);
}

// Emscripten's file system reports a disk of 4 GB with 2 GB free, which
// would refuse any archive above about 1 GB for want of room. The page's
// files are slices of the user's file and the bytes the run writes, held by
// the browser, so the room reported is ample for any archive the format
// allows. Being here, this replaces the C library's.
extern "C" int statvfs(const char* path, struct statvfs* info) {
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  const unsigned long kBlock = 4096;
  const fsblkcnt_t kBlocks = (fsblkcnt_t{16} << 30) / kBlock;  // 16 GiB
  *info = {};
  info->f_bsize = kBlock;
  info->f_frsize = kBlock;
  info->f_blocks = kBlocks;
  info->f_bfree = kBlocks;
  info->f_bavail = kBlocks;
  info->f_files = 1000000;
  info->f_ffree = 1000000;
  info->f_favail = 1000000;
  info->f_namemax = 255;
  return 0;
}

// The C library keeps statfs beside statvfs, so the core's look at what
// kind of drive a folder is on must be answered here too: a drive of no
// kind the core knows, which counts a name in bytes.
extern "C" int statfs(const char* path, struct statfs* info) {
  struct stat status;
  if (stat(path, &status) != 0) return -1;
  *info = {};
  info->f_bsize = 4096;
  info->f_namelen = 255;
  return 0;
}
