#include "migration/run_file.h"

#include "platform/legacy_streams.h"

RunFile::~RunFile() {
  discard();  // nobody is left to tell
}

FileStatus RunFile::openForReading(size_t bufferSize, bool toReplace) {
  close();
  FILE* stream = nullptr;
  FileStatus status = toReplace ? openToReplace(path_, &stream)
                                : ::openForReading(path_, &stream);
  if (!status.ok()) return status;
  file_.adopt(stream, path_);
  file_.setBuffer(bufferSize);
  return identityOfStream(stream, path_, &identity_);
}

FileStatus RunFile::create(size_t bufferSize, const RunFile& rightsFrom) {
  close();
  FILE* stream = nullptr;
  FileStatus status = createNewFile(path_, &stream);
  if (!status.ok()) return status;
  file_.adopt(stream, path_);
  removeWhenDone_ = true;
  // Known before anything else can fail, so that the cleanup finds its file.
  status = identityOfStream(stream, path_, &identity_);
  if (!status.ok()) return status;
  holdWorkFile(stream);
  file_.setBuffer(bufferSize);
  return matchAccessRights(rightsFrom.stream(), stream, path_);
}

FileStatus RunFile::switchToReading(size_t bufferSize) {
  if (fflush(stream()) != 0)
    return streamFailure("cannot finish writing " + path_);
  FILE* reader = nullptr;
  FileStatus status = duplicateForReading(stream(), path_, &reader);
  if (!status.ok()) return status;
  // The duplicate keeps the file open, and marked as this run's.
  bool closed = file_.adopt(reader, path_);
  file_.setBuffer(bufferSize);
  if (!closed) return streamFailure("cannot finish writing " + path_);
  return seekTo(reader, path_, 0);
}

bool RunFile::replacedAtItsPath() const {
  if (!identity_.known) return false;  // nothing to tell them apart by
  FileIdentity now;
  return identityOfPath(path_, &now).ok() && now.known && !now.folder &&
         !sameFile(now, identity_);
}

FileStatus RunFile::flushToDisk() {
  if (fflush(stream()) != 0)
    return writeFailure(stream(), "cannot write to " + path_);
  return syncToDisk(stream(), path_);
}

FileStatus RunFile::finishWriting() {
  bool flushed = fflush(stream()) == 0;
  FileStatus status =
      flushed ? FileStatus()
              : writeFailure(stream(), "cannot finish writing " + path_);
  bool closed = file_.close();
  if (flushed && !closed)
    status = streamFailure("cannot finish writing " + path_);
  return status;
}

void RunFile::close() { file_.close(); }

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
