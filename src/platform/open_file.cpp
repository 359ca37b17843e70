/*
 * Keeps a stream, its buffer and its mapping in step, so that replacing or closing the file
 * releases the old ones first. Opening and adopting both go through close(), which unmaps before
 * it closes the stream.
 */
#include "platform/open_file.h"

#include "platform/legacy_streams.h"

Status OpenFile::openForReading(const std::string& path) {
  close();
  path_ = path;
  Status status = ::openForReading(path, &stream_);
  if (status.ok()) status = fileLength(stream_, path, &length_);
  // The length may fail after the stream is open; close() then releases it but leaves path_ set.
  if (!status.ok()) close();
  return status;
}

bool OpenFile::adopt(FILE* stream, const std::string& path) {
  bool closed = close();
  stream_ = stream;
  path_ = path;
  return closed;
}

void OpenFile::setBuffer(size_t size) {
  if (size == 0) {
    buffer_.reset();
    setvbuf(stream_, nullptr, _IONBF, 0);
    return;
  }
  buffer_.reset(new char[size]);
  setvbuf(stream_, buffer_.get(), _IOFBF, size);
}

Status OpenFile::map() {
  unmap();
  Status status = mapForReading(stream_, path_, &map_);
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
