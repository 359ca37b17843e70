#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include "platform/file_ops_posix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

std::string failure(const char* action, const std::string& path, int error) {
  return std::string("cannot ") + action + " " + path + ": " +
         systemErrorText(error);
}

}  // namespace

std::string systemErrorText(int errorNumber) {
  return strerror(errorNumber);
}

FILE* openForReading(const std::string& path, std::string* err) {
  // Non-blocking, so that a named pipe cannot stall the run before it is
  // refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = failure("open", path, errno);
    return nullptr;
  }
  struct stat info;
  std::string problem;
  if (fstat(fd, &info) != 0)
    problem = systemErrorText(errno);
  else if (S_ISDIR(info.st_mode))
    problem = systemErrorText(EISDIR);
  else if (!S_ISREG(info.st_mode))
    problem = "not a regular file";
  if (!problem.empty()) {
    close(fd);
    *err = "cannot open " + path + ": " + problem;
    return nullptr;
  }
  FILE* stream = nullptr;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    stream = fdopen(fd, "rb");
  if (!stream) {
    *err = failure("open", path, errno);
    close(fd);
  }
  return stream;
}

FILE* createNewFile(const std::string& path, bool* exists, std::string* err) {
  *exists = false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *exists = errno == EEXIST;
    *err = failure("create", path, errno);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    int error = errno;
    close(fd);
    unlink(path.c_str());
    *err = failure("create", path, error);
  }
  return stream;
}

bool matchAccessRights(FILE* model, FILE* target, const std::string& targetPath,
                       std::string* err) {
  struct stat info;
  if (fstat(fileno(model), &info) != 0 ||
      fchmod(fileno(target), info.st_mode & 0777) != 0) {
    *err = failure("set the access rights of", targetPath, errno);
    return false;
  }
  return true;
}

bool fileLength(FILE* stream, uint64_t* length) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return false;
  *length = static_cast<uint64_t>(info.st_size);
  return true;
}

bool seekTo(FILE* stream, uint64_t position) {
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool syncToDisk(FILE* stream, const std::string& path, std::string* err) {
  if (fsync(fileno(stream)) == 0) return true;
  *err = "cannot write " + path + " to the disk: " + systemErrorText(errno);
  return false;
}

bool deleteFile(const std::string& path, std::string* err) {
  if (unlink(path.c_str()) == 0) return true;
  *err = failure("delete", path, errno);
  return false;
}

RenameResult renameNoReplace(const std::string& from, const std::string& to,
                             std::string* err) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return kRenamed;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
    return renameByLink(from, to, err);
  *err = failure("rename", from + " to " + to, error);
  return error == EEXIST ? kRenameTargetExists : kRenameFailed;
}

// For filesystems without a no-replace rename: link() refuses an existing
// target just as the rename would. Where even link() is unsupported there is
// no safe way left, and a replacing rename is not an option.
RenameResult renameByLink(const std::string& from, const std::string& to,
                          std::string* err) {
  if (link(from.c_str(), to.c_str()) != 0) {
    int error = errno;
    *err = failure("rename", from + " to " + to, error);
    return error == EEXIST ? kRenameTargetExists : kRenameFailed;
  }
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    unlink(to.c_str());
    *err = failure("rename", from + " to " + to, error);
    return kRenameFailed;
  }
  return kRenamed;
}
