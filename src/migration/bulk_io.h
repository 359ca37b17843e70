// Records read and written in bulk: a pass decodes its records from a large
// buffer of the file it reads and encodes them into a large buffer of the
// file it writes, rather than making a stream call per field.
#ifndef ZKRUPDATE_MIGRATION_BULK_IO_H_
#define ZKRUPDATE_MIGRATION_BULK_IO_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "migration/copy_bytes.h"
#include "migration/run_file.h"

// The size of either buffer.
const size_t kBulkBufferSize = 1 << 20;

// Holds a stretch of a file open for reading, read in as the pass asks for
// it. Reads that follow each other double in size up to kBulkBufferSize, so
// small records cost one read per megabyte; a read after a jump, as after a
// long run the system copied, starts small again, so that finding the next
// record's head does not read ahead through its data.
class ReadWindow {
 public:
  explicit ReadWindow(RunFile& file);

  // Points *bytes at the `count` bytes from `position`, reading them in if
  // the window does not hold them; count is at most kBulkBufferSize. Fails
  // as a read of the file's stream would, when it ended first or failed.
  bool fetch(uint64_t position, size_t count, const unsigned char** bytes,
             std::string* err);

  RunFile& file() { return file_; }

 private:
  RunFile& file_;
  std::unique_ptr<unsigned char[]> buffer_;
  uint64_t start_ = 0;  // the file position of buffer_[0]
  size_t held_ = 0;
  size_t nextRead_;
};

// Collects the bytes a pass writes to a work file and hands them to the
// file's stream a buffer at a time. Every byte it writes, and every byte a
// long run moves past it, is reported to the mover's observer.
class WriteBuffer {
 public:
  WriteBuffer(RunFile& file, ByteMover& mover);

  // Room for `count` bytes at the end, at most kBulkBufferSize; the caller
  // fills all of them. Null after a write that failed, with *err set.
  unsigned char* reserve(size_t count, std::string* err);
  bool append(const unsigned char* bytes, size_t count, std::string* err);

  // Moves `count` bytes from `position` of `from` to the end of the file:
  // a run long enough for the system's copy goes through moveBytes, behind
  // whatever is buffered; a shorter one through the two buffers.
  bool moveFrom(ReadWindow& from, uint64_t position, uint64_t count,
                std::string* err);

  // Hands everything collected to the stream.
  bool flush(std::string* err);

 private:
  bool leadFrom(ReadWindow& from, uint64_t& position, uint64_t& count,
                std::string* err);

  RunFile& file_;
  ByteMover& mover_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t used_ = 0;
};

#endif  // ZKRUPDATE_MIGRATION_BULK_IO_H_
