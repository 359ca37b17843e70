/*
 * Puts its questions to the folder of the path, so the file itself need not exist yet.
 */
#include "platform/volume_limits.h"

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "."
         : slash == 0               ? "/"
                                    : path.substr(0, slash);
}

}  // namespace

bool nameLengthLimit(const std::string& path, uint64_t* length,
                     uint64_t* limit) {
  size_t slash = path.rfind('/');
  *length = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  errno = 0;
  long max = pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
  if (max <= 0) return false;  // no limit, or none it can tell
  *limit = static_cast<uint64_t>(max);
  return true;
}

// Counts the blocks open to unprivileged processes, in units of f_frsize, widened to 64 bits
// before multiplying. A filesystem that reports no blocks at all counts as one that cannot say.
bool freeSpaceFor(const std::string& path, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(folderOf(path).c_str(), &info) != 0 || info.f_blocks == 0)
    return false;
  *bytes = uint64_t{info.f_bavail} * info.f_frsize;
  return true;
}
