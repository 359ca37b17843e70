// Reading an archive to look at it rather than convert it. Every read is held
// against the file's length first, so a count, size or offset that the file
// cannot back fails with the byte offset where it went wrong, and nothing is
// allocated on a count's word alone. Files are only ever opened for reading,
// and read from front to back in large reads: the walk over the sample
// records keeps each record's head in memory, so that the sound IDs, which
// name records in any order, are checked and listed without a read each.
// A mapping of the file would cost a page fault for every few pages, which
// on some machines takes longer than the reads.
#ifndef ZKRUPDATE_INFO_ARCHIVE_READER_H_
#define ZKRUPDATE_INFO_ARCHIVE_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_text.h"
#include "archive/zkr_records.h"
#include "platform/large_block.h"
#include "platform/open_file.h"

// What went wrong with an archive: the whole sentence that reports it, and
// the byte offset it names, where it names one.
struct Failure {
  std::string path;
  bool hasOffset = false;
  uint64_t offset = 0;
  std::string text;
};

// Opens the archive for reading.
bool openArchive(const std::string& path, OpenFile* file,
                     Failure* err);

// "PATH: offset N: what", at that offset.
Failure faultAt(const OpenFile& file, uint64_t offset, const std::string& what);

// A failure that names no offset; `text` is the whole sentence.
Failure failureOf(const std::string& path, const std::string& text);

// Fails unless `count` bytes from `offset` lie inside the file; `what` names
// the piece, as in "sample record 3's data".
bool needBytes(const OpenFile& file, uint64_t offset, uint64_t count,
               const std::string& what, Failure* err);

// Copies `count` bytes from `offset`, which the caller has held against the
// file's length; a failure names the file, the offset and the reason.
bool readBytesAt(const OpenFile& file, uint64_t offset, void* to,
                 size_t count, Failure* err);
bool readWordAt(const OpenFile& file, uint64_t offset, uint32_t* word,
                Failure* err);

// "1 entry", "2 entries".
std::string counted(uint64_t count, const char* one, const char* many);

bool readArchiveHeader(const OpenFile& file, ZKRheader* header,
                       Failure* err);

// Fail unless every entry of the table lies inside the file.
bool idTableFits(const OpenFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, Failure* err);
bool foleyTableFits(const OpenFile& file, const ZKRheader& header,
                    const ArchiveLayout& layout, uint64_t start,
                    Failure* err);

// One sample record as it lies in the file.
struct RecordInfo {
  uint64_t offset = 0;
  ZKRsampleHeader header = {};
  bool hasFlag = false;  // false for format code 100
  uint32_t extensionFlag = 0;
  bool hasExtension = false;
  uint32_t extensionLength = 0;
  uint64_t length = 0;
};

// Reads record `index` at `offset`; every piece must lie inside the file.
bool readRecord(const OpenFile& file, uint64_t offset, uint64_t index,
                RecordInfo* record, Failure* err);

// The sample area and, once walked, where each of its records starts.
struct SampleArea {
  bool located = false;  // a beta archive with no records or Foley has none
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t format100Count = 0;
  uint32_t count = 0;  // the records found
  // One 32-bit start per record, in file order.
  LargeBlock startsBlock;
  // Each record's first kRecordHeadSize bytes (zero past the file's end),
  // when the walk was asked to keep them.
  LargeBlock headsBlock;
  // For each stretch of 2^bucketShift bytes of the area, the first record
  // that starts in it or after it: a search for an offset then only looks
  // at the few starts of its stretch.
  LargeBlock bucketsBlock;
  unsigned bucketShift = 0;

  const uint32_t* starts() const {
    return reinterpret_cast<const uint32_t*>(startsBlock.bytes());
  }
  const uint32_t* buckets() const {
    return reinterpret_cast<const uint32_t*>(bucketsBlock.bytes());
  }
  bool hasHeads() const { return headsBlock.bytes() != nullptr; }
  const unsigned char* head(size_t index) const {
    return headsBlock.bytes() + index * kRecordHeadSize;
  }
};

// Finds the sample area as the layout places it: after the v150 ID table,
// or where the first beta ID entry points (read only when there are records
// or Foley entries to find).
bool locateSampleArea(const OpenFile& file, const ZKRheader& header,
                      const ArchiveLayout& layout, SampleArea* area,
                      Failure* err);

// Walks the header's `sampleCount` records from the located start. With
// `refuseFormat100`, a record of format code 100 is a fault. With
// `keepHeads`, each record's head is kept for recordFromArea.
bool walkSampleArea(const OpenFile& file, const ZKRheader& header,
                    bool refuseFormat100, bool keepHeads, SampleArea* area,
                    Failure* err);

// Index of the record that starts at `offset`, or -1.
long long recordStartingAt(const SampleArea& area, uint32_t offset);

inline uint64_t recordLength(const SampleArea& area, size_t index) {
  uint64_t next = index + 1 < area.count ? area.starts()[index + 1] : area.end;
  return next - area.starts()[index];
}

// Record `index` of the walked area, from the heads the walk kept, or else
// read from the file.
bool recordFromArea(const OpenFile& file, const SampleArea& area,
                    size_t index, RecordInfo* record, Failure* err);

// Where the Foley table starts: the header's word in v150, right after the
// sample area in a beta archive.
uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         const SampleArea& area);

// Reads a file front to back through one large buffer, and reads again
// only where a request leaves it.
class FileWindow {
 public:
  explicit FileWindow(const OpenFile& file) : file_(file) {}

  // The `count` bytes at `offset`, which the caller has held against the
  // file's length; at most kWindowSize. Moving the window reads `ahead`
  // bytes, or as many as the file still holds. Null, with *err, when the
  // read fails.
  const unsigned char* bytesAt(uint64_t offset, size_t count, size_t ahead,
                               Failure* err) {
    if (offset >= start_ && offset - start_ + count <= filled_)
      return block_.bytes() + (offset - start_);
    return move(offset, count, ahead, err);
  }

  static constexpr size_t kWindowSize = size_t{2} << 20;

 private:
  const unsigned char* move(uint64_t offset, size_t count, size_t ahead,
                            Failure* err);

  const OpenFile& file_;
  LargeBlock block_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// Sound-ID entries a batch at a time, each with the index of the record
// that starts where it points (or -1), whose start and kept head are
// already on their way from memory: the entries name records in any order,
// and waiting for each in turn would be most of a check's time.
const size_t kIdBatchSize = 64;
struct IdBatch {
  size_t count = 0;
  ZKRidEntry entries[kIdBatchSize];
  long long records[kIdBatchSize];
};

class IdBatchReader {
 public:
  IdBatchReader(const OpenFile& file, const ZKRheader& header,
                const ArchiveLayout& layout, const SampleArea& area)
      : window_(file), header_(header), layout_(layout), area_(area) {}

  // Reads the entries from index `first`, at most up to `end` (exclusive).
  bool read(uint64_t first, uint64_t end, IdBatch* batch, Failure* err);

 private:
  FileWindow window_;
  const ZKRheader& header_;
  const ArchiveLayout& layout_;
  const SampleArea& area_;
};

#endif  // ZKRUPDATE_INFO_ARCHIVE_READER_H_
