/*
 * Does file work on C streams through POSIX calls. The opening functions make a descriptor, check
 * or create the file, and hand the descriptor to a FILE*, whose fclose then closes it too. Calls
 * such as fileLength, syncToDisk and copyFileRange go back to the descriptor through fileno() and
 * so see what the kernel holds, not bytes still in the stream's buffer: flush first. System errors
 * travel in errno, so a Status is built before cleanup calls that could overwrite it.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // copy_file_range
#endif

#include "platform/legacy_streams.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Status openForReading(const std::string& path, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot open " + path;
  // Non-blocking, so that a named pipe cannot stall the run before it is
  // refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastSystemFailure(what);
  struct stat info;
  Status status;
  // The checks look at the open descriptor, not the path, so they judge the very file that will be
  // read. A folder needs its own test because open() with O_RDONLY accepts one. O_NONBLOCK comes
  // off last, once the file is known to be regular.
  if (fstat(fd, &info) != 0)
    status = lastSystemFailure(what);
  else if (S_ISDIR(info.st_mode))
    status = systemFailure(what, EISDIR);
  else if (!S_ISREG(info.st_mode))
    status = plainFailure(what, "not a regular file");
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
           !(*stream = fdopen(fd, "rb")))
    status = lastSystemFailure(what);
  // On success the stream owns fd; on failure no stream was made, so fd is closed here and *stream
  // stays null.
  if (!status.ok()) close(fd);
  return status;
}

Status openToReplace(const std::string& path, FILE** stream) {
  // An open file does not hinder rename() on POSIX, so a plain open will do.
  return openForReading(path, stream);
}

Status createNewFile(const std::string& path, FILE** stream) {
  *stream = nullptr;
  // Read access too: the run reads its body file back through this
  // descriptor.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return lastSystemFailure("cannot create " + path);
  *stream = fdopen(fd, "w+b");
  if (*stream) return Status();
  Status status = lastSystemFailure("cannot create " + path);
  close(fd);
  // O_EXCL guarantees that this call created the file, so the unlink cannot remove someone else's.
  unlink(path.c_str());
  return status;
}

Status matchAccessRights(FILE* model, FILE* target,
                         const std::string& targetPath) {
  struct stat info;
  // The mask drops the file type and the set-user-ID, set-group-ID and sticky bits: 0104640
  // becomes 0640. Unlike open(), fchmod ignores the umask.
  if (fstat(fileno(model), &info) != 0 ||
      fchmod(fileno(target), info.st_mode & 0777) != 0)
    return lastSystemFailure("cannot set the access rights of " + targetPath);
  return Status();
}

Status matchAttributes(const std::string&, const std::string&) {
  return Status();
}

Status fileLength(FILE* stream, const std::string& path, uint64_t* length) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return lastSystemFailure("cannot read " + path);
  *length = static_cast<uint64_t>(info.st_size);
  return Status();
}

Status seekTo(FILE* stream, const std::string& path, uint64_t position) {
  if (fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0)
    return Status();
  return lastSystemFailure("cannot seek in " + path);
}

Status tellPosition(FILE* stream, const std::string& path, uint64_t* position) {
  off_t at = ftello(stream);
  if (at < 0) return lastSystemFailure("cannot seek in " + path);
  *position = static_cast<uint64_t>(at);
  return Status();
}

Status syncToDisk(FILE* stream, const std::string& path) {
  if (fsync(fileno(stream)) == 0) return Status();
  return lastSystemFailure("cannot write " + path + " to the disk");
}

Status writeFailure(FILE*, const std::string& what) {
  return streamFailure(what);  // errno carries ENOSPC itself
}

void holdWorkFile(FILE* stream) {
  // LOCK_NB returns at once instead of waiting for another holder. The lock belongs to the open
  // file description, so a stream from duplicateForReading shares it and keeps it until that one
  // is closed too.
  flock(fileno(stream), LOCK_EX | LOCK_NB);
}

namespace {

FileIdentity identityFrom(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.file = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The cast comes before the product
  // so that a 32-bit time_t cannot overflow.
  identity.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                      info.st_mtim.tv_nsec;
  identity.folder = S_ISDIR(info.st_mode);
  return identity;
}

}  // namespace

Status identityOfStream(FILE* stream, const std::string& path,
                        FileIdentity* identity) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return lastSystemFailure("cannot read " + path);
  *identity = identityFrom(info);
  return Status();
}

Status matchOwner(FILE* model, FILE* target, const std::string& targetPath) {
  struct stat from, to;
  if (fstat(fileno(model), &from) != 0 || fstat(fileno(target), &to) != 0)
    return lastSystemFailure("cannot read the owner of " + targetPath);
  // Equal owners return early, so a user without the right to call fchown can still convert their
  // own files.
  if (from.st_uid == to.st_uid && from.st_gid == to.st_gid) return Status();
  if (fchown(fileno(target), from.st_uid, from.st_gid) != 0)
    return lastSystemFailure("cannot give " + targetPath +
                             " the owner and group of the archive");
  return Status();
}

namespace {

// The answers of a kernel or filesystem that cannot copy between these two
// files, as opposed to a copy that went wrong.
bool unsupported(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

}  // namespace

Status copyFileRange(const CopyEnd& from, const CopyEnd& to, uint64_t count,
                     uint64_t* copied) {
  *copied = 0;
  off_t in = static_cast<off_t>(from.offset);
  off_t out = static_cast<off_t>(to.offset);
  while (*copied < count) {
    // Kernels move at most about 2 GiB per call.
    size_t want = static_cast<size_t>(
        count - *copied < (1u << 30) ? count - *copied : (1u << 30));
    // Passing &in and &out makes the kernel advance these two and leave the descriptors' positions
    // alone. A call may move less than asked, and the loop then requests the rest: 3 GiB takes at
    // least three rounds.
    ssize_t n = copy_file_range(fileno(from.stream), &in, fileno(to.stream),
                                &out, want, 0);
    if (n < 0) {
      // Saved at once, since building the message strings may change errno.
      int error = errno;
      if (error == EINTR) continue;
      Status status =
          systemFailure("cannot copy " + from.path + " to " + to.path, error);
      if (unsupported(error)) {
        // Only the kind changes; the message stays. This can also come after some rounds have
        // succeeded, and *copied then tells how far the copy got.
        status.kind = Status::kNotSupported;
      } else if (status.targetFull()) {
        status = systemFailure("cannot write to " + to.path, error);
      }
      return status;
    }
    if (n == 0) break;  // the source ended
    *copied += static_cast<uint64_t>(n);
  }
  return Status();
}

Status duplicateForReading(FILE* stream, const std::string& path, FILE** copy) {
  *copy = nullptr;
  // The lowest number allowed is 3, so the duplicate never lands on standard input, output or
  // error, even if one of them is closed.
  int fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return lastSystemFailure("cannot read " + path);
  *copy = fdopen(fd, "rb");
  if (*copy) return Status();
  Status status = lastSystemFailure("cannot read " + path);
  close(fd);
  return status;
}
