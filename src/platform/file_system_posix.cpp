#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include "platform/file_system_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/system_error.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "."
         : slash == 0               ? "/"
                                    : path.substr(0, slash);
}

}  // namespace

Status renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return Status();
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
    return renameByLink(from, to);
  return systemFailure("cannot rename " + from + " to " + to, error);
}

// For filesystems without a no-replace rename: link() refuses an existing
// target just as the rename would. Where even link() is unsupported there is
// no safe way left, and a replacing rename is not an option.
Status renameByLink(const std::string& from, const std::string& to) {
  const std::string what = "cannot rename " + from + " to " + to;
  if (link(from.c_str(), to.c_str()) != 0) return lastSystemFailure(what);
  if (unlink(from.c_str()) != 0) {
    Status status = lastSystemFailure(what);
    unlink(to.c_str());
    return status;
  }
  return Status();
}

Status deleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return Status();
  return lastSystemFailure("cannot delete " + path);
}

Status checkNameFree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0)
    return systemFailure(path + " exists", EEXIST);
  if (errno == ENOENT) return Status();
  return lastSystemFailure("cannot look for " + path);
}

Status syncFolderOf(const std::string& path) {
  std::string folder = folderOf(path);
  const std::string what = "cannot write the folder " + folder +
                           " to the disk";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder that may be written but not read: the renames are done, and
    // only their trip to the disk is left to the system.
    Status status = lastSystemFailure(what);
    if (status.systemCode == EACCES || status.systemCode == EPERM)
      status.kind = Status::kNotSupported;
    return status;
  }
  Status status = fsync(fd) == 0 ? Status() : lastSystemFailure(what);
  close(fd);
  return status;
}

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

bool freeSpaceFor(const std::string& path, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(folderOf(path).c_str(), &info) != 0 || info.f_blocks == 0)
    return false;
  *bytes = uint64_t{info.f_bavail} * info.f_frsize;
  return true;
}

// A POSIX file has one name.
std::string withLongFileName(const std::string& path) { return path; }

// The access rights carry these marks on POSIX.
Status matchAttributes(const std::string&, const std::string&) {
  return Status();
}

Status symbolicLinkTarget(const std::string& path, std::string* target) {
  target->clear();
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return Status();  // no link; what else is wrong, the open will say
  const std::string what = "cannot follow the symbolic link " + path;
  // Link by link rather than realpath(), which gives nothing for a link
  // whose target is gone: a run stopped between its renames leaves just
  // that, and the target's name is what tells the user what happened.
  std::string at = path;
  for (int hops = 0;; ++hops) {
    if (hops == 40) return systemFailure(what, ELOOP);
    std::string next(PATH_MAX, '\0');
    ssize_t length = readlink(at.c_str(), &next[0], next.size());
    if (length < 0) return lastSystemFailure(what);
    if (static_cast<size_t>(length) >= next.size())
      return systemFailure(what, ENAMETOOLONG);
    next.resize(static_cast<size_t>(length));
    if (next.empty()) return systemFailure(what, ENOENT);
    at = next[0] == '/' ? next : folderOf(at) + "/" + next;
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
  }
  char* folder = realpath(folderOf(at).c_str(), nullptr);
  if (folder == nullptr) return lastSystemFailure(what);
  std::string base = folder;
  free(folder);
  size_t slash = at.rfind('/');
  std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
  *target = (base == "/" ? "" : base) + "/" + name;
  return Status();
}

bool folderEntryName(const std::filesystem::path& name, std::string* utf8,
                     std::string*) {
  *utf8 = name.native();
  return true;
}
