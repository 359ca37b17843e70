#include "info/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>

#include "platform/file_ops.h"

namespace {

// The walk reads a record's fixed words and seeks past its bytes: a buffer
// of this size keeps short records from costing a read each.
const size_t kTableBufferSize = 64 * 1024;

// Heads are read at scattered places; a seek drops the buffer, so a small
// one keeps each refill small.
const size_t kHeadsBufferSize = 64;

// The message is built only on failure: this runs for every record piece.
bool needPiece(const ArchiveFile& file, uint64_t offset, uint64_t count,
               uint64_t index, const char* piece, std::string* err) {
  if (offset <= file.length && count <= file.length - offset) return true;
  return needBytes(file, offset, count,
                   "sample record " + std::to_string(index) + "'s " + piece,
                   err);
}

}  // namespace

bool openArchiveFile(const std::string& path, ArchiveFile* file,
                     std::string* err) {
  file->path = path;
  FileStatus status = openForReading(path, &file->table);
  if (status.ok()) status = fileLength(file->table, path, &file->length);
  if (!status.ok()) {
    *err = status.message;
    closeArchiveFile(file);
    return false;
  }
  file->tableBuffer.resize(kTableBufferSize);
  setvbuf(file->table, file->tableBuffer.data(), _IOFBF,
          file->tableBuffer.size());
  status = openForReading(path, &file->heads);
  if (!status.ok()) {
    *err = status.message;
    closeArchiveFile(file);
    return false;
  }
  file->headsBuffer.resize(kHeadsBufferSize);
  setvbuf(file->heads, file->headsBuffer.data(), _IOFBF,
          file->headsBuffer.size());
  return true;
}

void closeArchiveFile(ArchiveFile* file) {
  if (file->table) fclose(file->table);
  if (file->heads) fclose(file->heads);
  file->table = file->heads = nullptr;
}

std::string faultAt(const ArchiveFile& file, uint64_t offset,
                    const std::string& what) {
  return file.path + ": offset " + std::to_string(offset) + ": " + what;
}

bool needBytes(const ArchiveFile& file, uint64_t offset, uint64_t count,
               const std::string& what, std::string* err) {
  if (offset <= file.length && count <= file.length - offset) return true;
  uint64_t remaining = offset < file.length ? file.length - offset : 0;
  *err = faultAt(file, offset,
                 "the file ends inside " + what + ", which needs " +
                     std::to_string(count) + " bytes; only " +
                     std::to_string(remaining) + " remain");
  return false;
}

std::string readFailure(const ArchiveFile& file, FILE* stream,
                        uint64_t offset) {
  int error = errno;
  if (feof(stream))
    return faultAt(file, offset,
                   "the file ended early; was it changed while it was read?");
  return "cannot read " + file.path + " at offset " + std::to_string(offset) +
         ": " + systemErrorText(error);
}

bool seekIn(const ArchiveFile& file, FILE* stream, uint64_t offset,
            std::string* err) {
  if (seekTo(stream, file.path, offset).ok()) return true;
  *err = readFailure(file, stream, offset);
  return false;
}

bool readWordAt(const ArchiveFile& file, FILE* stream, uint64_t offset,
                uint32_t* word, std::string* err) {
  if (!seekIn(file, stream, offset, err)) return false;
  if (readWord(*word, stream)) return true;
  *err = readFailure(file, stream, offset);
  return false;
}

bool layoutOf(uint32_t version, ArchiveLayout* layout) {
  if (version < kVersion130) return false;
  if (version == kVersion130) {
    *layout = {kVersion130, kIdEntrySize130, kFoleyEntrySize130};
  } else if (version == kVersion150) {
    *layout = {kVersion150, kIdEntrySize150, kFoleyEntrySize150};
  } else {
    *layout = {kVersion140, kIdEntrySize140, kFoleyEntrySize150};
  }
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

bool readArchiveHeader(ArchiveFile& file, ZKRheader* header, std::string* err) {
  if (!needBytes(file, 0, kHeaderSize, "the 24-byte main header", err))
    return false;
  if (!seekIn(file, file.table, 0, err)) return false;
  if (readZKRheader(*header, file.table)) return true;
  *err = readFailure(file, file.table, 0);
  return false;
}

uint64_t idTableStart(const ZKRheader& header, const ArchiveLayout& layout) {
  return layout.readAs == kVersion150 ? kHeaderSize : header.idTableOffset;
}

bool readRecord(const ArchiveFile& file, FILE* stream, uint64_t offset,
                uint64_t index, RecordInfo* record, std::string* err) {
  *record = RecordInfo();
  record->offset = offset;
  if (!needPiece(file, offset, kSampleHeaderSize, index, "header", err))
    return false;
  if (!readZKRsampleHeader(record->header, stream)) {
    *err = readFailure(file, stream, offset);
    return false;
  }
  uint64_t at = offset + kSampleHeaderSize;
  record->hasFlag = record->header.formatCode != kFormatCodeWithoutFlag;
  if (record->hasFlag) {
    if (!needPiece(file, at, kWordSize, index, "extension flag", err))
      return false;
    if (!readWord(record->extensionFlag, stream)) {
      *err = readFailure(file, stream, at);
      return false;
    }
    at += kWordSize;
  }
  record->hasExtension = record->extensionFlag != 0;
  if (record->hasExtension) {
    if (!needPiece(file, at, kWordSize, index, "extension length", err))
      return false;
    if (!readWord(record->extensionLength, stream)) {
      *err = readFailure(file, stream, at);
      return false;
    }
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

bool idTableFits(const ArchiveFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, std::string* err) {
  if (header.idCount == 0) return true;
  return needBytes(file, idTableStart(header, layout),
                   uint64_t{header.idCount} * layout.idEntrySize,
                   "the sound-ID table of " + std::to_string(header.idCount) +
                       " " + std::to_string(layout.idEntrySize) +
                       "-byte entries",
                   err);
}

bool foleyTableFits(const ArchiveFile& file, const ZKRheader& header,
                    const ArchiveLayout& layout, uint64_t start,
                    std::string* err) {
  if (header.foleyCount == 0) return true;
  return needBytes(
      file, start, uint64_t{header.foleyCount} * layout.foleyEntrySize,
      "the Foley table of " + std::to_string(header.foleyCount) + " " +
          std::to_string(layout.foleyEntrySize) + "-byte entries",
      err);
}

bool locateSampleArea(ArchiveFile& file, const ZKRheader& header,
                      const ArchiveLayout& layout, SampleArea* area,
                      std::string* err) {
  *area = SampleArea();
  if (layout.readAs == kVersion150) {
    area->start = v150SampleAreaStart(header.idCount);
  } else if (header.sampleCount != 0 || header.foleyCount != 0) {
    uint64_t wordAt = uint64_t{header.idTableOffset} + 4;
    uint32_t start = 0;
    if (!needBytes(file, wordAt, kWordSize,
                   "the word that locates the sample area (the first "
                   "sound-ID entry's sampleOffset)",
                   err) ||
        !readWordAt(file, file.table, wordAt, &start, err))
      return false;
    area->start = start;
  } else {
    return true;  // nothing to locate, and nothing read
  }
  area->located = true;
  area->end = area->start;
  return true;
}

// Moves a stream forward from `from` to `to`. A short gap is read through
// the buffer: every seek costs a system call, even one inside the buffer.
bool skipForward(const ArchiveFile& file, FILE* stream, uint64_t from,
                 uint64_t to, std::string* err) {
  const uint64_t kReadThrough = 4096;
  if (to - from > kReadThrough) return seekIn(file, stream, to, err);
  char scratch[kReadThrough];
  if (to == from ||
      fread(scratch, static_cast<size_t>(to - from), 1, stream) == 1)
    return true;
  *err = readFailure(file, stream, from);
  return false;
}

bool walkSampleArea(ArchiveFile& file, const ZKRheader& header,
                    bool refuseFormat100, SampleArea* area, std::string* err) {
  if (header.sampleCount == 0) return true;
  // Every record is at least a header long: a count the rest of the file
  // cannot hold fails before anything is read.
  uint64_t room = area->start < file.length ? file.length - area->start : 0;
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
  if (!seekIn(file, file.table, at, err)) return false;
  uint64_t streamAt = at;
  for (uint32_t i = 0; i < header.sampleCount; ++i) {
    if (at > UINT32_MAX) {
      *err = faultAt(file, at,
                     "sample record " + std::to_string(i) +
                         " lies past the 4 GiB that a 32-bit offset can name");
      return false;
    }
    RecordInfo record;
    if (!skipForward(file, file.table, streamAt, at, err) ||
        !readRecord(file, file.table, at, i, &record, err))
      return false;
    streamAt = at + kSampleHeaderSize + (record.hasFlag ? kWordSize : 0) +
               (record.hasExtension ? kWordSize : 0);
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
  return true;
}

long long recordStartingAt(const SampleArea& area, uint32_t offset) {
  auto found = std::lower_bound(area.starts.begin(), area.starts.end(), offset);
  if (found == area.starts.end() || *found != offset) return -1;
  return found - area.starts.begin();
}

uint64_t recordLength(const SampleArea& area, size_t index) {
  uint64_t next =
      index + 1 < area.starts.size() ? area.starts[index + 1] : area.end;
  return next - area.starts[index];
}

uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         const SampleArea& area) {
  if (layout.readAs == kVersion150) return header.foleyTableOffset;
  return area.end;
}

bool readIdEntry(const ArchiveFile& file, const ArchiveLayout& layout,
                 uint64_t offset, IdEntry* entry, std::string* err) {
  *entry = IdEntry();
  FILE* in = file.table;
  bool ok = readZKRidHeader(entry->id, in);
  if (ok && layout.readAs != kVersion150) ok = readWord(entry->legacyWord, in);
  if (ok && layout.readAs != kVersion130)
    ok = readWord(entry->extraWord1, in) && readWord(entry->extraWord2, in);
  if (ok && layout.readAs == kVersion150) {
    ZKRsampleHeader head;
    ok = readZKRsampleHeader(head, in) && readWord(entry->headCopy[8], in);
    const uint32_t words[] = {head.word0, head.formatCode, head.sizeWord,
                              head.word3, head.dataSize,   head.word5,
                              head.word6, head.word7};
    std::copy(words, words + 8, entry->headCopy);
  }
  if (!ok) *err = readFailure(file, in, offset);
  return ok;
}
