#include "info/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/legacy_streams.h"

namespace {

// For the few small reads at scattered places; the large ones go past it.
const size_t kStreamBufferSize = 4096;

bool pieceMissing(const OpenFile& file, uint64_t offset, uint64_t count,
                  uint64_t index, const char* piece, Failure* err) {
  return needBytes(file, offset, count,
                   "sample record " + std::to_string(index) + "'s " + piece,
                   err);
}

// The message is built only on failure: this runs for every record piece.
inline bool needPiece(const OpenFile& file, uint64_t offset, uint64_t count,
                      uint64_t index, const char* piece, Failure* err) {
  if (offset <= file.length() && count <= file.length() - offset) return true;
  return pieceMissing(file, offset, count, index, piece, err);
}

// Every read is held against the length the file had when it was opened,
// so one that comes up short met a file cut short since.
Failure readFailure(const OpenFile& file, uint64_t offset) {
  int error = errno;
  if (feof(file.stream()))
    return failureOf(file.path(), mapChangedText(file.path()));
  return {file.path(), true, offset,
          "cannot read " + file.path() + " at offset " +
              std::to_string(offset) + ": " + systemErrorText(error)};
}

}  // namespace

bool openArchive(const std::string& path, OpenFile* file,
                     Failure* err) {
  FileStatus status = file->openForReading(path);
  if (!status.ok()) {
    *err = failureOf(path, status.message);
    return false;
  }
  file->setBuffer(kStreamBufferSize);
  return true;
}

Failure faultAt(const OpenFile& file, uint64_t offset,
                const std::string& what) {
  return {file.path(), true, offset,
          file.path() + ": offset " + std::to_string(offset) + ": " + what};
}

Failure failureOf(const std::string& path, const std::string& text) {
  return {path, false, 0, text};
}

bool needBytes(const OpenFile& file, uint64_t offset, uint64_t count,
               const std::string& what, Failure* err) {
  if (offset <= file.length() && count <= file.length() - offset) return true;
  uint64_t remaining = offset < file.length() ? file.length() - offset : 0;
  *err = faultAt(file, offset,
                 "the file ends inside " + what + ", which needs " +
                     std::to_string(count) + " bytes; only " +
                     std::to_string(remaining) + " remain");
  return false;
}

bool readBytesAt(const OpenFile& file, uint64_t offset, void* to,
                 size_t count, Failure* err) {
  if (seekTo(file.stream(), file.path(), offset).ok() &&
      fread(to, count, 1, file.stream()) == 1)
    return true;
  *err = readFailure(file, offset);
  return false;
}

bool readWordAt(const OpenFile& file, uint64_t offset, uint32_t* word,
                Failure* err) {
  unsigned char bytes[4];
  if (!readBytesAt(file, offset, bytes, sizeof bytes, err)) return false;
  *word = decodeWord(bytes);
  return true;
}

std::string counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

namespace {

// Asks for the bytes at `at` ahead of their use; only a hint.
void prefetch(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

}  // namespace

bool readArchiveHeader(const OpenFile& file, ZKRheader* header,
                       Failure* err) {
  if (!needBytes(file, 0, kHeaderSize, "the 24-byte main header", err))
    return false;
  unsigned char bytes[kHeaderSize];
  if (!readBytesAt(file, 0, bytes, sizeof bytes, err)) return false;
  *header = decodeZKRheader(bytes);
  return true;
}

namespace {

// The record at `offset` from `bytes`, its first kRecordBytes bytes (zero
// past the file's end); every piece must lie inside the file.
inline bool decodeRecord(const OpenFile& file, uint64_t offset,
                         uint64_t index, const unsigned char* bytes,
                         RecordInfo* record, Failure* err) {
  record->offset = offset;
  record->header = decodeZKRsampleHeader(bytes);
  record->extensionFlag = 0;
  record->extensionLength = 0;
  uint64_t at = offset + kSampleHeaderSize;
  record->hasFlag = record->header.formatCode != kFormatCodeWithoutFlag;
  if (record->hasFlag) {
    if (!needPiece(file, at, kWordSize, index, "extension flag", err))
      return false;
    record->extensionFlag = decodeWord(bytes + kSampleHeaderSize);
    at += kWordSize;
  }
  record->hasExtension = record->extensionFlag != 0;
  if (record->hasExtension) {
    if (!needPiece(file, at, kWordSize, index, "extension length", err))
      return false;
    record->extensionLength = decodeWord(bytes + kSampleHeaderSize + kWordSize);
    at += kWordSize;
    if (!needPiece(file, at, record->extensionLength, index, "extension", err))
      return false;
    at += record->extensionLength;
  }
  if (!needPiece(file, at, record->header.dataSize, index, "data", err))
    return false;
  record->length = at + record->header.dataSize - offset;
  return true;
}

// A record's header and the two words that may follow it.
const size_t kRecordBytes = kSampleHeaderSize + 2 * kWordSize;

}  // namespace

bool readRecord(const OpenFile& file, uint64_t offset, uint64_t index,
                RecordInfo* record, Failure* err) {
  *record = RecordInfo();
  record->offset = offset;
  if (!needPiece(file, offset, kSampleHeaderSize, index, "header", err))
    return false;
  // The header and the two words that may follow it, in one read where the
  // file holds them all.
  unsigned char bytes[kRecordBytes] = {};
  uint64_t fixed = std::min<uint64_t>(sizeof bytes, file.length() - offset);
  if (!readBytesAt(file, offset, bytes, static_cast<size_t>(fixed), err))
    return false;
  return decodeRecord(file, offset, index, bytes, record, err);
}

bool recordFromArea(const OpenFile& file, const SampleArea& area,
                    size_t index, RecordInfo* record, Failure* err) {
  uint32_t offset = area.starts()[index];
  if (!area.hasHeads()) return readRecord(file, offset, index, record, err);
  // The walk found every piece inside the file, so the length tells what
  // the extension holds.
  const unsigned char* head = area.head(index);
  record->offset = offset;
  record->header = decodeZKRsampleHeader(head);
  record->hasFlag = record->header.formatCode != kFormatCodeWithoutFlag;
  record->extensionFlag =
      record->hasFlag ? decodeWord(head + kSampleHeaderSize) : 0;
  record->hasExtension = record->extensionFlag != 0;
  record->length = recordLength(area, index);
  record->extensionLength =
      record->hasExtension
          ? static_cast<uint32_t>(record->length - kRecordBytes -
                                  record->header.dataSize)
          : 0;
  return true;
}

namespace {

Failure outOfMemory(const OpenFile& file) {
  return failureOf(file.path(), "not enough memory to read " + file.path());
}

}  // namespace

const unsigned char* FileWindow::move(uint64_t offset, size_t count,
                                      size_t ahead, Failure* err) {
  if (!block_.bytes() && !block_.allocate(kWindowSize)) {
    *err = outOfMemory(file_);
    return nullptr;
  }
  size_t want = std::max(count, std::min(ahead, kWindowSize));
  want = static_cast<size_t>(std::min<uint64_t>(want, file_.length() - offset));
  filled_ = 0;
  if (!readBytesAt(file_, offset, block_.bytes(), want, err)) return nullptr;
  start_ = offset;
  filled_ = want;
  return block_.bytes();
}

bool idTableFits(const OpenFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, Failure* err) {
  if (header.idCount == 0) return true;
  return needBytes(file, idTableStart(header, layout),
                   uint64_t{header.idCount} * layout.idEntrySize,
                   "the sound-ID table of " + std::to_string(header.idCount) +
                       " " + std::to_string(layout.idEntrySize) +
                       "-byte entries",
                   err);
}

bool foleyTableFits(const OpenFile& file, const ZKRheader& header,
                    const ArchiveLayout& layout, uint64_t start,
                    Failure* err) {
  if (header.foleyCount == 0) return true;
  return needBytes(
      file, start, uint64_t{header.foleyCount} * layout.foleyEntrySize,
      "the Foley table of " + std::to_string(header.foleyCount) + " " +
          std::to_string(layout.foleyEntrySize) + "-byte entries",
      err);
}

bool locateSampleArea(const OpenFile& file, const ZKRheader& header,
                      const ArchiveLayout& layout, SampleArea* area,
                      Failure* err) {
  area->located = false;
  area->start = area->end = 0;
  area->format100Count = 0;
  area->count = 0;
  area->startsBlock.release();
  area->headsBlock.release();
  area->bucketsBlock.release();
  area->bucketShift = 0;
  if (layout.version == kVersion150) {
    area->start = v150SampleAreaStart(header.idCount);
  } else if (header.sampleCount != 0 || header.foleyCount != 0) {
    uint64_t wordAt = uint64_t{header.idTableOffset} + 4;
    uint32_t start = 0;
    if (!needBytes(file, wordAt, kWordSize,
                   "the word that locates the sample area (the first "
                   "sound-ID entry's sampleOffset)",
                   err) ||
        !readWordAt(file, wordAt, &start, err))
      return false;
    area->start = start;
  } else {
    return true;  // nothing to locate, and nothing read
  }
  area->located = true;
  area->end = area->start;
  return true;
}

namespace {

// Past a record this long the next head is read on its own; shorter ones
// are read a window at a time.
const size_t kSmallRead = 4096;

// Fills the buckets, some two records to a bucket on average.
bool indexStarts(const OpenFile& file, SampleArea* area, Failure* err) {
  uint64_t span = area->end - area->start;
  uint64_t wanted = std::max<uint64_t>(area->count / 2, 1);
  unsigned shift = 0;
  while (((span - 1) >> shift) + 1 > wanted) ++shift;
  size_t buckets = static_cast<size_t>(((span - 1) >> shift) + 2);
  if (!area->bucketsBlock.allocate(buckets * sizeof(uint32_t))) {
    *err = outOfMemory(file);
    return false;
  }
  area->bucketShift = shift;
  uint32_t* first = reinterpret_cast<uint32_t*>(area->bucketsBlock.bytes());
  const uint32_t* starts = area->starts();
  size_t b = 0;
  for (uint32_t i = 0; i < area->count; ++i) {
    size_t in = static_cast<size_t>((starts[i] - area->start) >> shift);
    while (b <= in) first[b++] = i;
  }
  while (b < buckets) first[b++] = area->count;
  return true;
}

}  // namespace

bool walkSampleArea(const OpenFile& file, const ZKRheader& header,
                    bool refuseFormat100, bool keepHeads, SampleArea* area,
                    Failure* err) {
  if (header.sampleCount == 0) return true;
  // Every record is at least a header long: a count the rest of the file
  // cannot hold fails before anything is read.
  uint64_t room = area->start < file.length() ? file.length() - area->start : 0;
  if (header.sampleCount > room / kSampleHeaderSize) {
    *err = faultAt(file, 4,
                   "sampleCount claims " + std::to_string(header.sampleCount) +
                       " sample records, but the " + std::to_string(room) +
                       " bytes from offset " + std::to_string(area->start) +
                       " to the end hold at most " +
                       std::to_string(room / kSampleHeaderSize));
    return false;
  }
  // The tables are sized by a count the file can hold, and take memory
  // only as the records found fill them.
  if (!area->startsBlock.allocate(size_t{header.sampleCount} *
                                  sizeof(uint32_t)) ||
      (keepHeads && !area->headsBlock.allocate(size_t{header.sampleCount} *
                                               kRecordHeadSize))) {
    *err = outOfMemory(file);
    return false;
  }
  uint32_t* starts = reinterpret_cast<uint32_t*>(area->startsBlock.bytes());
  unsigned char* heads = area->headsBlock.bytes();
  FileWindow window(file);
  size_t ahead = FileWindow::kWindowSize;
  uint64_t at = area->start;
  RecordInfo record;
  for (uint32_t i = 0; i < header.sampleCount; ++i) {
    if (at > UINT32_MAX) {
      *err = faultAt(file, at,
                     "sample record " + std::to_string(i) +
                         " lies past the 4 GiB that a 32-bit offset can name");
      return false;
    }
    if (!needPiece(file, at, kSampleHeaderSize, i, "header", err))
      return false;
    size_t fixed = static_cast<size_t>(
        std::min<uint64_t>(kRecordBytes, file.length() - at));
    const unsigned char* bytes = window.bytesAt(at, fixed, ahead, err);
    if (!bytes) return false;
    unsigned char whole[kRecordBytes] = {};
    if (fixed < kRecordBytes) {
      memcpy(whole, bytes, fixed);
      bytes = whole;
    }
    if (!decodeRecord(file, at, i, bytes, &record, err)) return false;
    if (record.header.formatCode == kFormatCodeWithoutFlag) {
      if (refuseFormat100) {
        *err = faultAt(file, at + 4,
                       "sample record " + std::to_string(i) +
                           " has format code 100, which a v150 archive "
                           "never holds");
        return false;
      }
      ++area->format100Count;
    }
    starts[i] = static_cast<uint32_t>(at);
    if (heads)
      memcpy(heads + size_t{i} * kRecordHeadSize, bytes, kRecordHeadSize);
    area->count = i + 1;
    at += record.length;
    ahead = record.length < kSmallRead ? FileWindow::kWindowSize : kSmallRead;
  }
  area->end = at;
  return indexStarts(file, area, err);
}

long long recordStartingAt(const SampleArea& area, uint32_t offset) {
  if (area.count == 0 || offset < area.start || offset >= area.end) return -1;
  size_t bucket =
      static_cast<size_t>((offset - area.start) >> area.bucketShift);
  const uint32_t* starts = area.starts();
  uint32_t low = area.buckets()[bucket];
  uint32_t high = area.buckets()[bucket + 1];
  if (high - low > 16) {
    low = static_cast<uint32_t>(
        std::lower_bound(starts + low, starts + high, offset) - starts);
  } else {
    while (low < high && starts[low] < offset) ++low;
  }
  if (low < high && starts[low] == offset) return low;
  return -1;
}

uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         const SampleArea& area) {
  if (layout.version == kVersion150) return header.foleyTableOffset;
  return area.end;
}

bool IdBatchReader::read(uint64_t first, uint64_t end, IdBatch* batch,
                         Failure* err) {
  const size_t size = layout_.idEntrySize;
  batch->count =
      static_cast<size_t>(std::min<uint64_t>(kIdBatchSize, end - first));
  const unsigned char* bytes =
      window_.bytesAt(idTableStart(header_, layout_) + first * size,
                      batch->count * size, FileWindow::kWindowSize, err);
  if (!bytes) return false;
  // Each step asks for what the next one reads, for the whole batch, so
  // that the waits for memory overlap: the bucket, then the starts it
  // names, then the record's kept head.
  const SampleArea& area = area_;
  const uint32_t* buckets = area.buckets();
  const uint32_t* starts = area.starts();
  size_t inBucket[kIdBatchSize];
  for (size_t i = 0; i < batch->count; ++i) {
    ZKRidEntry& entry = batch->entries[i];
    entry = decodeIdEntry(bytes + i * size, layout_);
    uint32_t offset = entry.id.sampleOffset;
    if (area.count != 0 && offset >= area.start && offset < area.end) {
      inBucket[i] =
          static_cast<size_t>((offset - area.start) >> area.bucketShift);
      prefetch(buckets + inBucket[i]);
    } else {
      inBucket[i] = SIZE_MAX;
    }
  }
  for (size_t i = 0; i < batch->count; ++i)
    if (inBucket[i] != SIZE_MAX) prefetch(starts + buckets[inBucket[i]]);
  for (size_t i = 0; i < batch->count; ++i) {
    long long record =
        inBucket[i] == SIZE_MAX
            ? -1
            : recordStartingAt(area, batch->entries[i].id.sampleOffset);
    batch->records[i] = record;
    if (record >= 0 && area.hasHeads()) {
      const unsigned char* head = area.head(static_cast<size_t>(record));
      prefetch(head);
      prefetch(head + kRecordHeadSize - 1);
    }
  }
  return true;
}
