#include "migration/run_file.h"

#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/stream_copy.h"

namespace {

// Not zeroed: the stream fills it, and a megabyte of zeros would cost more
// than converting a small archive.
std::unique_ptr<char[]> streamBuffer(FILE* stream, size_t size) {
  std::unique_ptr<char[]> buffer(new char[size]);
  setvbuf(stream, buffer.get(), _IOFBF, size);
  return buffer;
}

}  // namespace

RunFile::~RunFile() {
  discard();  // nobody is left to tell
}

FileStatus RunFile::openForReading(size_t bufferSize, bool toReplace) {
  close();
  FileStatus status = toReplace ? openToReplace(path_, &stream_)
                                : ::openForReading(path_, &stream_);
  if (!status.ok()) return status;
  buffer_ = streamBuffer(stream_, bufferSize);
  return identityOfStream(stream_, path_, &identity_);
}

FileStatus RunFile::create(size_t bufferSize, const RunFile& rightsFrom) {
  close();
  FileStatus status = createNewFile(path_, &stream_);
  if (!status.ok()) return status;
  removeWhenDone_ = true;
  // Known before anything else can fail, so that the cleanup finds its file.
  status = identityOfStream(stream_, path_, &identity_);
  if (!status.ok()) return status;
  holdWorkFile(stream_);
  buffer_ = streamBuffer(stream_, bufferSize);
  return matchAccessRights(rightsFrom.stream_, stream_, path_);
}

FileStatus RunFile::switchToReading(size_t bufferSize) {
  if (fflush(stream_) != 0)
    return streamFailure("cannot finish writing " + path_);
  FILE* reader = nullptr;
  FileStatus status = duplicateForReading(stream_, path_, &reader);
  if (!status.ok()) return status;
  // The duplicate keeps the file open, and marked as this run's.
  bool closed = fclose(stream_) == 0;
  stream_ = reader;
  buffer_ = streamBuffer(stream_, bufferSize);
  if (!closed) return streamFailure("cannot finish writing " + path_);
  return seekTo(stream_, path_, 0);
}

bool RunFile::replacedAtItsPath() const {
  if (!identity_.known) return false;  // nothing to tell them apart by
  FileIdentity now;
  return identityOfPath(path_, &now).ok() && now.known && !now.folder &&
         !sameFile(now, identity_);
}

FileStatus RunFile::flushToDisk() {
  if (fflush(stream_) != 0)
    return writeFailure(stream_, "cannot write to " + path_);
  return syncToDisk(stream_, path_);
}

FileStatus RunFile::finishWriting() {
  bool flushed = fflush(stream_) == 0;
  FileStatus status =
      flushed ? FileStatus()
              : writeFailure(stream_, "cannot finish writing " + path_);
  bool closed = fclose(stream_) == 0;
  if (flushed && !closed)
    status = streamFailure("cannot finish writing " + path_);
  stream_ = nullptr;
  buffer_.reset();
  return status;
}

void RunFile::close() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  buffer_.reset();
}

FileStatus RunFile::remove() {
  close();
  FileStatus status = deleteFile(path_);
  if (status.ok()) removeWhenDone_ = false;
  return status;
}

FileStatus RunFile::discard() {
  // The name is another program's now; this run's file went with it.
  if (removeWhenDone_ && replacedAtItsPath()) removeWhenDone_ = false;
  close();
  if (!removeWhenDone_) return FileStatus();
  // Tried once: a failure is reported with the file named as left, and
  // nothing may change on the disk after that message.
  removeWhenDone_ = false;
  return deleteFile(path_);
}

bool streamFailed(const RunFile& file, bool writing, std::string* err) {
  if (!writing && feof(file.stream()))
    *err = file.path() +
           " ended while it was being read; was it changed during the run?";
  else if (writing)
    *err = writeFailure(file.stream(), "cannot write to " + file.path())
               .message;
  else
    *err = streamFailure("cannot read " + file.path()).message;
  return false;
}

bool succeeded(const FileStatus& status, std::string* err) {
  if (!status.ok()) *err = status.message;
  return status.ok();
}

std::string clause(const std::string& text) {
  if (!text.empty() && text.back() == '.')
    return text.substr(0, text.size() - 1);
  return text;
}
