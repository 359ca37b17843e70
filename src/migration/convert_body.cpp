#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "migration/bulk_io.h"
#include "migration/migration.h"
#include "platform/legacy_streams.h"

namespace {

// The message is built only when the check fails: this runs for every piece
// of every record.
bool recordHas(const ConversionJob& job, uint64_t position, uint64_t count,
               uint32_t index, const char* piece, std::string* err) {
  bool inside =
      position <= job.sourceLength && count <= job.sourceLength - position;
  if (inside) return true;
  needSourceBytes(job, position, count,
                  "sample record " + std::to_string(index) + "'s " + piece,
                  err);
  *err = job.sourcePath + " " + *err;
  return false;
}

bool tooLarge(const ConversionJob& job, uint64_t atLeast, std::string* err) {
  *err = job.sourcePath +
         " is too large to convert: its v150 form would be at least " +
         std::to_string(atLeast) + " bytes, more than the " +
         std::to_string(kMaxArchiveLength) + " a ZKR archive can address";
  return false;
}

// A header whose tables lie outside the file describes no archive: most
// likely the file is something else with the extension. Says so first.
bool notAnArchive(const ConversionJob& job, const std::string& detail,
                  std::string* err) {
  char version[16];
  snprintf(version, sizeof version, "0x%08" PRIX32,
           job.sourceHeader.version);
  *err = job.sourcePath + " does not look like a ZKR archive (its version "
                          "word is " + version + "): " + detail;
  return false;
}

// The source's sample area starts where its first sound-ID entry points.
bool locateSampleArea(ConversionJob& job, ReadWindow& source,
                      std::string* err) {
  uint64_t wordAt = idTableStart(job.sourceHeader, *job.sourceLayout) + 4;
  std::string detail;
  if (!needSourceBytes(job, wordAt, kWordSize,
                       "the first sound-ID entry's sample offset", &detail))
    return notAnArchive(job, "it " + detail, err);
  const unsigned char* word = nullptr;
  if (!source.fetch(wordAt, kWordSize, &word, err)) return false;
  job.sourceSampleAreaStart = decodeWord(word);
  return true;
}

// Holds everything the source header claims against the file's length and
// the format's limit before anything is created or allocated, so that a
// lying count fails at once. Finds job.sourceSampleAreaStart.
bool checkClaims(ConversionJob& job, ReadWindow& source, std::string* err) {
  const ZKRheader& header = job.sourceHeader;
  const uint64_t idTableEnd = job.v150.sampleAreaStart;
  std::string detail;
  if (!checkSourceCount(job, header.idCount, job.sourceLayout->idEntrySize,
                        idTableStart(header, *job.sourceLayout),
                        "sound-ID entries", &detail))
    return notAnArchive(job, "it " + detail, err);
  if (idTableEnd > kMaxArchiveLength) return tooLarge(job, idTableEnd, err);
  // With no records and no Foley entries nothing after the header is read,
  // not even the word that locates the sample area.
  job.sourceSampleAreaStart = kHeaderSize;
  if (header.sampleCount == 0 && header.foleyCount == 0) return true;
  if (!locateSampleArea(job, source, err)) return false;
  if (!checkSourceCount(job, header.sampleCount, kSampleHeaderSize,
                        job.sourceSampleAreaStart, "sample records", &detail))
    return notAnArchive(job, "it " + detail, err);
  // Every converted record takes at least a record head.
  if (header.sampleCount > (kMaxArchiveLength - idTableEnd) / kRecordHeadSize)
    return tooLarge(
        job, idTableEnd + uint64_t{header.sampleCount} * kRecordHeadSize, err);
  return true;
}

// Reads the word at `position` of the source, which the caller has held
// against its length.
bool sourceWord(ReadWindow& source, uint64_t position, uint32_t* word,
                std::string* err) {
  const unsigned char* bytes = nullptr;
  if (!source.fetch(position, kWordSize, &bytes, err)) return false;
  *word = decodeWord(bytes);
  return true;
}

// Converts record `index` at `position` in the source to the end of the
// body. Every length is checked against the file and the size limit before
// the record's first byte is written.
bool convertRecord(ConversionJob& job, ReadWindow& source, WriteBuffer& body,
                   uint32_t index, uint64_t& position, std::string* err) {
  std::vector<SampleRelocation>& relocations = job.v150.relocations;
  // The table grows with the records actually read, never with the count
  // the header claims.
  relocations.push_back(SampleRelocation{});
  SampleRelocation& entry = relocations[index];
  if (position > UINT32_MAX) {
    *err = job.sourcePath + ": sample record " + std::to_string(index) +
           " lies past the 4 GiB that a 32-bit offset can name";
    return false;
  }
  entry.oldOffset = static_cast<uint32_t>(position);

  if (!recordHas(job, position, kSampleHeaderSize, index, "header", err))
    return false;
  const unsigned char* bytes = nullptr;
  if (!source.fetch(position, kSampleHeaderSize, &bytes, err)) return false;
  RecordHead head = {decodeZKRsampleHeader(bytes), 0};
  position += kSampleHeaderSize;

  ZKRsampleHeader& header = head.header;
  if (header.formatCode == kFormatCodeWithoutFlag) {
    header.formatCode = kFormatCodeWithFlag;
    header.sizeWord += kWordSize;
  } else {
    if (!recordHas(job, position, kWordSize, index, "extension flag", err) ||
        !sourceWord(source, position, &head.extensionFlag, err))
      return false;
    position += kWordSize;
  }

  uint32_t extensionLength = 0;
  uint64_t recordSize = kRecordHeadSize + uint64_t{header.dataSize};
  if (head.extensionFlag != 0) {
    if (!recordHas(job, position, kWordSize, index, "extension length", err) ||
        !sourceWord(source, position, &extensionLength, err))
      return false;
    position += kWordSize;
    recordSize += kWordSize + uint64_t{extensionLength};
    if (!recordHas(job, position, extensionLength, index, "extension", err))
      return false;
  }
  if (!recordHas(job, position + extensionLength, header.dataSize, index,
                 "data", err))
    return false;
  uint64_t newEnd = uint64_t{entry.newOffset} + recordSize;
  if (job.v150.sampleAreaStart + newEnd > kMaxArchiveLength)
    return tooLarge(job, job.v150.sampleAreaStart + newEnd, err);

  const size_t headLength =
      kRecordHeadSize + (head.extensionFlag ? kWordSize : 0);
  unsigned char* out = body.reserve(headLength, err);
  if (!out) return false;
  encodeRecordHead(head, out);
  if (head.extensionFlag != 0)
    encodeWord(extensionLength, out + kRecordHeadSize);
  // The extension and the data lie back to back on both sides.
  uint64_t run = uint64_t{extensionLength} + header.dataSize;
  if (!body.moveFrom(source, position, run, err)) return false;
  position += run;

  relocations[index + 1].newOffset = static_cast<uint32_t>(newEnd);
  entry.newSize = static_cast<uint32_t>(recordSize);
  return true;
}

// A v150 Foley entry: its head, then three transfer-function tables, each
// followed by a tail word, which a v130 entry lacks and gets as zero.
bool convertFoleyTable(ConversionJob& job, ReadWindow& source,
                       WriteBuffer& body, uint64_t position,
                       std::string* err) {
  const ZKRheader& header = job.sourceHeader;
  const uint32_t sourceEntrySize = job.sourceLayout->foleyEntrySize;
  const bool hasTailWords = sourceEntrySize == kFoleyEntrySize150;
  std::string detail;
  if (!checkSourceCount(job, header.foleyCount, sourceEntrySize, position,
                        "Foley entries", &detail)) {
    *err = job.sourcePath + " " + detail;
    return false;
  }
  uint64_t end = job.v150Header.foleyTableOffset +
                 uint64_t{header.foleyCount} * kFoleyEntrySize150;
  if (end > kMaxArchiveLength) return tooLarge(job, end, err);

  for (uint32_t i = 0; i < header.foleyCount; ++i) {
    if (!keepGoing(err)) return false;
    const unsigned char* from = nullptr;
    if (!source.fetch(position, sourceEntrySize, &from, err)) return false;
    position += sourceEntrySize;
    unsigned char* to = body.reserve(kFoleyEntrySize150, err);
    if (!to) return false;
    encodeFoleyTableEntry(decodeFoleyTableEntry(from), to);
    from += kFoleyEntryHeadSize;
    to += kFoleyEntryHeadSize;
    for (int t = 0; t < kTransferFunctionsPerFoleyEntry; ++t) {
      encodeTransferFunctionTable(decodeTransferFunctionTable(from), to);
      from += kTransferFunctionTableSize;
      to += kTransferFunctionTableSize;
      encodeWord(hasTailWords ? decodeWord(from) : 0, to);
      if (hasTailWords) from += kWordSize;
      to += kWordSize;
    }
  }
  return true;
}

// 12 MiB of table, inside the run's fixed allowance of memory.
const uint64_t kRelocationsInPlace = uint64_t{1} << 20;

bool writeBody(ConversionJob& job, ReadWindow& source, std::string* err) {
  const ZKRheader& header = job.sourceHeader;
  V150Layout& v150 = job.v150;
  WriteBuffer body(job.body, job.fastPaths.mover);
  // Up to kRelocationsInPlace records fill a table that is there from the
  // start, without the copies of growing by doubling. Its pages become
  // memory only as records are read: a count that lies costs address space
  // alone.
  v150.relocations.reserve(
      std::min<uint64_t>(uint64_t{header.sampleCount} + 1,
                         kRelocationsInPlace));
  v150.relocations.assign(1, SampleRelocation{});
  uint64_t position = job.sourceSampleAreaStart;
  for (uint32_t i = 0; i < header.sampleCount; ++i)
    if (!keepGoing(err) ||
        !convertRecord(job, source, body, i, position, err))
      return false;

  job.v150Header.foleyTableOffset = static_cast<uint32_t>(
      v150.sampleAreaStart + v150.relocations.back().newOffset);

  if (header.foleyCount != 0) {
    job.observer.stage("Updating Foley Table...");
    if (!convertFoleyTable(job, source, body, position, err)) return false;
  }
  return body.flush(err);
}

// What the body pass will write to the body file: everything it reads, which
// is the source from job.sourceSampleAreaStart to its end less the ID table
// where that lies in between, grown by what the conversion adds: a flag word
// for each record of format code 100 and three tail words for each v130
// Foley entry. Not knowing which records have code 100 before the pass reads
// them, it counts the flag word for every record: at most 4 bytes a record
// too many, and whatever follows the Foley table, which the pass does not
// read.
uint64_t bodyBytesToWrite(const ConversionJob& job) {
  const ZKRheader& header = job.sourceHeader;
  const ArchiveLayout& layout = *job.sourceLayout;
  const uint64_t from = job.sourceSampleAreaStart;
  if (header.sampleCount == 0 && header.foleyCount == 0) return 0;
  uint64_t read = job.sourceLength > from ? job.sourceLength - from : 0;
  uint64_t idTable = uint64_t{header.idCount} * layout.idEntrySize;
  if (idTableStart(header, layout) >= from && idTable <= read)
    read -= idTable;
  uint64_t body = read + uint64_t{kWordSize} * header.sampleCount;
  // Only entries that the file has room for can be read; the pass stops at
  // the first that it lacks.
  if (layout.foleyEntrySize < kFoleyEntrySize150)
    body += uint64_t{kFoleyEntrySize150 - layout.foleyEntrySize} *
            std::min<uint64_t>(header.foleyCount, read / layout.foleyEntrySize);
  return body;
}

// What the run will write: the body file, and the output, which holds the
// v150 header, the v150 ID table and the body again; both exist until the
// end.
uint64_t bytesToWrite(const ConversionJob& job) {
  const uint64_t body = bodyBytesToWrite(job);
  // A run stops, too large, before either file passes the format's limit.
  const uint64_t output =
      std::min(job.v150.sampleAreaStart + body, kMaxArchiveLength);
  return std::min(body, kMaxArchiveLength) + output;
}

}  // namespace

bool convertBody(ConversionJob& job, std::string* err) {
  // The v150 header keeps the source's words but for its version and the
  // Foley table's offset.
  job.v150Header = job.sourceHeader;
  job.v150Header.version = kVersion150;
  ReadWindow source(job.source);
  if (!checkClaims(job, source, err) || !workFileNamesFree(job, err) ||
      !readyForTheWork(job, bytesToWrite(job), err) ||
      !createWorkFile(job, job.body, err))
    return false;

  job.observer.stage("Updating Sound Samples (HWL files)...");
  job.observer.startPass(bodyBytesToWrite(job));
  try {
    if (!writeBody(job, source, err)) return false;
  } catch (const std::bad_alloc&) {  // the relocation table outgrew memory
    *err = "there is not enough memory to convert " + job.sourcePath;
    return false;
  }
  job.observer.endPass();
  // The body stays open: the assembly reads it back through the same file.
  if (fflush(job.body.stream()) != 0) return streamFailed(job.body, true, err);
  return true;
}
