#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // copy_file_range
#endif

#include "platform/kernel_copy.h"

#include <cerrno>

#include <unistd.h>

namespace {

// The answers of a kernel or filesystem that cannot copy between these two
// files, as opposed to a copy that went wrong.
bool unsupported(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

}  // namespace

FileStatus copyFileRange(const CopyEnd& from, const CopyEnd& to,
                         uint64_t count, uint64_t* copied) {
  *copied = 0;
  off_t in = static_cast<off_t>(from.offset);
  off_t out = static_cast<off_t>(to.offset);
  while (*copied < count) {
    // Kernels move at most about 2 GiB per call.
    size_t want = static_cast<size_t>(
        count - *copied < (1u << 30) ? count - *copied : (1u << 30));
    ssize_t n = copy_file_range(fileno(from.stream), &in, fileno(to.stream),
                                &out, want, 0);
    if (n < 0) {
      int error = errno;
      if (error == EINTR) continue;
      FileStatus status =
          systemFailure("cannot copy " + from.path + " to " + to.path, error);
      if (unsupported(error)) {
        status.kind = FileStatus::kNotSupported;
      } else if (status.targetFull()) {
        status = systemFailure("cannot write to " + to.path, error);
      }
      return status;
    }
    if (n == 0) break;  // the source ended
    *copied += static_cast<uint64_t>(n);
  }
  return FileStatus();
}
