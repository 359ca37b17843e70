#include "migration/bulk_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "migration/conversion_job.h"
#include "platform/legacy_streams.h"

namespace {

// About what a stream buffer of the source held before: enough for the
// heads between long runs.
const size_t kFirstRead = 1 << 14;

}  // namespace

ReadWindow::ReadWindow(RunFile& file)
    : file_(file),
      buffer_(new unsigned char[kBulkBufferSize]),
      nextRead_(kFirstRead) {}

bool ReadWindow::fetch(uint64_t position, size_t count,
                       const unsigned char** bytes, std::string* err) {
  const uint64_t end = start_ + held_;
  if (position >= start_ && position <= end && count <= end - position) {
    *bytes = buffer_.get() + (position - start_);
    return true;
  }
  if (position >= start_ && position <= end) {
    // The reads go on where the last one ended: keep its tail.
    size_t kept = static_cast<size_t>(end - position);
    memmove(buffer_.get(), buffer_.get() + (position - start_), kept);
    held_ = kept;
    nextRead_ = std::min(kBulkBufferSize, nextRead_ * 2);
  } else {
    held_ = 0;
    nextRead_ = kFirstRead;
  }
  start_ = position;
  size_t want = std::min(kBulkBufferSize,
                         std::max(nextRead_, count)) - held_;
  FILE* stream = file_.stream();
  if (!succeeded(seekTo(stream, file_.path(), start_ + held_), err))
    return false;
  // A short read is no failure yet: a file cut short may still hold the
  // bytes asked for.
  held_ += fread(buffer_.get() + held_, 1, want, stream);
  if (held_ < count) return streamFailed(file_, false, err);
  *bytes = buffer_.get();
  return true;
}

WriteBuffer::WriteBuffer(RunFile& file, ByteMover& mover)
    : file_(file), mover_(mover), buffer_(new unsigned char[kBulkBufferSize]) {}

unsigned char* WriteBuffer::reserve(size_t count, std::string* err) {
  if (kBulkBufferSize - used_ < count && !flush(err)) return nullptr;
  unsigned char* room = buffer_.get() + used_;
  used_ += count;
  return room;
}

bool WriteBuffer::append(const unsigned char* bytes, size_t count,
                         std::string* err) {
  unsigned char* room = reserve(count, err);
  if (!room) return false;
  memcpy(room, bytes, count);
  return true;
}

bool WriteBuffer::flush(std::string* err) {
  if (used_ == 0) return true;
  if (fwrite(buffer_.get(), 1, used_, file_.stream()) != used_)
    return streamFailed(file_, true, err);
  countMoved(mover_, used_);
  used_ = 0;
  return true;
}

// The bytes up to the target's next boundary of mover_.copyAlignment, which
// moveBytes would send through the streams, come from the window instead,
// which most likely holds them already: reading them through the source's
// stream would read its buffer's worth again. Only when the rest still
// reaches the system's copy, so that what goes which way does not change.
bool WriteBuffer::leadFrom(ReadWindow& from, uint64_t& position,
                           uint64_t& count, std::string* err) {
  uint64_t at = 0;
  if (!succeeded(tellPosition(file_.stream(), file_.path(), &at), err))
    return false;
  at += used_;
  const uint64_t align = mover_.copyAlignment;
  const uint64_t lead = (align - at % align) % align;
  if (lead == 0 || lead > kBulkBufferSize || lead > count ||
      count - lead < mover_.kernelCopyMinimum)
    return true;
  const unsigned char* bytes = nullptr;
  if (!from.fetch(position, static_cast<size_t>(lead), &bytes, err) ||
      !append(bytes, static_cast<size_t>(lead), err))
    return false;
  position += lead;
  count -= lead;
  return true;
}

bool WriteBuffer::moveFrom(ReadWindow& from, uint64_t position,
                           uint64_t count, std::string* err) {
  const bool systemCopies = !mover_.kernelCopyRefused &&
                            count >= mover_.kernelCopyMinimum;
  if (systemCopies || count > kBulkBufferSize) {
    if (systemCopies && !leadFrom(from, position, count, err)) return false;
    if (!flush(err) ||
        !succeeded(seekTo(from.file().stream(), from.file().path(), position),
                   err))
      return false;
    return moveBytes(mover_, from.file(), file_, count, err);
  }
  const unsigned char* bytes = nullptr;
  return from.fetch(position, static_cast<size_t>(count), &bytes, err) &&
         append(bytes, static_cast<size_t>(count), err);
}
