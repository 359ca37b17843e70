// Reading an archive to look at it rather than convert it. Every read is held
// against the file's length first, so a count, size or offset that the file
// cannot back fails with the byte offset where it went wrong, and nothing is
// allocated on a count's word alone. Files are only ever opened for reading,
// and read from front to back in large reads: the walk over the sample
// records keeps each record's head in memory, so that the sound IDs, which
// name records in any order, are checked and listed without a read each.
//
// What the bytes get wrong is a Status of kind kInvalid whose message leaves
// out the file's name, which problemText puts in where the run reports;
// what the system gets wrong is a Status whose message is the platform's
// whole sentence.
#ifndef ZKRUPDATE_INFO_ARCHIVE_READER_H_
#define ZKRUPDATE_INFO_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_text.h"
#include "archive/offset_index.h"
#include "archive/sample_area.h"
#include "archive/zkr_records.h"
#include "base/status.h"
#include "platform/file.h"
#include "platform/large_block.h"

// What the bytes at `offset` get wrong.
inline Status faultAt(uint64_t offset, std::string what) {
  return failureAt(Status::kInvalid, offset, std::move(what));
}
// The same, of the archive as a whole.
inline Status fault(std::string what) {
  return failure(Status::kInvalid, std::move(what));
}

// The sentence that reports `status` about the archive at `path`:
// "PATH: offset N: what" for what the bytes get wrong.
std::string problemText(const std::string& path, const Status& status);

// "1 entry", "2 entries".
std::string counted(uint64_t count, const char* one, const char* many);

Status openArchive(const std::string& path, File* file);

Status readArchiveHeader(const File& file, ZKRheader* header);

// Fail unless every entry of the table lies inside the file.
Status idTableFits(const File& file, const ZKRheader& header,
                   const ArchiveLayout& layout);
Status foleyTableFits(const File& file, const ZKRheader& header,
                      const ArchiveLayout& layout, uint64_t start);

// A digest of a record head: two heads that differ have the same one by
// chance alone, about once in 2^64. Each step is one to one in the digest
// so far, so one word that differs always tells; the shift brings the high
// bits, which a product only carries upwards, down into the next step.
inline uint64_t headDigest(const RecordHead& head) {
  // The words are paired by value, not copied out of the struct: a copy
  // read back at once as wider words than were written makes the
  // processor wait for the writes.
  const ZKRsampleHeader& h = head.header;
  const uint64_t words[5] = {uint64_t{h.formatCode} << 32 | h.word0,
                             uint64_t{h.word3} << 32 | h.sizeWord,
                             uint64_t{h.word5} << 32 | h.dataSize,
                             uint64_t{h.word7} << 32 | h.word6,
                             head.extensionFlag};
  uint64_t digest = 0x243F6A8885A308D3u;
  for (uint64_t word : words) {
    digest = (digest ^ word) * 0x9E3779B97F4A7C15u;
    digest ^= digest >> 32;
  }
  return digest;
}

// What a long listing keeps of each record: the words its row shows.
// The record's length is where the next one starts; what that leaves past
// its fixed words and data is extension. 16 bytes.
struct ListedRecord {
  uint32_t start;
  uint32_t formatCode;
  uint32_t dataSize;
  uint32_t extensionFlag;
};
inline void keep(uint32_t start, const RecordHead& head, ListedRecord* kept) {
  *kept = {start, head.header.formatCode, head.header.dataSize,
           head.extensionFlag};
}

// What a check keeps of each record: its start beside a digest of its
// head, so that a sound ID that names it finds both in one wait for memory,
// and the table of a million records, 12 MB, stays in the processor's
// cache where the heads themselves would not. A sound ID whose copy of the
// head has another digest is then compared word by word with the head read
// from the file.
struct CheckedRecord {
  uint32_t start;
  uint32_t digest[2];  // headDigest, in two words to keep the record 12 bytes
};
inline void keep(uint32_t start, const RecordHead& head,
                 CheckedRecord* kept) {
  const uint64_t digest = headDigest(head);
  *kept = {start,
           {static_cast<uint32_t>(digest), static_cast<uint32_t>(digest >> 32)}};
}
inline uint64_t digestOf(const CheckedRecord& record) {
  return uint64_t{record.digest[1]} << 32 | record.digest[0];
}

// The sample area and, once walked, what was kept of each of its records,
// a ListedRecord or a CheckedRecord, in file order.
template <typename Kept>
struct SampleArea {
  bool located = false;  // a beta archive with no records or Foley has none
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t format100Count = 0;
  uint32_t count = 0;  // the records walked
  LargeBlock recordsBlock;
  Kept* records = nullptr;  // in recordsBlock
  LargeBlock bucketsBlock;
  OffsetIndex index;

  uint32_t startOf(size_t i) const { return records[i].start; }
  uint64_t recordLength(size_t i) const {
    uint64_t next = i + 1 < count ? records[i + 1].start : end;
    return next - records[i].start;
  }
};

// Finds the sample area as the layout places it, reading the word that
// holds its start only where there are records or Foley entries to find.
template <typename Kept>
Status locateSampleArea(const File& file, const ZKRheader& header,
                        const ArchiveLayout& layout, SampleArea<Kept>* area);

// Walks the header's `sampleCount` records from the located start. With
// `refuseFormat100`, a record of format code 100 is a fault.
template <typename Kept>
Status walkSampleArea(const File& file, const ZKRheader& header,
                      bool refuseFormat100, SampleArea<Kept>* area);

// Record `index` of a walked area, which starts at `start`, read from the
// file.
Status readRecord(const File& file, uint32_t index, uint64_t start,
                  RecordShape* record);
// The same from what a listing's walk kept: nothing to read, nothing to
// fail. The shape's head holds the kept words and zeros.
inline RecordShape keptRecord(const SampleArea<ListedRecord>& area,
                              size_t index) {
  const ListedRecord& kept = area.records[index];
  RecordHead head = {};
  head.header.formatCode = kept.formatCode;
  head.header.dataSize = kept.dataSize;
  head.extensionFlag = kept.extensionFlag;
  return shapeOfWalkedRecord(head, area.recordLength(index));
}

// Reads a file front to back through one large buffer, and reads again
// only where a request leaves it.
class FileWindow {
 public:
  explicit FileWindow(const File& file) : file_(file) {}

  // The `count` bytes at `offset`, which the caller has held against the
  // file's length; at most kWindowSize. Moving the window reads `ahead`
  // bytes, or as many as the file still holds. Null, with *status, when
  // the read fails.
  const unsigned char* bytesAt(uint64_t offset, size_t count, size_t ahead,
                               Status* status) {
    if (offset >= start_ && offset - start_ + count <= filled_)
      return block_.bytes() + (offset - start_);
    return move(offset, count, ahead, status);
  }
  // The `count` bytes at `offset` if the window holds them, else null.
  const unsigned char* heldAt(uint64_t offset, size_t count) const {
    if (offset >= start_ && offset - start_ + count <= filled_)
      return block_.bytes() + (offset - start_);
    return nullptr;
  }

  static constexpr size_t kWindowSize = size_t{2} << 20;

 private:
  const unsigned char* move(uint64_t offset, size_t count, size_t ahead,
                            Status* status);

  const File& file_;
  LargeBlock block_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// Sound-ID entries a batch at a time, each with the index of the record
// that starts where it points (or OffsetIndex::kNone), whose kept head is
// already on its way from memory.
struct IdBatch {
  size_t count = 0;
  ZKRidEntry entries[kIdBatchSize];
  uint32_t records[kIdBatchSize];
};

// The same with each entry's head alone, which is all a listing shows.
struct IdHeadBatch {
  size_t count = 0;
  ZKRidHeader ids[kIdBatchSize];
  uint32_t records[kIdBatchSize];
};

class IdBatchReader {
 public:
  IdBatchReader(const File& file, const ZKRheader& header,
                const ArchiveLayout& layout, const OffsetIndex& records)
      : window_(file), header_(header), layout_(layout), records_(records) {}

  // Reads the entries from index `first`, at most up to `end` (exclusive).
  Status read(uint64_t first, uint64_t end, IdBatch* batch);
  Status read(uint64_t first, uint64_t end, IdHeadBatch* batch);

 private:
  // The bytes of up to kIdBatchSize entries from `first`; *count says how
  // many.
  const unsigned char* entries(uint64_t first, uint64_t end, size_t* count,
                               Status* status);

  FileWindow window_;
  const ZKRheader& header_;
  const ArchiveLayout& layout_;
  const OffsetIndex& records_;
};

#endif  // ZKRUPDATE_INFO_ARCHIVE_READER_H_
