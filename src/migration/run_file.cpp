#include "migration/run_file.h"

#include "platform/file_ops.h"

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
  if (status.ok()) buffer_ = streamBuffer(stream_, bufferSize);
  return status;
}

FileStatus RunFile::create(size_t bufferSize, const RunFile& rightsFrom) {
  close();
  FileStatus status = createNewFile(path_, &stream_);
  if (!status.ok()) return status;
  removeWhenDone_ = true;
  buffer_ = streamBuffer(stream_, bufferSize);
  return matchAccessRights(rightsFrom.stream_, stream_, path_);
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
