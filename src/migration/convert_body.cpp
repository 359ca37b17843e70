#include <new>
#include <string>

#include "console.h"
#include "migration/migration.h"
#include "platform/file_ops.h"

namespace {

std::string recordPiece(uint64_t index, const char* piece) {
  return "sample record " + std::to_string(index) + "'s " + piece;
}

// The message is built only when the check fails: this runs for every piece
// of every record.
bool recordHas(ConversionJob& job, uint64_t position, uint64_t count,
               uint32_t index, const char* piece) {
  bool inside =
      position <= job.sourceLength && count <= job.sourceLength - position;
  return inside ||
         needSourceBytes(job, position, count, recordPiece(index, piece));
}

void failTooLarge(ConversionJob& job, uint64_t atLeast) {
  failJob(job, job.sourcePath + " is too large to convert: its v150 form "
                                "would be at least " +
                   std::to_string(atLeast) + " bytes, more than the " +
                   std::to_string(kMaxArchiveLength) +
                   " a ZKR archive can address");
}

// The sample area starts where the first sound-ID entry points.
bool locateSampleArea(ConversionJob& job, uint64_t* start) {
  uint64_t wordAt = uint64_t{job.header.idTableOffset} + 4;
  uint32_t offset = 0;
  if (!needSourceBytes(job, wordAt, kWordSize,
                       "the first sound-ID entry's sample offset"))
    return false;
  if (!seekTo(job.source, wordAt) || !readWord(offset, job.source)) {
    failStream(job, job.source, job.sourcePath, false);
    return false;
  }
  if (!seekTo(job.source, offset)) {
    failStream(job, job.source, job.sourcePath, false);
    return false;
  }
  *start = offset;
  return true;
}

// Converts one record at `position` in the source to the end of the body.
// Every length is checked against the file and the size limit before the
// record's first byte is written.
void convertRecord(ConversionJob& job, uint32_t index, uint64_t& position,
                   FILE* body, uint64_t idTableEnd) {
  FILE* source = job.source;
  // The table grows with the records actually read, never with the count
  // the header claims.
  job.relocations.push_back(SampleRelocation{});
  SampleRelocation& entry = job.relocations[index];
  if (position > UINT32_MAX) {
    failJob(job, job.sourcePath + ": sample record " + std::to_string(index) +
                     " lies past the 4 GiB that a 32-bit offset can name");
    return;
  }
  entry.oldOffset = static_cast<uint32_t>(position);

  ZKRsampleHeader header;
  if (!recordHas(job, position, kSampleHeaderSize, index, "header")) return;
  if (!readZKRsampleHeader(header, source))
    return failStream(job, source, job.sourcePath, false);
  position += kSampleHeaderSize;

  uint32_t extensionFlag = 0;
  if (header.formatCode == kFormatCodeWithoutFlag) {
    header.formatCode = kFormatCodeWithFlag;
    header.sizeWord += kWordSize;
  } else {
    if (!recordHas(job, position, kWordSize, index, "extension flag")) return;
    if (!readWord(extensionFlag, source))
      return failStream(job, source, job.sourcePath, false);
    position += kWordSize;
  }

  uint32_t extensionLength = 0;
  uint64_t recordSize = kSampleHeaderSize + kWordSize + uint64_t{header.dataSize};
  if (extensionFlag != 0) {
    if (!recordHas(job, position, kWordSize, index, "extension length"))
      return;
    if (!readWord(extensionLength, source))
      return failStream(job, source, job.sourcePath, false);
    position += kWordSize;
    recordSize += kWordSize + uint64_t{extensionLength};
    if (!recordHas(job, position, extensionLength, index, "extension")) return;
  }
  if (!recordHas(job, position + extensionLength, header.dataSize, index,
                 "data"))
    return;
  uint64_t newEnd = uint64_t{entry.newOffset} + recordSize;
  if (idTableEnd + newEnd > kMaxArchiveLength)
    return failTooLarge(job, idTableEnd + newEnd);

  if (!writeZKRsampleHeader(header, body) || !writeWord(extensionFlag, body) ||
      (extensionFlag != 0 && !writeWord(extensionLength, body)))
    return failStream(job, body, job.bodyPath, true);
  // The extension and the data lie back to back on both sides.
  uint64_t run = uint64_t{extensionLength} + header.dataSize;
  if (!moveBytes(job, source, job.sourcePath, position, body, job.bodyPath,
                 entry.newOffset + recordSize - run, run))
    return;
  position += run;

  job.relocations[index + 1].newOffset = static_cast<uint32_t>(newEnd);
  entry.newSize = static_cast<uint32_t>(recordSize);
}

void convertFoleyTable(ConversionJob& job, uint64_t position, FILE* body,
                       uint64_t foleyTableOffset) {
  const ZKRheader& header = job.header;
  bool v130 = job.sourceVersion == kVersion130;
  uint32_t sourceEntrySize = v130 ? kFoleyEntrySize130 : kFoleyEntrySize150;
  if (!checkSourceCount(job, header.foleyCount, sourceEntrySize, position,
                        "Foley entries"))
    return;
  uint64_t end =
      foleyTableOffset + uint64_t{header.foleyCount} * kFoleyEntrySize150;
  if (end > kMaxArchiveLength) return failTooLarge(job, end);

  FILE* source = job.source;
  for (uint32_t i = 0; i < header.foleyCount; ++i) {
    FoleyTableEntry entry;
    if (!readFoleyTableEntry(entry, source))
      return failStream(job, source, job.sourcePath, false);
    if (!writeFoleyTableEntry(entry, body))
      return failStream(job, body, job.bodyPath, true);
    for (int t = 0; t < kTransferFunctionsPerFoleyEntry; ++t) {
      transferFunctionTable table;
      uint32_t tailWord = 0;
      if (!readTransferFunctionTable(table, source) ||
          (!v130 && !readWord(tailWord, source)))
        return failStream(job, source, job.sourcePath, false);
      if (!writeTransferFunctionTable(table, body) ||
          !writeWord(tailWord, body))
        return failStream(job, body, job.bodyPath, true);
    }
  }
}

void writeBody(ConversionJob& job, FILE* body, uint64_t sampleAreaStart,
               uint64_t idTableEnd) {
  ZKRheader& header = job.header;
  uint64_t position = sampleAreaStart;
  for (uint32_t i = 0; i < header.sampleCount && !jobFailed(job); ++i)
    convertRecord(job, i, position, body, idTableEnd);
  if (jobFailed(job)) return;

  uint64_t foleyTableOffset = idTableEnd + job.relocations.back().newOffset;
  header.foleyTableOffset = static_cast<uint32_t>(foleyTableOffset);

  if (header.foleyCount != 0) {
    printLine("Updating Foley Table...");
    convertFoleyTable(job, position, body, foleyTableOffset);
  }
}

}  // namespace

void convertBody(ConversionJob& job) {
  if (jobFailed(job)) return;
  ZKRheader& header = job.header;
  header.version = kVersion150;

  // Everything the header claims is held against the file's length before
  // anything is created or allocated, so a lying count fails at once.
  uint32_t idEntrySize =
      job.sourceVersion == kVersion130 ? kIdEntrySize130 : kIdEntrySize140;
  if (!checkSourceCount(job, header.idCount, idEntrySize, header.idTableOffset,
                        "sound-ID entries"))
    return;
  uint64_t idTableEnd = kHeaderSize + uint64_t{kIdEntrySize150} * header.idCount;
  if (idTableEnd > kMaxArchiveLength) return failTooLarge(job, idTableEnd);
  // With no records and no Foley entries nothing after the header is read,
  // not even the word that locates the sample area.
  uint64_t sampleAreaStart = kHeaderSize;
  if (header.sampleCount != 0 || header.foleyCount != 0) {
    if (!locateSampleArea(job, &sampleAreaStart)) return;
    if (!checkSourceCount(job, header.sampleCount, kSampleHeaderSize,
                          sampleAreaStart, "sample records"))
      return;
    // Every converted record takes at least a header and a flag word.
    const uint32_t smallestRecord = kSampleHeaderSize + kWordSize;
    if (header.sampleCount > (kMaxArchiveLength - idTableEnd) / smallestRecord)
      return failTooLarge(
          job, idTableEnd + uint64_t{header.sampleCount} * smallestRecord);
  }

  static char bodyBuffer[kWorkFileBufferSize];
  FILE* body = createWorkFile(job, job.bodyPath, bodyBuffer);
  if (!body) return;
  job.bodyToRemove = true;

  printLine("Updating Sound Samples (HWL files)...");
  job.relocations.assign(1, SampleRelocation{});
  try {
    writeBody(job, body, sampleAreaStart, idTableEnd);
  } catch (const std::bad_alloc&) {  // the relocation table outgrew memory
    failJob(job, "there is not enough memory to convert " + job.sourcePath);
  }
  closeWrittenFile(job, body, job.bodyPath);
}
