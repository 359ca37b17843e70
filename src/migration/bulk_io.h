// Records read and written in bulk: a pass decodes its records from a large
// buffer of the file it reads and encodes them into a large buffer of the
// file it writes, and long runs of opaque bytes go from file to file
// through the system's copy where it takes them.
#ifndef ZKRUPDATE_MIGRATION_BULK_IO_H_
#define ZKRUPDATE_MIGRATION_BULK_IO_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/status.h"
#include "migration/run_observer.h"
#include "platform/file.h"

// The size of either buffer.
const size_t kBulkBufferSize = 1 << 20;

// Where the system's copy starts. Only the fuzz target and the tests change
// them, so that small inputs also take it.
struct FastPaths {
  // Shorter runs go through the buffers, where they cost no more than a
  // call of their own.
  uint64_t kernelCopyMinimum = 1 << 16;
  // The system's copy fills whole pages of the target much faster than
  // parts of two pages each, so the bytes up to a boundary of this size go
  // through the buffers first.
  uint64_t copyAlignment = 4096;
};

// Holds a stretch of a file, read in as the pass asks for it. Reads that
// follow each other double in size up to kBulkBufferSize, so small records
// cost one read per megabyte; a read after a jump, as after a long run the
// system copied, starts small again, so that finding the next record's head
// does not read ahead through its data.
class ReadWindow {
 public:
  explicit ReadWindow(const File& file);

  // The `count` bytes from `position`, read in if the window does not hold
  // them; count is at most kBulkBufferSize. Null when the read failed, with
  // *status set; a file that ends first fails as kTruncated.
  const unsigned char* fetch(uint64_t position, size_t count, Status* status) {
    if (position >= start_ && position - start_ <= held_ &&
        count <= held_ - (position - start_))
      return buffer_.get() + (position - start_);
    return readIn(position, count, status);
  }

  const File& file() const { return file_; }

 private:
  const unsigned char* readIn(uint64_t position, size_t count, Status* status);

  const File& file_;
  std::unique_ptr<unsigned char[]> buffer_;
  uint64_t start_ = 0;  // the file position of buffer_[0]
  size_t held_ = 0;
  size_t nextRead_;
};

// Collects the bytes a pass writes to a work file, one after another from
// a given position on, and writes them a buffer at a time. Every byte it
// writes, and every byte a long run moves past it, is reported to the
// observer.
class WriteBuffer {
 public:
  WriteBuffer(File& file, uint64_t start, const FastPaths& paths,
              RunObserver& observer);

  // Room for the next `count` bytes, at most kBulkBufferSize; the caller
  // fills all of them. Null after a write that failed, with *status set.
  unsigned char* reserve(size_t count, Status* status);

  // Moves `count` bytes from `position` of `from`'s file to come next: a
  // run long enough goes through the system's copy, behind whatever is
  // buffered; a shorter one through the two buffers.
  Status moveFrom(ReadWindow& from, uint64_t position, uint64_t count);

  // Writes everything collected to the file.
  Status flush();

  // Whether the system has refused to copy into this file.
  bool systemCopyRefused() const { return copyRefused_; }

 private:
  Status add(const unsigned char* bytes, size_t count);
  Status copyThroughBuffer(const File& from, uint64_t position, uint64_t count);
  Status copyThroughSystem(const File& from, uint64_t position, uint64_t count,
                           uint64_t* copied);

  File& file_;
  const FastPaths& paths_;
  RunObserver& observer_;
  std::unique_ptr<unsigned char[]> buffer_;
  uint64_t position_;  // where the file takes buffer_[0]
  size_t used_ = 0;
  // Set once the system has refused to copy into this file; the buffers
  // then take every later run at once.
  bool copyRefused_ = false;
};

#endif  // ZKRUPDATE_MIGRATION_BULK_IO_H_
