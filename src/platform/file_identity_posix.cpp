/*
 * Fills a FileIdentity from stat data, for an open stream or for whatever has a path now. Both go
 * through identityFrom, so their results can be compared.
 */
#include "platform/file_identity.h"

#include <cerrno>

#include <sys/stat.h>

namespace {

FileIdentity identityFrom(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.file = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  identity.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                      info.st_mtim.tv_nsec;
  identity.folder = S_ISDIR(info.st_mode);
  return identity;
}

}  // namespace

FileStatus identityOfStream(FILE* stream, const std::string& path,
                            FileIdentity* identity) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return lastSystemFailure("cannot read " + path);
  *identity = identityFrom(info);
  return FileStatus();
}

FileStatus identityOfPath(const std::string& path, FileIdentity* identity) {
  *identity = FileIdentity();
  struct stat info;
  // lstat does not follow a symbolic link, so a link at the name is identified as itself, not as
  // its target.
  if (lstat(path.c_str(), &info) == 0) {
    *identity = identityFrom(info);
    return FileStatus();
  }
  if (errno == ENOENT) return FileStatus();
  return lastSystemFailure("cannot look for " + path);
}
