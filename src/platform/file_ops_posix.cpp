/*
 * Opens, creates, measures, renames and deletes files through POSIX calls, wrapping descriptors in
 * C streams and turning errno into a FileStatus. Because errno lasts only until the next failing
 * call, each status is built before any cleanup. A rename first tries renameat2 and falls back to
 * renameByLink; syncToDisk before it and syncFolderOf after it make the contents and then the new
 * name durable.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include "platform/file_ops_posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

FileStatus openForReading(const std::string& path, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot open " + path;
  // Non-blocking, so that a named pipe cannot stall the run before it is
  // refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastSystemFailure(what);
  struct stat info;
  FileStatus status;
  // Each branch records one reason for refusal. The last condition also does the work: it restores
  // blocking reads, then fdopen takes over the descriptor.
  if (fstat(fd, &info) != 0)
    status = lastSystemFailure(what);
  else if (S_ISDIR(info.st_mode))
    status = systemFailure(what, EISDIR);
  else if (!S_ISREG(info.st_mode))
    status = plainFailure(what, "not a regular file");
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
           !(*stream = fdopen(fd, "rb")))
    status = lastSystemFailure(what);
  // On success the stream owns the descriptor, and closing it here would break the stream.
  if (!status.ok()) close(fd);
  return status;
}

// An open handle elsewhere does not block a rename on POSIX, so a plain open is enough.
FileStatus openToReplace(const std::string& path, FILE** stream) {
  return openForReading(path, stream);
}

// O_EXCL makes the check and the creation one step, and refuses even a dangling symbolic link.
FileStatus createNewFile(const std::string& path, FILE** stream) {
  *stream = nullptr;
  // Read access too: the run reads its body file back through this
  // descriptor.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return lastSystemFailure("cannot create " + path);
  *stream = fdopen(fd, "w+b");
  if (*stream) return FileStatus();
  FileStatus status = lastSystemFailure("cannot create " + path);
  close(fd);
  // Only reached after the exclusive create succeeded, so the name removed is the one made here.
  unlink(path.c_str());
  return status;
}

FileStatus matchAccessRights(FILE* model, FILE* target,
                             const std::string& targetPath) {
  struct stat info;
  // The mask drops the setuid, setgid and sticky bits: 04755 becomes 0755. Unlike the mode given
  // to open, fchmod ignores the umask.
  if (fstat(fileno(model), &info) != 0 ||
      fchmod(fileno(target), info.st_mode & 0777) != 0)
    return lastSystemFailure("cannot set the access rights of " + targetPath);
  return FileStatus();
}

FileStatus matchAttributes(const std::string&, const std::string&) {
  return FileStatus();
}

FileStatus fileLength(FILE* stream, const std::string& path,
                      uint64_t* length) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return lastSystemFailure("cannot read " + path);
  *length = static_cast<uint64_t>(info.st_size);
  return FileStatus();
}

FileStatus seekTo(FILE* stream, const std::string& path, uint64_t position) {
  if (fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0)
    return FileStatus();
  return lastSystemFailure("cannot seek in " + path);
}

FileStatus tellPosition(FILE* stream, const std::string& path,
                        uint64_t* position) {
  off_t at = ftello(stream);
  if (at < 0) return lastSystemFailure("cannot seek in " + path);
  *position = static_cast<uint64_t>(at);
  return FileStatus();
}

FileStatus syncToDisk(FILE* stream, const std::string& path) {
  // fsync covers only what the kernel already has, so the stream must be flushed before this call.
  if (fsync(fileno(stream)) == 0) return FileStatus();
  return lastSystemFailure("cannot write " + path + " to the disk");
}

FileStatus checkNameFree(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
  if (lstat(path.c_str(), &info) == 0)
    return systemFailure(path + " exists", EEXIST);
  if (errno == ENOENT) return FileStatus();
  return lastSystemFailure("cannot look for " + path);
}

FileStatus deleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return FileStatus();
  return lastSystemFailure("cannot delete " + path);
}

FileStatus renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return FileStatus();
  int error = errno;
  // These codes can mean that the no-replace flag or the call itself is unsupported. Others, such
  // as EEXIST for a taken name, are reported as they are.
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
    return renameByLink(from, to);
  return systemFailure("cannot rename " + from + " to " + to, error);
}

// For filesystems without a no-replace rename: link() refuses an existing
// target just as the rename would. Where even link() is unsupported there is
// no safe way left, and a replacing rename is not an option.
FileStatus renameByLink(const std::string& from, const std::string& to) {
  const std::string what = "cannot rename " + from + " to " + to;
  if (link(from.c_str(), to.c_str()) != 0) return lastSystemFailure(what);
  // Until this succeeds the file has both names. If it fails, the new name is taken away again, so
  // that the file keeps its old one.
  if (unlink(from.c_str()) != 0) {
    FileStatus status = lastSystemFailure(what);
    unlink(to.c_str());
    return status;
  }
  return FileStatus();
}

FileStatus syncFolderOf(const std::string& path) {
  // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "."
                       : slash == 0                ? "/"
                                                   : path.substr(0, slash);
  const std::string what = "cannot write the folder " + folder +
                           " to the disk";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder that may be written but not read: the renames are done, and
    // only their trip to the disk is left to the system.
    FileStatus status = lastSystemFailure(what);
    // Only the kind changes; the message and system code stay for the caller to report.
    if (status.systemCode == EACCES || status.systemCode == EPERM)
      status.kind = FileStatus::kNotSupported;
    return status;
  }
  FileStatus status = fsync(fd) == 0 ? FileStatus() : lastSystemFailure(what);
  close(fd);
  return status;
}

FileStatus writeFailure(FILE*, const std::string& what) {
  return streamFailure(what);  // errno carries ENOSPC itself
}
