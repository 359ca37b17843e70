// The check re-derives every position from the layout rules and the file's
// own words, sharing nothing with the converter but the record definitions,
// so a converter fault shows up here as an inconsistency.
#include <algorithm>
#include <cstring>
#include <string>

#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "platform/file_system.h"

namespace {

// The check keeps a digest of each record's head; a beta archive's sound
// IDs have no copy of it to compare, so there the digests go unused.
using CheckedArea = SampleArea<CheckedRecord>;

std::string num(uint64_t value) { return decimal(value); }

std::string soundIdName(const ZKRidEntry& entry, uint64_t index) {
  return "sound ID " + hexWord(entry.id.soundId) + " (entry " + num(index) +
         ")";
}

const char* const kHeadWordNames[kRecordHeadWords] = {
    "word 0", "formatCode", "sizeWord", "word 3",       "dataSize",
    "word 5", "word 6",     "word 7",   "extensionFlag"};

bool allZero(const uint32_t (&words)[kRecordHeadWords]) {
  for (uint32_t w : words)
    if (w != 0) return false;
  return true;
}

// The start of every message about where a sound ID points.
std::string pointsAt(const ZKRidEntry& entry, uint64_t index,
                     const char* rest) {
  return soundIdName(entry, index) + " points at offset " +
         num(entry.id.sampleOffset) + rest;
}

// Counts a sound ID that names no record, with a warning at its offset word.
void noteDangling(const WarningSink& warn, uint64_t at,
                  const std::string& what, uint64_t* dangling) {
  warn(faultAt(at + 4, what));
  ++*dangling;
}

// Whether a v150 entry fits the record it names, as nearly all do: its
// size, and the digest of its head copy against the one the walk kept of
// the record's 32-byte header and flag word (v150 records all have the
// flag word).
inline bool fitsItsRecord(const CheckedArea& area, const ZKRidEntry& entry,
                          uint32_t record) {
  return record != OffsetIndex::kNone &&
         entry.id.sampleSize == area.recordLength(record) &&
         headDigest(entry.head) == digestOf(area.records[record]);
}

// What is wrong with a v150 entry that does not fit. A sound ID that names
// no record is what the converter writes for a dangling ID: its head copy
// is then all zero, and it is only worth a warning.
Status checkV150Id(const File& file, const CheckedArea& area, uint64_t index,
                   uint64_t at, const ZKRidEntry& entry, uint32_t record,
                   const WarningSink& warn, uint64_t* dangling) {
  const bool found = record != OffsetIndex::kNone;
  uint32_t copy[kRecordHeadWords];
  recordHeadWords(entry.head, copy);
  if (!found) {
    std::string where =
        pointsAt(entry, index, ", where no sample record starts");
    if (!allZero(copy))
      return faultAt(at + 4,
                     where + ", yet its copy of a record head is not zero");
    noteDangling(warn, at, where, dangling);
    return Status();
  }
  uint64_t length = area.recordLength(record);
  RecordShape shape;
  Status status = readRecord(file, record, area.startOf(record), &shape);
  if (!status.ok()) return status;
  uint32_t head[kRecordHeadWords];
  recordHeadWords(shape.head, head);
  // A dangling ID keeps its old offset, which may by chance be where a
  // converted record now starts: a zero head that does not fit that record
  // marks it.
  bool fits = entry.id.sampleSize == length &&
              std::equal(head, head + kRecordHeadWords, copy);
  if (!fits && allZero(copy)) {
    noteDangling(warn, at,
                 pointsAt(entry, index,
                          " with a zero head copy that does not fit the "
                          "sample record starting there; it is taken for "
                          "one that named no record"),
                 dangling);
    return Status();
  }
  if (entry.id.sampleSize != length)
    return faultAt(at + 8, soundIdName(entry, index) + " has sampleSize " +
                               num(entry.id.sampleSize) +
                               ", but sample record " + num(record) +
                               " at offset " + num(entry.id.sampleOffset) +
                               " is " + num(length) + " bytes long");
  for (int w = 0; w < kRecordHeadWords; ++w) {
    if (head[w] == copy[w]) continue;
    return faultAt(at + 20 + 4 * w,
                   soundIdName(entry, index) + "'s copy of " +
                       kHeadWordNames[w] + " is " + hexWord(copy[w]) +
                       ", but sample record " + num(record) + " at offset " +
                       num(entry.id.sampleOffset) + " holds " +
                       hexWord(head[w]));
  }
  return Status();
}

Status checkIds(const File& file, const ZKRheader& header,
                const ArchiveLayout& layout, const CheckedArea& area,
                const WarningSink& warn, uint64_t* dangling) {
  uint64_t start = idTableStart(header, layout);
  IdBatchReader reader(file, header, layout, area.index);
  IdBatch batch;
  for (uint64_t first = 0; first < header.idCount; first += batch.count) {
    Status status = reader.read(first, header.idCount, &batch);
    if (!status.ok()) return status;
    for (size_t i = 0; i < batch.count; ++i) {
      uint64_t j = first + i;
      uint64_t at = start + j * layout.idEntrySize;
      const ZKRidEntry& entry = batch.entries[i];
      if (layout.version == kVersion150) {
        if (fitsItsRecord(area, entry, batch.records[i])) continue;
        status = checkV150Id(file, area, j, at, entry, batch.records[i],
                             warn, dangling);
        if (!status.ok()) return status;
      } else if (batch.records[i] == OffsetIndex::kNone) {
        noteDangling(warn, at,
                     pointsAt(entry, j,
                              ", where no sample record starts; zkrupdate "
                              "will keep its offset and size and give it an "
                              "all-zero record head"),
                     dangling);
      }
    }
  }
  return Status();
}

// Everything but the sound IDs, in file order after the ID table's extent.
Status checkV150Structure(const File& file, const ZKRheader& header,
                          const ArchiveLayout& layout, CheckedArea* area) {
  Status status = idTableFits(file, header, layout);
  if (status.ok()) status = locateSampleArea(file, header, layout, area);
  if (status.ok()) status = walkSampleArea(file, header, true, area);
  if (!status.ok()) return status;
  if (header.foleyTableOffset != area->end)
    return faultAt(16, "foleyTableOffset is " + num(header.foleyTableOffset) +
                           ", but the sample area ends at offset " +
                           num(area->end));
  status = foleyTableFits(file, header, layout, area->end);
  if (!status.ok()) return status;
  uint64_t end = area->end + uint64_t{header.foleyCount} * kFoleyEntrySize150;
  if (file.length() != end)
    return faultAt(end, "the file goes on for " + num(file.length() - end) +
                            " bytes after the end of the Foley table");
  if (end > kMaxArchiveLength)
    return faultAt(kMaxArchiveLength,
                   "the archive is " + num(end) +
                       " bytes long; a v150 archive ends by offset " +
                       num(kMaxArchiveLength));
  return Status();
}

// What the converter needs of a beta archive: every ID entry, record and
// Foley entry inside the file, and a v150 form that 32-bit offsets reach.
Status checkBetaStructure(const File& file, const ZKRheader& header,
                          const ArchiveLayout& layout, CheckedArea* area,
                          uint64_t* convertedLength) {
  Status status = idTableFits(file, header, layout);
  if (status.ok()) status = locateSampleArea(file, header, layout, area);
  if (status.ok()) status = walkSampleArea(file, header, false, area);
  if (status.ok())
    status = foleyTableFits(file, header, layout, area->end);
  if (!status.ok()) return status;
  *convertedLength =
      v150SampleAreaStart(header.idCount) +
      convertedBodyLength(
          layout,
          (area->end - area->start) +
              uint64_t{header.foleyCount} * layout.foleyEntrySize,
          area->format100Count, header.foleyCount);
  if (*convertedLength > kMaxArchiveLength)
    return fault("its v150 form would be " + num(*convertedLength) +
                 " bytes, more than the " + num(kMaxArchiveLength) +
                 " a ZKR archive can address; zkrupdate cannot convert it");
  return Status();
}

}  // namespace

void checkArchiveFile(const std::string& path, const WarningSink& warn,
                      CheckResult* result) {
  *result = CheckResult();
  File file;
  ZKRheader header;
  CheckedArea area;
  Status& status = result->problem;
  status = openArchive(path, &file);
  result->opened = status.ok();
  result->length = file.length();
  if (status.ok()) status = readArchiveHeader(file, &header);
  if (!status.ok()) return;
  result->headerRead = true;
  result->version = header.version;
  result->idCount = header.idCount;
  result->sampleCount = header.sampleCount;
  result->foleyCount = header.foleyCount;
  const ArchiveLayout* layout = layoutForVersion(header.version);
  if (!layout) {
    status = faultAt(0, "version word " + hexWord(header.version) +
                            " is older than v130; zkrupdate cannot convert it");
    return;
  }
  bool v150 = layout->version == kVersion150;
  status = v150 ? checkV150Structure(file, header, *layout, &area)
                : checkBetaStructure(file, header, *layout, &area,
                                     &result->convertedLength);
  if (status.ok())
    status = checkIds(file, header, *layout, area, warn, &result->dangling);
  if (status.ok()) result->verdict = v150 ? kConsistentV150 : kConvertibleBeta;
}

std::string notHereText(const std::string& path, const CheckResult& result) {
  return path + " is a " + versionLabel(result.version) +
         " archive, but zkrupdate would refuse to convert it there: " +
         result.notHere.message;
}

std::string checkOkLine(const std::string& path, const CheckResult& result) {
  std::string counts =
      counted(result.idCount, "sound ID", "sound IDs") + ", " +
      counted(result.sampleCount, "sample record", "sample records") + ", " +
      counted(result.foleyCount, "Foley entry", "Foley entries");
  if (result.dangling != 0) counts += ", " + num(result.dangling) + " dangling";
  if (result.verdict == kConsistentV150)
    return "OK: " + path + " is a consistent v150 archive: " + counts + ", " +
           num(result.length) + " bytes\n";
  // zkrupdate takes only a lower-case ".zkr", judged on the long name.
  std::string name = withLongFileName(path);
  std::string extension = name.size() < 4 ? "" : name.substr(name.size() - 4);
  bool otherCase = extension != ".zkr" && extension.size() == 4 &&
                   extension[0] == '.' &&
                   (extension[1] | 0x20) == 'z' &&
                   (extension[2] | 0x20) == 'k' && (extension[3] | 0x20) == 'r';
  return "OK: " + path + " is a " + versionLabel(result.version) +
         (otherCase ? " archive, but zkrupdate refuses the upper-case "
                      "extension: "
                    : " archive that zkrupdate can convert: ") +
         counts +
         "; its v150 form will be " + num(result.convertedLength) +
         " bytes\n";
}
