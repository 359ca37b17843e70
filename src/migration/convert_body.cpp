#include "migration/convert_body.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "migration/keep_going.h"

namespace {

Status tooLarge(const Source& source, uint64_t atLeast) {
  return failure(Status::kInvalid,
                 source.file.path() +
                     " is too large to convert: its v150 form would be at "
                     "least " + std::to_string(atLeast) + " bytes, more than "
                     "the " + std::to_string(kMaxArchiveLength) +
                     " a ZKR archive can address");
}

// A header whose tables lie outside the file describes no archive: most
// likely the file is something else with the extension. Says so first.
Status notAnArchive(const Source& source, const std::string& why) {
  char version[16];
  snprintf(version, sizeof version, "0x%08" PRIX32, source.header.version);
  return failure(Status::kInvalid,
                 source.file.path() + " does not look like a ZKR archive "
                                      "(its version word is " + version +
                     "): it " + why);
}

// The piece of a record that the source lacks. Built only when the check
// fails: the check runs for every piece of every record.
Status recordLacks(const Source& source, uint64_t position, uint64_t count,
                   uint32_t index, const char* piece) {
  return failureAt(
      Status::kTruncated, position,
      source.file.path() + " " +
          endsInside(source, position, count,
                     "sample record " + std::to_string(index) + "'s " +
                         piece));
}

// What the body pass will write to the body file: everything it reads, which
// is the source from its sample area to its end less the ID table where that
// lies in between, grown by what the conversion adds: a flag word for each
// record of format code 100 and three tail words for each v130 Foley entry.
// Not knowing which records have code 100 before the pass reads them, it
// counts the flag word for every record: at most 4 bytes a record too many,
// and whatever follows the Foley table, which the pass does not read.
uint64_t bodyBytesToWrite(const Source& source, uint64_t from) {
  const ZKRheader& header = source.header;
  const ArchiveLayout& layout = *source.layout;
  const uint64_t length = source.file.length();
  if (header.sampleCount == 0 && header.foleyCount == 0) return 0;
  uint64_t read = length > from ? length - from : 0;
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

// The state of the body pass between records.
struct BodyPass {
  const Source& source;
  const BodyPlan& plan;
  ReadWindow read;
  WriteBuffer write;
  std::vector<SampleRelocation>& relocations;
};

// Converts record `index` at `position` in the source to the end of the
// body. Every length is checked against the file and the size limit before
// the record's first byte is written.
Status convertRecord(BodyPass& pass, uint32_t index, uint64_t& position) {
  const Source& source = pass.source;
  // The table grows with the records actually read, never with the count
  // the header claims.
  pass.relocations.push_back(SampleRelocation{});
  SampleRelocation& entry = pass.relocations[index];
  if (position > UINT32_MAX)
    return failureAt(Status::kInvalid, position,
                     source.file.path() + ": sample record " +
                         std::to_string(index) +
                         " lies past the 4 GiB that a 32-bit offset can name");
  entry.oldOffset = static_cast<uint32_t>(position);

  Status status;
  if (!sourceHolds(source, position, kSampleHeaderSize))
    return recordLacks(source, position, kSampleHeaderSize, index, "header");
  const unsigned char* bytes =
      pass.read.fetch(position, kSampleHeaderSize, &status);
  if (!bytes) return status;
  RecordHead head = {decodeZKRsampleHeader(bytes), 0};
  position += kSampleHeaderSize;

  ZKRsampleHeader& header = head.header;
  if (header.formatCode == kFormatCodeWithoutFlag) {
    header.formatCode = kFormatCodeWithFlag;
    header.sizeWord += kWordSize;
  } else {
    if (!sourceHolds(source, position, kWordSize))
      return recordLacks(source, position, kWordSize, index,
                         "extension flag");
    if (!(bytes = pass.read.fetch(position, kWordSize, &status)))
      return status;
    head.extensionFlag = decodeWord(bytes);
    position += kWordSize;
  }

  uint32_t extensionLength = 0;
  uint64_t recordSize = kRecordHeadSize + uint64_t{header.dataSize};
  if (head.extensionFlag != 0) {
    if (!sourceHolds(source, position, kWordSize))
      return recordLacks(source, position, kWordSize, index,
                         "extension length");
    if (!(bytes = pass.read.fetch(position, kWordSize, &status)))
      return status;
    extensionLength = decodeWord(bytes);
    position += kWordSize;
    recordSize += kWordSize + uint64_t{extensionLength};
    if (!sourceHolds(source, position, extensionLength))
      return recordLacks(source, position, extensionLength, index,
                         "extension");
  }
  if (!sourceHolds(source, position + extensionLength, header.dataSize))
    return recordLacks(source, position + extensionLength, header.dataSize,
                       index, "data");
  uint64_t newEnd = uint64_t{entry.newOffset} + recordSize;
  if (pass.plan.v150SampleAreaStart + newEnd > kMaxArchiveLength)
    return tooLarge(source, pass.plan.v150SampleAreaStart + newEnd);

  const size_t headLength =
      kRecordHeadSize + (head.extensionFlag ? kWordSize : 0);
  unsigned char* out = pass.write.reserve(headLength, &status);
  if (!out) return status;
  encodeRecordHead(head, out);
  if (head.extensionFlag != 0)
    encodeWord(extensionLength, out + kRecordHeadSize);
  // The extension and the data lie back to back on both sides.
  uint64_t run = uint64_t{extensionLength} + header.dataSize;
  status = pass.write.moveFrom(pass.read, position, run);
  if (!status.ok()) return status;
  position += run;

  entry.newSize = static_cast<uint32_t>(recordSize);
  entry.head = head;
  pass.relocations[index + 1].newOffset = static_cast<uint32_t>(newEnd);
  return status;
}

// A v150 Foley entry: its head, then three transfer-function tables, each
// followed by a tail word, which a v130 entry lacks and gets as zero.
Status convertFoleyTable(BodyPass& pass, uint64_t foleyTableOffset,
                         uint64_t position) {
  const Source& source = pass.source;
  const uint32_t count = source.header.foleyCount;
  const uint32_t sourceEntrySize = source.layout->foleyEntrySize;
  const bool hasTailWords = sourceEntrySize == kFoleyEntrySize150;
  if (!sourceCouldHold(source, count, sourceEntrySize, position))
    return failure(Status::kInvalid,
                   source.file.path() + " " +
                       claimsTooMany(source, count, sourceEntrySize, position,
                                     "Foley entries"));
  uint64_t end = foleyTableOffset + uint64_t{count} * kFoleyEntrySize150;
  if (end > kMaxArchiveLength) return tooLarge(source, end);

  for (uint32_t i = 0; i < count; ++i) {
    Status status = keepGoing();
    if (!status.ok()) return status;
    const unsigned char* from =
        pass.read.fetch(position, sourceEntrySize, &status);
    if (!from) return status;
    position += sourceEntrySize;
    unsigned char* to = pass.write.reserve(kFoleyEntrySize150, &status);
    if (!to) return status;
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
  return Status();
}

// 48 MiB of table, inside the run's fixed allowance of memory.
const uint64_t kRelocationsInPlace = uint64_t{1} << 20;

Status writeBody(BodyPass& pass, RunObserver& observer, ZKRheader* v150) {
  const ZKRheader& header = pass.source.header;
  // Up to kRelocationsInPlace records fill a table that is there from the
  // start, without the copies of growing by doubling. Its pages become
  // memory only as records are read: a count that lies costs address space
  // alone.
  pass.relocations.reserve(std::min<uint64_t>(
      uint64_t{header.sampleCount} + 1, kRelocationsInPlace));
  pass.relocations.assign(1, SampleRelocation{});
  uint64_t position = pass.plan.sourceSampleAreaStart;
  for (uint32_t i = 0; i < header.sampleCount; ++i) {
    Status status = keepGoing();
    if (status.ok()) status = convertRecord(pass, i, position);
    if (!status.ok()) return status;
  }

  v150->foleyTableOffset = static_cast<uint32_t>(
      pass.plan.v150SampleAreaStart + pass.relocations.back().newOffset);
  if (header.foleyCount != 0) {
    observer.stage("Updating Foley Table...");
    Status status =
        convertFoleyTable(pass, v150->foleyTableOffset, position);
    if (!status.ok()) return status;
  }
  return pass.write.flush();
}

}  // namespace

Status planBody(const Source& source, BodyPlan* plan) {
  const ZKRheader& header = source.header;
  const ArchiveLayout& layout = *source.layout;
  const uint64_t idTableEnd = v150SampleAreaStart(header.idCount);
  plan->v150SampleAreaStart = idTableEnd;
  const uint64_t idTable = idTableStart(header, layout);
  if (!sourceCouldHold(source, header.idCount, layout.idEntrySize, idTable))
    return notAnArchive(source,
                        claimsTooMany(source, header.idCount,
                                      layout.idEntrySize, idTable,
                                      "sound-ID entries"));
  if (idTableEnd > kMaxArchiveLength) return tooLarge(source, idTableEnd);
  // With no records and no Foley entries nothing after the header is read,
  // not even the word that locates the sample area.
  plan->sourceSampleAreaStart = kHeaderSize;
  if (header.sampleCount != 0 || header.foleyCount != 0) {
    // The sample area starts where the first sound-ID entry points.
    const uint64_t wordAt = idTable + 4;
    if (!sourceHolds(source, wordAt, kWordSize))
      return notAnArchive(
          source, endsInside(source, wordAt, kWordSize,
                             "the first sound-ID entry's sample offset"));
    unsigned char word[kWordSize];
    Status status = source.file.readExactlyAt(wordAt, word, kWordSize);
    if (!status.ok()) return status;
    plan->sourceSampleAreaStart = decodeWord(word);
    const uint64_t areaStart = plan->sourceSampleAreaStart;
    if (!sourceCouldHold(source, header.sampleCount, kSampleHeaderSize,
                         areaStart))
      return notAnArchive(source,
                          claimsTooMany(source, header.sampleCount,
                                        kSampleHeaderSize, areaStart,
                                        "sample records"));
    // Every converted record takes at least a record head.
    if (header.sampleCount >
        (kMaxArchiveLength - idTableEnd) / kRecordHeadSize)
      return tooLarge(source, idTableEnd + uint64_t{header.sampleCount} *
                                               kRecordHeadSize);
  }
  plan->bodyBytes = bodyBytesToWrite(source, plan->sourceSampleAreaStart);
  // A run stops, too large, before either file passes the format's limit.
  const uint64_t output =
      std::min(idTableEnd + plan->bodyBytes, kMaxArchiveLength);
  plan->bytesToWrite = std::min(plan->bodyBytes, kMaxArchiveLength) + output;
  return Status();
}

Status convertBody(const Source& source, const BodyPlan& plan, File& body,
                   const FastPaths& paths, RunObserver& observer,
                   ConvertedBody* converted) {
  converted->v150Header = source.header;
  converted->v150Header.version = kVersion150;
  observer.stage("Updating Sound Samples (HWL files)...");
  observer.startPass(plan.bodyBytes);
  Status status;
  try {
    BodyPass pass{source, plan, ReadWindow(source.file),
                  WriteBuffer(body, paths, observer),
                  converted->relocations};
    status = writeBody(pass, observer, &converted->v150Header);
  } catch (const std::bad_alloc&) {  // the relocation table outgrew memory
    return failure(Status::kFailed,
                   "there is not enough memory to convert " +
                       source.file.path());
  }
  if (status.ok()) observer.endPass();
  return status;
}
