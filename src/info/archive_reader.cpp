#include "info/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/file_ops.h"

namespace {

// Only used where the file cannot be mapped; a seek drops the buffer, so a
// small one keeps each scattered read small.
const size_t kStreamBufferSize = 4096;

// The message is built only on failure: this runs for every record piece.
bool needPiece(const OpenFile& file, uint64_t offset, uint64_t count,
               uint64_t index, const char* piece, Failure* err) {
  if (offset <= file.length() && count <= file.length() - offset) return true;
  return needBytes(file, offset, count,
                   "sample record " + std::to_string(index) + "'s " + piece,
                   err);
}

Failure readFailure(const OpenFile& file, uint64_t offset) {
  int error = errno;
  if (feof(file.stream()))
    return faultAt(file, offset,
                   "the file ended early; was it changed while it was read?");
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
  // A file that changed length since it was measured is read through its
  // stream, whose reads say so.
  if (!file->map().ok() || file->mapping().length != file->length()) {
    file->unmap();
    file->setBuffer(kStreamBufferSize);
  }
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
  if (file.mapped()) {
    if (file.copyMapped(offset, to, count)) return true;
    *err = failureOf(file.path(), mapChangedText(file.path()));
    return false;
  }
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

std::string versionLabel(uint32_t version) {
  char text[16];
  snprintf(text, sizeof text, "v%" PRIX32, version);
  return text;
}

std::string hexWord(uint32_t word) {
  char text[16];
  snprintf(text, sizeof text, "0x%08" PRIX32, word);
  return text;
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

bool readRecord(const OpenFile& file, uint64_t offset, uint64_t index,
                RecordInfo* record, Failure* err) {
  *record = RecordInfo();
  record->offset = offset;
  if (!needPiece(file, offset, kSampleHeaderSize, index, "header", err))
    return false;
  // The header and the two words that may follow it, in one read where the
  // file holds them all.
  unsigned char bytes[kSampleHeaderSize + 2 * kWordSize];
  uint64_t fixed = std::min<uint64_t>(sizeof bytes, file.length() - offset);
  if (!readBytesAt(file, offset, bytes, static_cast<size_t>(fixed), err))
    return false;
  record->header = decodeZKRsampleHeader(bytes);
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
  *area = SampleArea();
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

bool walkSampleArea(const OpenFile& file, const ZKRheader& header,
                    bool refuseFormat100, SampleArea* area, Failure* err) {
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
  uint64_t at = area->start;
  for (uint32_t i = 0; i < header.sampleCount; ++i) {
    if (at > UINT32_MAX) {
      *err = faultAt(file, at,
                     "sample record " + std::to_string(i) +
                         " lies past the 4 GiB that a 32-bit offset can name");
      return false;
    }
    RecordInfo record;
    if (!readRecord(file, at, i, &record, err)) return false;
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
    // The list grows with the records actually found.
    area->starts.push_back(static_cast<uint32_t>(at));
    at += record.length;
  }
  area->end = at;
  for (size_t i = 0; i < area->starts.size(); i += kStartsPerBlock)
    area->blockFirsts.push_back(area->starts[i]);
  return true;
}

namespace {

// The first index of the block of `starts` where `offset` would be, or
// SIZE_MAX when it lies before the first record.
size_t blockFor(const SampleArea& area, uint32_t offset) {
  auto block = std::upper_bound(area.blockFirsts.begin(),
                                area.blockFirsts.end(), offset);
  if (block == area.blockFirsts.begin()) return SIZE_MAX;
  return static_cast<size_t>(block - area.blockFirsts.begin() - 1) *
         kStartsPerBlock;
}

long long recordInBlock(const SampleArea& area, size_t from, uint32_t offset) {
  if (from == SIZE_MAX) return -1;
  auto begin = area.starts.begin() + static_cast<std::ptrdiff_t>(from);
  auto end = area.starts.size() - from > kStartsPerBlock
                 ? begin + kStartsPerBlock
                 : area.starts.end();
  auto found = std::lower_bound(begin, end, offset);
  if (found == end || *found != offset) return -1;
  return found - area.starts.begin();
}

}  // namespace

long long recordStartingAt(const SampleArea& area, uint32_t offset) {
  return recordInBlock(area, blockFor(area, offset), offset);
}

uint64_t recordLength(const SampleArea& area, size_t index) {
  uint64_t next =
      index + 1 < area.starts.size() ? area.starts[index + 1] : area.end;
  return next - area.starts[index];
}

uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         const SampleArea& area) {
  if (layout.version == kVersion150) return header.foleyTableOffset;
  return area.end;
}

bool readIdBatch(const OpenFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, const SampleArea& area,
                 uint64_t first, uint64_t end, IdBatch* batch,
                 Failure* err) {
  uint64_t start = idTableStart(header, layout);
  batch->count =
      static_cast<size_t>(std::min<uint64_t>(kIdBatchSize, end - first));
  // Each step asks for what the next one reads, for the whole batch, so
  // that the waits for memory overlap: the block of starts to search, then
  // the record's head.
  size_t blocks[kIdBatchSize];
  // From a mapping the whole batch comes in one copy; a stream reads each
  // entry, so that a failed read names that entry's offset.
  unsigned char bytes[kIdBatchSize * kIdEntrySize150];
  const size_t size = layout.idEntrySize;
  const bool whole = file.mapped();
  if (whole && !readBytesAt(file, start + first * size, bytes,
                            batch->count * size, err))
    return false;
  for (size_t i = 0; i < batch->count; ++i) {
    ZKRidEntry& entry = batch->entries[i];
    const unsigned char* at = bytes + i * size;
    if (!whole) {
      at = bytes;
      if (!readBytesAt(file, start + (first + i) * size, bytes, size, err))
        return false;
    }
    entry = decodeIdEntry(at, layout);
    blocks[i] = blockFor(area, entry.id.sampleOffset);
    if (blocks[i] != SIZE_MAX) prefetch(&area.starts[blocks[i]]);
  }
  for (size_t i = 0; i < batch->count; ++i) {
    uint32_t offset = batch->entries[i].id.sampleOffset;
    batch->records[i] = recordInBlock(area, blocks[i], offset);
    if (batch->records[i] >= 0 && file.mapped())
      prefetch(file.mapping().bytes + offset);
  }
  return true;
}
