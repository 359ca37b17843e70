#include "migration/bulk_io.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"

namespace {

// About what a stream buffer of the source held before: enough for the
// heads between long runs.
const size_t kFirstRead = 1 << 14;

// Long runs go in chunks of this size, each after a look at whether the run
// should stop, so that a stop is quick even on slow media.
const uint64_t kChunk = uint64_t{8} << 20;

Status endedEarly(const File& file, uint64_t offset) {
  return failureAt(Status::kTruncated, offset,
                   file.path() +
                       " ended while it was being read; was it "
                       "changed during the run?");
}

}  // namespace

ReadWindow::ReadWindow(const File& file)
    : file_(file),
      buffer_(new unsigned char[kBulkBufferSize]),
      nextRead_(kFirstRead) {}

const unsigned char* ReadWindow::readIn(uint64_t position, size_t count,
                                        Status* status) {
  const uint64_t end = start_ + held_;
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
  size_t want = std::min(kBulkBufferSize, std::max(nextRead_, count)) - held_;
  size_t got = 0;
  Status read = file_.readAt(start_ + held_, buffer_.get() + held_, want, &got);
  held_ += got;
  // A read that failed after the bytes asked for is no failure yet.
  if (held_ >= count) return buffer_.get();
  *status = read.ok() ? endedEarly(file_, start_ + held_) : read;
  return nullptr;
}

WriteBuffer::WriteBuffer(File& file, uint64_t start, const FastPaths& paths,
                         RunObserver& observer)
    : file_(file),
      paths_(paths),
      observer_(observer),
      buffer_(new unsigned char[kBulkBufferSize]),
      position_(start) {}

unsigned char* WriteBuffer::reserve(size_t count, Status* status) {
  if (kBulkBufferSize - used_ < count) {
    *status = flush();
    if (!status->ok()) return nullptr;
  }
  unsigned char* room = buffer_.get() + used_;
  used_ += count;
  return room;
}

Status WriteBuffer::add(const unsigned char* bytes, size_t count) {
  Status status;
  unsigned char* room = reserve(count, &status);
  if (room) memcpy(room, bytes, count);
  return status;
}

Status WriteBuffer::flush() {
  if (used_ == 0) return Status();
  Status status = file_.writeAt(position_, buffer_.get(), used_);
  if (!status.ok()) return status;
  observer_.bytesMoved(used_);
  position_ += used_;
  used_ = 0;
  return Status();
}

// A run too long for the window, read a buffer at a time behind what is
// collected.
Status WriteBuffer::copyThroughBuffer(const File& from, uint64_t position,
                                      uint64_t count) {
  Status status = flush();
  uint64_t sinceLook = 0;
  while (status.ok() && count > 0) {
    if (sinceLook >= kChunk) {
      status = keepGoing();
      if (!status.ok()) break;
      sinceLook = 0;
    }
    const size_t part =
        static_cast<size_t>(std::min<uint64_t>(count, kBulkBufferSize));
    status = from.readExactlyAt(position, buffer_.get(), part);
    if (!status.ok()) break;
    used_ = part;
    status = flush();
    position += part;
    count -= part;
    sinceLook += part;
  }
  return status;
}

// Copies in chunks through the system until done, refused or stopped;
// *copied says how far it got. A refusal, or "nothing copied" (which some
// filesystems answer rather than refuse), sends this and every later run
// through the buffers, which do the same reads and writes one side at a
// time, so that a real failure names the file at fault, and they tell a
// true end of the source apart.
Status WriteBuffer::copyThroughSystem(const File& from, uint64_t position,
                                      uint64_t count, uint64_t* copied) {
  *copied = 0;
  while (*copied < count) {
    Status status = keepGoing();
    if (!status.ok()) return status;
    const uint64_t part = std::min(count - *copied, kChunk);
    uint64_t n = 0;
    status = from.copyTo(position + *copied, file_, position_, part, &n);
    *copied += n;
    position_ += n;
    observer_.bytesMoved(n);
    if (status.targetFull()) return status;
    if (!status.ok() || n < part) {
      if (!status.ok() || *copied == 0) copyRefused_ = true;
      break;
    }
  }
  return Status();
}

Status WriteBuffer::moveFrom(ReadWindow& from, uint64_t position,
                             uint64_t count) {
  const bool systemCopies = !copyRefused_ && count >= paths_.kernelCopyMinimum;
  if (!systemCopies && count <= kBulkBufferSize) {
    Status status;
    const unsigned char* bytes =
        from.fetch(position, static_cast<size_t>(count), &status);
    if (bytes) status = add(bytes, static_cast<size_t>(count));
    return status;
  }
  const uint64_t align = paths_.copyAlignment;
  const uint64_t at = position_ + used_;
  const uint64_t lead = (align - at % align) % align;
  if (systemCopies && lead <= count &&
      count - lead >= paths_.kernelCopyMinimum) {
    // The bytes up to the target's next boundary come from the window,
    // which most likely holds them already.
    Status status;
    if (lead <= kBulkBufferSize) {
      const unsigned char* bytes =
          from.fetch(position, static_cast<size_t>(lead), &status);
      if (bytes) status = add(bytes, static_cast<size_t>(lead));
    } else {
      status = copyThroughBuffer(from.file(), position, lead);
    }
    if (status.ok()) status = flush();
    if (!status.ok()) return status;
    position += lead;
    count -= lead;
    uint64_t copied = 0;
    status = copyThroughSystem(from.file(), position, count, &copied);
    if (!status.ok()) return status;
    position += copied;
    count -= copied;
  }
  return copyThroughBuffer(from.file(), position, count);
}
