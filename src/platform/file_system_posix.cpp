#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include "platform/file_system_posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

// The filesystem has no rename that refuses a taken name (FUSE and some
// network filesystems), or no hard links (FAT, exFAT).
bool noReplaceUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool linksUnsupported(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP ||
         error == EMLINK;
}

}  // namespace

Status renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return Status();
  int error = errno;
  if (!noReplaceUnsupported(error))
    return systemFailure("cannot rename " + from + " to " + to, error);
  Status status = renameByLink(from, to);
  if (status.ok() || !linksUnsupported(status.systemCode)) return status;
  return renameByPlaceholder(from, to);
}

// For filesystems without a no-replace rename: link() refuses an existing
// target just as the rename would.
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

// For filesystems with neither: the exclusive create refuses a taken name
// as the rename would, and the rename then replaces only the run's own
// empty file.
Status renameByPlaceholder(const std::string& from, const std::string& to) {
  struct stat placeholder;
  Status status = reserveName(to, &placeholder);
  if (!status.ok())
    return systemFailure("cannot rename " + from + " to " + to,
                         status.systemCode);
  // The reserved name on the disk before the rename over it, so that a
  // power cut leaves either name in a state both programs know.
  syncFolderOf(to);
  return renameOntoPlaceholder(from, to, placeholder);
}

Status reserveName(const std::string& path, struct stat* placeholder) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                  O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemFailure("cannot create " + path);
  Status status = fstat(fd, placeholder) == 0
                      ? Status()
                      : lastSystemFailure("cannot look at " + path);
  close(fd);
  if (!status.ok()) unlink(path.c_str());
  return status;
}

namespace {

bool stillThePlaceholder(const std::string& path,
                         const struct stat& placeholder) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
         now.st_dev == placeholder.st_dev &&
         now.st_ino == placeholder.st_ino && now.st_size == 0;
}

}  // namespace

Status renameOntoPlaceholder(const std::string& from, const std::string& to,
                             const struct stat& placeholder) {
  const std::string what = "cannot rename " + from + " to " + to;
  // Another program may have put its own file at the name meanwhile: that
  // file is not the run's to replace, nor to remove.
  if (!stillThePlaceholder(to, placeholder))
    return systemFailure(what, EEXIST);
  if (rename(from.c_str(), to.c_str()) == 0) return Status();
  Status status = lastSystemFailure(what);
  if (stillThePlaceholder(to, placeholder)) unlink(to.c_str());
  return status;
}

// Nothing holds a POSIX delete or rename up: nothing to wait for.
void startRetryBudget() {}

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

bool freeSpaceFor(const std::string& path, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(folderOf(path).c_str(), &info) != 0 || info.f_blocks == 0)
    return false;
  *bytes = uint64_t{info.f_bavail} * info.f_frsize;
  return true;
}

Status checkMayCreate(const std::string& path, std::string* leftOver) {
  leftOver->clear();
  const std::string folder = folderOf(path);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return Status();
  int error = errno;
  if (error != EACCES && error != EPERM && error != EROFS) return Status();
  return systemFailure("cannot create " + path, error);
}

namespace {

// CAP_FOWNER, which lets a process rename anyone's file in a sticky folder,
// from the capabilities the process has in effect; without /proc, only root
// is taken to have it.
bool exemptFromOwnership() {
  if (geteuid() == 0) return true;
  FILE* status = fopen("/proc/self/status", "re");
  if (!status) return false;
  char line[256];
  unsigned long long effective = 0;
  bool found = false;
  while (fgets(line, sizeof line, status))
    if (sscanf(line, "CapEff: %llx", &effective) == 1) {
      found = true;
      break;
    }
  fclose(status);
  const int kCapFowner = 3;
  return found && (effective >> kCapFowner & 1) != 0;
}

// Asked by name: a second handle on the archive, once closed, makes some
// FUSE drivers (fusefat) read zeros through the run's own.
FileMark markOf(const std::string& path, int flags) {
  struct statx info;
  if (statx(AT_FDCWD, path.c_str(), flags, 0, &info) != 0)
    return FileMark::kNone;
  // A filesystem that does not say has no such marks.
  const uint64_t known = info.stx_attributes_mask & info.stx_attributes;
  if (known & STATX_ATTR_IMMUTABLE) return FileMark::kImmutable;
  if (known & STATX_ATTR_APPEND) return FileMark::kAppendOnly;
  return FileMark::kNone;
}

}  // namespace

bool onlyItsOwnerMayRename(const std::string& path) {
  struct stat folder, file;
  if (stat(folderOf(path).c_str(), &folder) != 0 ||
      lstat(path.c_str(), &file) != 0)
    return false;
  const uid_t self = geteuid();
  return (folder.st_mode & S_ISVTX) != 0 && file.st_uid != self &&
         folder.st_uid != self && !exemptFromOwnership();
}

// The rename acts on the name itself, the folder's marks on where it leads.
FileMark renameBlockingMark(const std::string& path) {
  return markOf(path, AT_SYMLINK_NOFOLLOW);
}

FileMark folderMarkOf(const std::string& path) {
  return markOf(folderOf(path), 0);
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

FolderMet meetFolder(const std::string& path) {
  FolderMet met;
  struct stat info;
  met.link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (stat(path.c_str(), &info) == 0) {
    met.known = true;
    met.volume = static_cast<uint64_t>(info.st_dev);
    met.fileLow = static_cast<uint64_t>(info.st_ino);
  }
  return met;
}

bool isPathSeparator(char c) { return c == '/'; }

bool folderEntryName(const std::filesystem::path& name, std::string* utf8,
                     std::string*) {
  *utf8 = name.native();
  return true;
}
