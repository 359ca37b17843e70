#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // copy_file_range, O_TMPFILE, F_OFD_SETLK
#endif

#include "platform/file.h"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/run_mark.h"
#include "platform/system_error.h"

namespace {

FileIdentity identityFrom(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.file = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
  identity.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                      info.st_mtim.tv_nsec;
  identity.changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 +
                     info.st_ctim.tv_nsec;
  identity.folder = S_ISDIR(info.st_mode);
  identity.names = static_cast<uint64_t>(info.st_nlink);
  return identity;
}

// The answers of a kernel or filesystem that cannot copy between these two
// files, as opposed to a copy that went wrong.
bool copyUnsupported(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

}  // namespace

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    native_ = other.native_;
    length_ = other.length_;
    identity_ = other.identity_;
    other.native_ = -1;
  }
  return *this;
}

bool File::isOpen() const { return native_ >= 0; }

Status File::open(const std::string& path, bool) {
  close();
  const std::string what = "cannot open " + path;
  // Non-blocking, so that a named pipe cannot stall the run before it is
  // refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastSystemFailure(what);
  struct stat info;
  Status status;
  if (fstat(fd, &info) != 0)
    status = lastSystemFailure(what);
  else if (S_ISDIR(info.st_mode))
    status = systemFailure(what, EISDIR);
  else if (!S_ISREG(info.st_mode))
    status = plainFailure(what, "not a regular file");
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    status = lastSystemFailure(what);
  if (!status.ok()) {
    ::close(fd);
    return status;
  }
  path_ = path;
  native_ = fd;
  identity_ = identityFrom(info);
  length_ = identity_.size;
  return status;
}

Status File::openForReading(const std::string& path) {
  return open(path, false);
}

Status File::openToReplace(const std::string& path) {
  return open(path, true);
}

Status File::createNew(const std::string& path) {
  close();
  // Read access too: the run reads its body file back through this
  // descriptor.
  // The owner's alone until the run gives it the rights it is to have.
  int error = 0;
  int fd = createMarked(path, &error);
  if (fd < 0 && error != 0)
    return systemFailure("cannot create " + path, error);
  if (fd < 0) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return lastSystemFailure("cannot create " + path);
    // Marked before anything else can fail; until then, another run's look
    // gives an empty new file a moment.
    markAsLiveRuns(fd);
  }
  path_ = path;
  native_ = fd;
  length_ = 0;
  struct stat info;
  if (fstat(fd, &info) != 0) return lastSystemFailure("cannot create " + path);
  identity_ = identityFrom(info);
  return Status();
}

Status File::currentIdentity(FileIdentity* identity) const {
  struct stat info;
  if (fstat(native_, &info) != 0)
    return lastSystemFailure("cannot read " + path_);
  *identity = identityFrom(info);
  return Status();
}

Status File::reopenForReading(File* reader) const {
  reader->close();
  const std::string what = "cannot read back " + path_;
  // Through /proc the same file opens even once its name has gone or been
  // taken; without /proc, the name must still lead to it.
  const std::string self = "/proc/self/fd/" + std::to_string(native_);
  int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastSystemFailure(what);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    Status status = lastSystemFailure(what);
    ::close(fd);
    return status;
  }
  if (!sameFile(identityFrom(info), identity_)) {
    ::close(fd);
    return plainFailure(what, "another file has taken its name");
  }
  reader->path_ = path_;
  reader->native_ = fd;
  reader->identity_ = identity_;
  reader->length_ = length_;
  return Status();
}

Status File::readAt(uint64_t offset, void* to, size_t count,
                    size_t* got) const {
  *got = 0;
  char* into = static_cast<char*>(to);
  while (*got < count) {
    ssize_t n = pread(native_, into + *got, count - *got,
                      static_cast<off_t>(offset + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastSystemFailure("cannot read " + path_);
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return Status();
}

Status File::readExactlyAt(uint64_t offset, void* to, size_t count) const {
  size_t got = 0;
  Status status = readAt(offset, to, count, &got);
  if (status.ok() && got < count)
    return failureAt(Status::kTruncated, offset + got,
                     path_ + " ended while it was being read; was it "
                             "changed during the run?");
  return status;
}

Status File::writeAt(uint64_t offset, const void* from, size_t count) {
  const char* bytes = static_cast<const char*>(from);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(native_, bytes + done, count - done,
                       static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastSystemFailure("cannot write to " + path_);
    }
    done += static_cast<size_t>(n);
  }
  if (offset + count > length_) length_ = offset + count;
  return Status();
}

Status File::copyTo(uint64_t fromOffset, File& to, uint64_t toOffset,
                    uint64_t count, uint64_t* copied) const {
  *copied = 0;
  off_t in = static_cast<off_t>(fromOffset);
  off_t out = static_cast<off_t>(toOffset);
  while (*copied < count) {
    // Kernels move at most about 2 GiB per call.
    size_t want = static_cast<size_t>(
        count - *copied < (1u << 30) ? count - *copied : (1u << 30));
    ssize_t n = copy_file_range(native_, &in, to.native_, &out, want, 0);
    if (n < 0) {
      int error = errno;
      if (error == EINTR) continue;
      Status status;
      if (copyUnsupported(error) && *copied == 0) {
        status = systemFailure("cannot copy " + path_ + " to " + to.path_,
                               error);
        status.kind = Status::kNotSupported;
      } else if (error == ENOSPC || error == EFBIG || error == EDQUOT) {
        status = systemFailure("cannot write to " + to.path_, error);
      } else {
        status = systemFailure("cannot copy " + path_ + " to " + to.path_,
                               error);
      }
      return status;
    }
    if (n == 0) break;  // the source ended
    *copied += static_cast<uint64_t>(n);
    if (static_cast<uint64_t>(out) > to.length_)
      to.length_ = static_cast<uint64_t>(out);
  }
  return Status();
}

Status File::sync() {
  if (fsync(native_) == 0) return Status();
  return lastSystemFailure("cannot write " + path_ + " to the disk");
}

Status File::close() {
  if (native_ < 0) return Status();
  int fd = native_;
  native_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    return lastSystemFailure("cannot finish writing " + path_);
  return Status();
}

Status identityOfPath(const std::string& path, FileIdentity* identity) {
  *identity = FileIdentity();
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    *identity = identityFrom(info);
    return Status();
  }
  if (errno == ENOENT) return Status();
  return lastSystemFailure("cannot look for " + path);
}
