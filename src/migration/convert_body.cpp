#include "migration/convert_body.h"

#include <algorithm>
#include <new>
#include <string>

#include "archive/archive_text.h"
#include "archive/sample_area.h"
#include "platform/process.h"

namespace {

Status tooLarge(const Source& source, uint64_t atLeast) {
  return failure(Status::kInvalid,
                 source.file.path() +
                     " is too large to convert: its v150 form would be at "
                     "least " +
                     std::to_string(atLeast) + " bytes, more than the " +
                     std::to_string(kMaxArchiveLength) +
                     " a ZKR archive can address");
}

// A header whose tables lie outside the file describes no archive: most
// likely the file is something else with the extension. Says so first.
Status notAnArchive(const Source& source, const std::string& why) {
  return failure(Status::kInvalid, source.file.path() +
                                       " does not look like a ZKR archive "
                                       "(its version word is " +
                                       hexWord(source.header.version) +
                                       "): it " + why);
}

// A table the file cannot hold. Under a beta archive's version word the
// file was cut short, most likely a download that stopped; under another
// word it is most likely no archive at all.
Status tableDoesNotFit(const Source& source, uint64_t count,
                       uint32_t entrySize, uint64_t position,
                       const char* items, const std::string& table) {
  if (!knownBetaVersion(source))
    return notAnArchive(
        source, claimsTooMany(source, count, entrySize, position, items));
  return failureAt(Status::kTruncated,
                   std::min(position, source.file.length()),
                   source.file.path() + " " +
                       endsInside(source, position, count * entrySize,
                                  table));
}

std::string entriesOf(const char* table, uint64_t count, uint32_t size) {
  return std::string(table) + " of " + std::to_string(count) + " " +
         std::to_string(size) + "-byte entries";
}

// Why the walk stopped at a record. Built only when it does: the walk
// checks every piece of every record.
Status recordFault(const Source& source, const RecordFault& fault) {
  if (fault.pastOffsets)
    return failureAt(Status::kInvalid, fault.start,
                     source.file.path() + ": sample record " +
                         std::to_string(fault.index) +
                         " lies past the 4 GiB that a 32-bit offset can name");
  const uint64_t at = fault.start + fault.gap.offset;
  return failureAt(
      Status::kTruncated, at,
      source.file.path() + " " +
          endsInside(source, at, fault.gap.needed,
                     "sample record " + std::to_string(fault.index) + "'s " +
                         recordPieceName(fault.gap.piece)));
}

// The state of the body pass between records.
struct BodyPass {
  const Source& source;
  const BodyPlan& plan;
  SampleWalk walk;
  ReadWindow read;
  WriteBuffer write;
  std::vector<SampleRelocation>& relocations;
};

// Converts the walk's next record to the end of the body. Every length is
// checked against the file and the size limit before the record's first
// byte is written.
Status convertRecord(BodyPass& pass) {
  const Source& source = pass.source;
  const uint32_t index = pass.walk.index();
  const uint64_t start = pass.walk.at();
  // The table grows with the records actually read, never with the count
  // the header claims.
  pass.relocations.push_back(SampleRelocation{});
  SampleRelocation& entry = pass.relocations[index];

  RecordFault fault;
  RecordShape shape;
  size_t count = 0;
  if (!pass.walk.bytesToRead(&count, &fault)) return recordFault(source, fault);
  entry.oldOffset = static_cast<uint32_t>(start);
  Status status;
  const unsigned char* bytes = pass.read.fetch(start, count, &status);
  if (!bytes) return status;
  if (!pass.walk.step(bytes, &shape, &fault)) return recordFault(source, fault);

  const uint64_t newEnd = uint64_t{entry.newOffset} + convertedLength(shape);
  if (pass.plan.v150SampleAreaStart + newEnd > kMaxArchiveLength)
    return tooLarge(source, pass.plan.v150SampleAreaStart + newEnd);

  const RecordHead head = convertedHead(shape);
  const bool lengthWord = hasExtension(head.extensionFlag);
  unsigned char* out = pass.write.reserve(
      kRecordHeadSize + (lengthWord ? kWordSize : 0), &status);
  if (!out) return status;
  encodeRecordHead(head, out);
  if (lengthWord) encodeWord(shape.extensionLength, out + kRecordHeadSize);
  // The extension and the data lie back to back on both sides.
  status = pass.write.moveFrom(pass.read, start + shape.fixedLength,
                               shape.length - shape.fixedLength);
  if (!status.ok()) return status;

  entry.newSize = static_cast<uint32_t>(convertedLength(shape));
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
  if (!sourceCouldHold(source, count, sourceEntrySize, position)) {
    if (!knownBetaVersion(source))
      return failure(Status::kInvalid,
                     source.file.path() + " " +
                         claimsTooMany(source, count, sourceEntrySize,
                                       position, "Foley entries"));
    return tableDoesNotFit(source, count, sourceEntrySize, position,
                           "Foley entries",
                           entriesOf("the Foley table", count,
                                     sourceEntrySize));
  }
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
  pass.relocations.reserve(std::min<uint64_t>(uint64_t{header.sampleCount} + 1,
                                              kRelocationsInPlace));
  pass.relocations.assign(1, SampleRelocation{});
  while (!pass.walk.done()) {
    Status status = keepGoing();
    if (status.ok()) status = convertRecord(pass);
    if (!status.ok()) return status;
  }

  v150->foleyTableOffset = static_cast<uint32_t>(
      pass.plan.v150SampleAreaStart + pass.relocations.back().newOffset);
  if (header.foleyCount != 0) {
    observer.stage("Updating Foley Table...");
    const uint64_t from =
        foleyTableStart(header, *pass.source.layout, pass.walk.at());
    Status status = convertFoleyTable(pass, v150->foleyTableOffset, from);
    if (!status.ok()) return status;
  }
  return pass.write.flush();
}

// What the body pass will write: the records as they are, a flag word for
// each that lacks one, and the Foley entries the file holds; whatever follows
// the Foley table is never read. A record the walk cannot measure, or a read
// that fails, leaves the bound from the file's length, and the body pass
// reports the fault where it meets it.
uint64_t measuredBodyLength(const Source& source, uint64_t sampleAreaStart) {
  const ZKRheader& header = source.header;
  const ArchiveLayout& layout = *source.layout;
  const uint64_t fileLength = source.file.length();
  const uint64_t bound =
      foreseenBodyLength(header, layout, sampleAreaStart, fileLength);
  if (header.sampleCount == 0 && header.foleyCount == 0) return bound;
  SampleWalk walk(sampleAreaStart, header.sampleCount, fileLength);
  ReadWindow read(source.file);
  uint64_t withoutFlag = 0;
  RecordShape shape;
  RecordFault fault;
  Status status;
  while (!walk.done()) {
    // A stop asked for during a long walk is taken up by the next step.
    if ((walk.index() & 0xFFF) == 0 && !keepGoing().ok()) return bound;
    size_t count = 0;
    if (!walk.bytesToRead(&count, &fault)) return bound;
    const unsigned char* bytes = read.fetch(walk.at(), count, &status);
    if (!bytes || !walk.step(bytes, &shape, &fault)) return bound;
    if (!shape.hasFlag) ++withoutFlag;
  }
  const uint64_t foleyStart = foleyTableStart(header, layout, walk.at());
  const uint64_t room = fileLength > foleyStart ? fileLength - foleyStart : 0;
  const uint64_t foleyEntries =
      std::min<uint64_t>(header.foleyCount, room / layout.foleyEntrySize);
  return std::min(bound, convertedBodyLength(
                             layout,
                             walk.at() - sampleAreaStart +
                                 foleyEntries * layout.foleyEntrySize,
                             withoutFlag, foleyEntries));
}

// A run stops, too large, before the file passes the format's limit.
void countBytesToWrite(BodyPlan* plan) {
  plan->bytesToWrite =
      std::min(plan->v150SampleAreaStart + plan->bodyBytes, kMaxArchiveLength);
}

}  // namespace

Status planBody(const Source& source, BodyPlan* plan) {
  const ZKRheader& header = source.header;
  const ArchiveLayout& layout = *source.layout;
  const uint64_t idTableEnd = v150SampleAreaStart(header.idCount);
  plan->v150SampleAreaStart = idTableEnd;
  const uint64_t idTable = idTableStart(header, layout);
  if (!sourceCouldHold(source, header.idCount, layout.idEntrySize, idTable))
    return tableDoesNotFit(source, header.idCount, layout.idEntrySize, idTable,
                           "sound-ID entries",
                           entriesOf("the sound-ID table", header.idCount,
                                     layout.idEntrySize));
  if (idTableEnd > kMaxArchiveLength) return tooLarge(source, idTableEnd);
  // With no records and no Foley entries nothing after the header is read,
  // not even the word that locates the sample area.
  plan->sourceSampleAreaStart = kHeaderSize;
  if (hasSampleArea(header, layout)) {
    const uint64_t wordAt = sampleAreaWordOffset(header, layout);
    if (!sourceHolds(source, wordAt, kWordSize)) {
      const std::string why = endsInside(
          source, wordAt, kWordSize, "the first sound-ID entry's sample offset");
      if (!knownBetaVersion(source)) return notAnArchive(source, why);
      return failureAt(Status::kTruncated,
                       std::min(wordAt, source.file.length()),
                       source.file.path() + " " + why);
    }
    unsigned char word[kWordSize];
    Status status = source.file.readExactlyAt(wordAt, word, kWordSize);
    if (!status.ok()) return status;
    const uint64_t areaStart = locateSampleArea(header, layout, word);
    plan->sourceSampleAreaStart = areaStart;
    if (!sourceCouldHold(source, header.sampleCount, kSampleHeaderSize,
                         areaStart))
      return tableDoesNotFit(
          source, header.sampleCount, kSampleHeaderSize, areaStart,
          "sample records",
          "the sample area of " + std::to_string(header.sampleCount) +
              " records of at least " + std::to_string(kSampleHeaderSize) +
              " bytes each");
    // Every converted record takes at least a record head.
    if (header.sampleCount > (kMaxArchiveLength - idTableEnd) / kRecordHeadSize)
      return tooLarge(
          source, idTableEnd + uint64_t{header.sampleCount} * kRecordHeadSize);
  }
  plan->bodyBytes = foreseenBodyLength(
      header, layout, plan->sourceSampleAreaStart, source.file.length());
  countBytesToWrite(plan);
  return Status();
}

void measureBody(const Source& source, BodyPlan* plan) {
  plan->bodyBytes = measuredBodyLength(source, plan->sourceSampleAreaStart);
  countBytesToWrite(plan);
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
    BodyPass pass{source,
                  plan,
                  SampleWalk(plan.sourceSampleAreaStart,
                             source.header.sampleCount, source.file.length()),
                  ReadWindow(source.file),
                  WriteBuffer(body, plan.v150SampleAreaStart, paths,
                              observer),
                  converted->relocations};
    status = writeBody(pass, observer, &converted->v150Header);
  } catch (const std::bad_alloc&) {  // the relocation table outgrew memory
    return failure(Status::kFailed, "there is not enough memory to convert " +
                                        source.file.path());
  }
  if (status.ok()) observer.endPass();
  return status;
}
