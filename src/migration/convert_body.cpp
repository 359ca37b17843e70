#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "console/console.h"
#include "migration/migration.h"
#include "platform/file_ops.h"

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
  snprintf(version, sizeof version, "0x%08" PRIX32, job.sourceVersion);
  *err = job.sourcePath + " does not look like a ZKR archive (its version "
                          "word is " + version + "): " + detail;
  return false;
}

// The sample area starts where the first sound-ID entry points.
bool locateSampleArea(ConversionJob& job, uint64_t* start, std::string* err) {
  uint64_t wordAt = uint64_t{job.header.idTableOffset} + 4;
  uint32_t offset = 0;
  std::string detail;
  if (!needSourceBytes(job, wordAt, kWordSize,
                       "the first sound-ID entry's sample offset", &detail))
    return notAnArchive(job, "it " + detail, err);
  if (!succeeded(seekTo(job.source.stream(), job.sourcePath, wordAt), err))
    return false;
  if (!readWord(offset, job.source.stream()))
    return streamFailed(job.source, false, err);
  *start = offset;
  return succeeded(seekTo(job.source.stream(), job.sourcePath, offset), err);
}

// Holds everything the header claims against the file's length and the
// format's limit before anything is created or allocated, so that a lying
// count fails at once. Finds where the sample area starts.
bool checkClaims(ConversionJob& job, uint64_t* sampleAreaStart,
                 std::string* err) {
  const ZKRheader& header = job.header;
  const uint64_t idTableEnd = job.layout.sampleAreaStart;
  uint32_t idEntrySize =
      job.sourceVersion == kVersion130 ? kIdEntrySize130 : kIdEntrySize140;
  std::string detail;
  if (!checkSourceCount(job, header.idCount, idEntrySize, header.idTableOffset,
                        "sound-ID entries", &detail))
    return notAnArchive(job, "it " + detail, err);
  if (idTableEnd > kMaxArchiveLength) return tooLarge(job, idTableEnd, err);
  // With no records and no Foley entries nothing after the header is read,
  // not even the word that locates the sample area.
  *sampleAreaStart = kHeaderSize;
  if (header.sampleCount == 0 && header.foleyCount == 0) return true;
  if (!locateSampleArea(job, sampleAreaStart, err)) return false;
  if (!checkSourceCount(job, header.sampleCount, kSampleHeaderSize,
                        *sampleAreaStart, "sample records", &detail))
    return notAnArchive(job, "it " + detail, err);
  // Every converted record takes at least a header and a flag word.
  const uint32_t smallestRecord = kSampleHeaderSize + kWordSize;
  if (header.sampleCount > (kMaxArchiveLength - idTableEnd) / smallestRecord)
    return tooLarge(
        job, idTableEnd + uint64_t{header.sampleCount} * smallestRecord, err);
  return true;
}

// Converts record `index` at `position` in the source to the end of the
// body. Every length is checked against the file and the size limit before
// the record's first byte is written.
bool convertRecord(ConversionJob& job, uint32_t index, uint64_t& position,
                   std::string* err) {
  FILE* source = job.source.stream();
  FILE* body = job.body.stream();
  const uint64_t recordStart = position;
  std::vector<SampleRelocation>& relocations = job.layout.relocations;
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

  ZKRsampleHeader header;
  if (!recordHas(job, position, kSampleHeaderSize, index, "header", err))
    return false;
  if (!readZKRsampleHeader(header, source))
    return streamFailed(job.source, false, err);
  position += kSampleHeaderSize;

  uint32_t extensionFlag = 0;
  if (header.formatCode == kFormatCodeWithoutFlag) {
    header.formatCode = kFormatCodeWithFlag;
    header.sizeWord += kWordSize;
  } else {
    if (!recordHas(job, position, kWordSize, index, "extension flag", err))
      return false;
    if (!readWord(extensionFlag, source))
      return streamFailed(job.source, false, err);
    position += kWordSize;
  }

  uint32_t extensionLength = 0;
  uint64_t recordSize = kSampleHeaderSize + kWordSize + uint64_t{header.dataSize};
  if (extensionFlag != 0) {
    if (!recordHas(job, position, kWordSize, index, "extension length", err))
      return false;
    if (!readWord(extensionLength, source))
      return streamFailed(job.source, false, err);
    position += kWordSize;
    recordSize += kWordSize + uint64_t{extensionLength};
    if (!recordHas(job, position, extensionLength, index, "extension", err))
      return false;
  }
  if (!recordHas(job, position + extensionLength, header.dataSize, index,
                 "data", err))
    return false;
  uint64_t newEnd = uint64_t{entry.newOffset} + recordSize;
  if (job.layout.sampleAreaStart + newEnd > kMaxArchiveLength)
    return tooLarge(job, job.layout.sampleAreaStart + newEnd, err);

  if (!writeZKRsampleHeader(header, body) || !writeWord(extensionFlag, body) ||
      (extensionFlag != 0 && !writeWord(extensionLength, body)))
    return streamFailed(job.body, true, err);
  addProgress(position - recordStart);  // moveBytes counts the rest
  // The extension and the data lie back to back on both sides.
  uint64_t run = uint64_t{extensionLength} + header.dataSize;
  if (!moveBytes(job.fastPaths.mover, job.source, job.body, run, err))
    return false;
  position += run;

  relocations[index + 1].newOffset = static_cast<uint32_t>(newEnd);
  entry.newSize = static_cast<uint32_t>(recordSize);
  return true;
}

bool convertFoleyTable(ConversionJob& job, uint64_t position,
                       std::string* err) {
  const ZKRheader& header = job.header;
  bool v130 = job.sourceVersion == kVersion130;
  uint32_t sourceEntrySize = v130 ? kFoleyEntrySize130 : kFoleyEntrySize150;
  std::string detail;
  if (!checkSourceCount(job, header.foleyCount, sourceEntrySize, position,
                        "Foley entries", &detail)) {
    *err = job.sourcePath + " " + detail;
    return false;
  }
  uint64_t end = job.layout.foleyTableOffset +
                 uint64_t{header.foleyCount} * kFoleyEntrySize150;
  if (end > kMaxArchiveLength) return tooLarge(job, end, err);

  FILE* source = job.source.stream();
  FILE* body = job.body.stream();
  for (uint32_t i = 0; i < header.foleyCount; ++i) {
    if (!keepGoing(err)) return false;
    addProgress(sourceEntrySize);
    FoleyTableEntry entry;
    if (!readFoleyTableEntry(entry, source))
      return streamFailed(job.source, false, err);
    if (!writeFoleyTableEntry(entry, body))
      return streamFailed(job.body, true, err);
    for (int t = 0; t < kTransferFunctionsPerFoleyEntry; ++t) {
      transferFunctionTable table;
      uint32_t tailWord = 0;
      if (!readTransferFunctionTable(table, source) ||
          (!v130 && !readWord(tailWord, source)))
        return streamFailed(job.source, false, err);
      if (!writeTransferFunctionTable(table, body) ||
          !writeWord(tailWord, body))
        return streamFailed(job.body, true, err);
    }
  }
  return true;
}

bool writeBody(ConversionJob& job, uint64_t sampleAreaStart,
               std::string* err) {
  ZKRheader& header = job.header;
  V150Layout& layout = job.layout;
  layout.relocations.assign(1, SampleRelocation{});
  uint64_t position = sampleAreaStart;
  for (uint32_t i = 0; i < header.sampleCount; ++i)
    if (!keepGoing(err) || !convertRecord(job, i, position, err)) return false;

  layout.foleyTableOffset =
      layout.sampleAreaStart + layout.relocations.back().newOffset;
  header.foleyTableOffset = static_cast<uint32_t>(layout.foleyTableOffset);

  if (header.foleyCount == 0) return true;
  printLine("Updating Foley Table...");
  return convertFoleyTable(job, position, err);
}

// What the run will write: the body file, and the output, which holds the
// header, the v150 ID table and the body again; both exist until the end.
// The body holds everything the pass reads, which is the source from the
// sample area to its end less the ID table where that lies in between,
// grown by what the conversion adds: a flag word for each record of format
// code 100 and three tail words for each v130 Foley entry. Not knowing which
// records have code 100 before the pass reads them, it counts the flag word
// for every record: at most 4 bytes a record too many, and whatever follows
// the Foley table, which the pass does not read.
uint64_t bytesToWrite(const ConversionJob& job, uint64_t sampleAreaStart) {
  const ZKRheader& header = job.header;
  uint64_t body = 0;
  if (header.sampleCount != 0 || header.foleyCount != 0) {
    uint64_t read = job.sourceLength > sampleAreaStart
                        ? job.sourceLength - sampleAreaStart
                        : 0;
    uint64_t idTable = uint64_t{header.idCount} *
                       (job.sourceVersion == kVersion130 ? kIdEntrySize130
                                                         : kIdEntrySize140);
    if (header.idTableOffset >= sampleAreaStart && idTable <= read)
      read -= idTable;
    body = read + uint64_t{kWordSize} * header.sampleCount;
    // Only entries that the file has room for can be read; the pass stops
    // at the first that it lacks.
    if (job.sourceVersion == kVersion130)
      body += uint64_t{kFoleyEntrySize150 - kFoleyEntrySize130} *
              std::min<uint64_t>(header.foleyCount, read / kFoleyEntrySize130);
  }
  // A run stops, too large, before either file passes the format's limit.
  const uint64_t output =
      std::min(job.layout.sampleAreaStart + body, kMaxArchiveLength);
  return std::min(body, kMaxArchiveLength) + output;
}

}  // namespace

bool convertBody(ConversionJob& job, std::string* err) {
  job.header.version = kVersion150;
  uint64_t sampleAreaStart = 0;
  if (!checkClaims(job, &sampleAreaStart, err) ||
      !workFileNamesFree(job, err) ||
      !readyForTheWork(job, bytesToWrite(job, sampleAreaStart), err) ||
      !createWorkFile(job, job.body, err))
    return false;

  printLine("Updating Sound Samples (HWL files)...");
  // The pass reads the rest of the source from the sample area on.
  startProgress(sampleAreaStart < job.sourceLength
                    ? job.sourceLength - sampleAreaStart
                    : 0);
  try {
    if (!writeBody(job, sampleAreaStart, err)) return false;
  } catch (const std::bad_alloc&) {  // the relocation table outgrew memory
    *err = "there is not enough memory to convert " + job.sourcePath;
    return false;
  }
  endProgress();
  // The body stays open: the assembly reads it back through the same file.
  if (fflush(job.body.stream()) != 0) return streamFailed(job.body, true, err);
  return true;
}
