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
#include <cstring>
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

// What a walk keeps of each record beside its start.
enum class KeptWords {
  kNone,
  kListed,  // the words a listing shows, as ListedRecords
  kHead,    // a digest of the head, which a check compares
  // What a walk asked for kListed keeps instead, as it finds the archive:
  kListedStarts,  // the start alone, while no record has an extension
  kListedWide,    // WideListedRecords, where it has too many kinds
};

// A walked record as a long listing keeps it: its start and data size, 8
// bytes, eight to a line of memory, so that the table of a million records
// mostly stays in the processor's cache where 16-byte entries would not.
// Its format code and flag word are one of the few pairs an archive holds,
// its kind, kept apart: a table of the kinds met, and a byte a record that
// names its kind once there are two. While no record has an extension, a
// record's data size is what its length leaves past its header and flag
// word, and its start alone is kept, 4 bytes.
struct ListedRecord {
  uint32_t start;
  uint32_t dataSize;
};
struct RecordKind {
  uint32_t formatCode;
  uint32_t extensionFlag;
};
const size_t kMaxRecordKinds = 256;
// A walked record of an archive with more kinds than that: 16 bytes.
struct WideListedRecord {
  uint32_t start;
  uint32_t formatCode;
  uint32_t dataSize;
  uint32_t extensionFlag;
};

// A walked record as a check keeps it: its start beside a digest of its
// head, so that a sound ID that names it finds both in one wait for memory,
// and the table of a million records, 12 MB, stays in the processor's
// cache where the heads themselves would not. A sound ID whose copy of the
// head has another digest is then compared word by word with the head read
// from the file.
struct KeptRecord {
  uint32_t start;
  uint32_t digest[2];  // headDigest, in two words to keep the record 12 bytes
};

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

// The sample area and, once walked, where each of its records starts.
struct SampleArea {
  bool located = false;  // a beta archive with no records or Foley has none
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t format100Count = 0;
  uint32_t count = 0;  // the records found
  // One entry per record, in file order: its 32-bit start alone, a
  // ListedRecord, a WideListedRecord or a KeptRecord.
  KeptWords kept = KeptWords::kNone;
  size_t stride = sizeof(uint32_t);
  LargeBlock recordsBlock;
  // With ListedRecords: the kinds met, and from the second on, each
  // record's kind by number.
  RecordKind kinds[kMaxRecordKinds];
  size_t kindCount = 0;
  LargeBlock kindsBlock;
  LargeBlock bucketsBlock;
  OffsetIndex index;

  uint32_t startOf(size_t index) const {
    uint32_t start;
    memcpy(&start, recordsBlock.bytes() + index * stride, sizeof start);
    return start;
  }
  // Kept with KeptWords::kHead only.
  uint64_t headDigestOf(size_t index) const {
    const KeptRecord& record =
        reinterpret_cast<const KeptRecord*>(recordsBlock.bytes())[index];
    return uint64_t{record.digest[1]} << 32 | record.digest[0];
  }
  uint64_t recordLength(size_t index) const {
    uint64_t next = index + 1 < count ? startOf(index + 1) : end;
    return next - startOf(index);
  }
};

// Finds the sample area as the layout places it, reading the word that
// holds its start only where there are records or Foley entries to find.
Status locateSampleArea(const File& file, const ZKRheader& header,
                        const ArchiveLayout& layout, SampleArea* area);

// Walks the header's `sampleCount` records from the located start. With
// `refuseFormat100`, a record of format code 100 is a fault. `kept` says
// what is kept of each record beside its start.
Status walkSampleArea(const File& file, const ZKRheader& header,
                      bool refuseFormat100, KeptWords kept, SampleArea* area);

// Record `index` of the walked area, from the words a listing's walk kept,
// or else read from the file. From a walk that kept the listed words, the
// shape's head holds those words and zeros.
Status recordFromArea(const File& file, const SampleArea& area, size_t index,
                      RecordShape* record);
// What a record of `kind` holds before its extension and data.
inline uint32_t fixedLengthOf(const RecordKind& kind) {
  return kSampleHeaderSize +
         (kind.formatCode != kFormatCodeWithoutFlag ? kWordSize : 0) +
         (kind.extensionFlag != 0 ? kWordSize : 0);
}
// The same, for a walk that kept the listed words: nothing to read, nothing
// to fail.
inline RecordShape keptRecord(const SampleArea& area, size_t index) {
  RecordHead head = {};
  const uint64_t length = area.recordLength(index);
  if (area.kept == KeptWords::kListedStarts ||
      area.kept == KeptWords::kListed) {
    const RecordKind& kind =
        area.kinds[area.kindCount > 1 ? area.kindsBlock.bytes()[index] : 0];
    head.header.formatCode = kind.formatCode;
    head.extensionFlag = kind.extensionFlag;
    head.header.dataSize =
        area.kept == KeptWords::kListed
            ? reinterpret_cast<const ListedRecord*>(
                  area.recordsBlock.bytes())[index].dataSize
            : static_cast<uint32_t>(length - fixedLengthOf(kind));
  } else {
    const WideListedRecord& listed = reinterpret_cast<const WideListedRecord*>(
        area.recordsBlock.bytes())[index];
    head.header.formatCode = listed.formatCode;
    head.header.dataSize = listed.dataSize;
    head.extensionFlag = listed.extensionFlag;
  }
  return shapeOfWalkedRecord(head, length);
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
                const ArchiveLayout& layout, const SampleArea& area)
      : window_(file), header_(header), layout_(layout), area_(area) {}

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
  const SampleArea& area_;
};

#endif  // ZKRUPDATE_INFO_ARCHIVE_READER_H_
