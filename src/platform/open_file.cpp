#include "platform/open_file.h"

#include "platform/file_ops.h"

FileStatus OpenFile::openForReading(const std::string& path) {
  close();
  path_ = path;
  FileStatus status = ::openForReading(path, &stream_);
  if (status.ok()) status = fileLength(stream_, path, &length_);
  if (!status.ok()) close();
  return status;
}

void OpenFile::adopt(FILE* stream, const std::string& path) {
  close();
  stream_ = stream;
  path_ = path;
}

void OpenFile::setBuffer(size_t size) {
  buffer_.reset(new char[size]);
  setvbuf(stream_, buffer_.get(), _IOFBF, size);
}

FileStatus OpenFile::map() {
  unmap();
  FileStatus status = mapForReading(stream_, path_, &map_);
  if (!status.ok()) unmap();
  return status;
}

void OpenFile::unmap() { unmapFile(&map_); }

bool OpenFile::close() {
  unmap();
  bool closed = true;
  if (stream_) closed = fclose(stream_) == 0;
  stream_ = nullptr;
  // The buffer outlives the stream that used it.
  buffer_.reset();
  length_ = 0;
  return closed;
}
