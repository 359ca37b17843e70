#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // copy_file_range
#endif

#include "platform/file_map.h"

#include <cerrno>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.h"

bool mapForReading(FILE* stream, const std::string& path, FileMap* map,
                   std::string* err) {
  *map = FileMap();
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) {
    *err = "cannot map " + path + ": " + systemErrorText(errno);
    return false;
  }
  if (info.st_size == 0) return true;  // mmap refuses a length of 0
  size_t length = static_cast<size_t>(info.st_size);
  void* bytes = mmap(nullptr, length, PROT_READ, MAP_SHARED, fileno(stream), 0);
  if (bytes == MAP_FAILED) {
    *err = "cannot map " + path + ": " + systemErrorText(errno);
    return false;
  }
  // Only the advice fails here, and it changes nothing but speed.
  madvise(bytes, length, MADV_RANDOM);
  map->bytes = static_cast<const unsigned char*>(bytes);
  map->length = length;
  return true;
}

void unmapFile(FileMap* map) {
  if (map->bytes)
    munmap(const_cast<unsigned char*>(map->bytes),
           static_cast<size_t>(map->length));
  *map = FileMap();
}

namespace {

// The answers of a kernel or filesystem that cannot copy between these two
// files, as opposed to a copy that went wrong.
bool unsupported(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

bool targetFull(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

}  // namespace

RangeCopyResult copyFileRange(FILE* from, uint64_t fromOffset, FILE* to,
                              uint64_t toOffset, uint64_t count,
                              uint64_t* copied, int* error) {
  *copied = 0;
  off_t in = static_cast<off_t>(fromOffset);
  off_t out = static_cast<off_t>(toOffset);
  while (*copied < count) {
    // Kernels move at most about 2 GiB per call.
    size_t want = static_cast<size_t>(
        count - *copied < (1u << 30) ? count - *copied : (1u << 30));
    ssize_t n = copy_file_range(fileno(from), &in, fileno(to), &out, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      if (unsupported(errno)) return kRangeUnsupported;
      return targetFull(errno) ? kRangeTargetFull : kRangeFailed;
    }
    if (n == 0) return kRangeSourceEnded;
    *copied += static_cast<uint64_t>(n);
  }
  return kRangeCopied;
}
