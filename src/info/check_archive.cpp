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

std::string num(uint64_t value) { return std::to_string(value); }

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
void noteDangling(const WarningSink& warn, const OpenFile& file, uint64_t at,
                  const std::string& what, uint64_t* dangling) {
  warn(at + 4, faultAt(file, at + 4, what).text);
  ++*dangling;
}

// One v150 entry against the record it names. A sound ID that names no
// record is what the converter writes for a dangling ID: its head copy is
// then all zero, and it is only worth a warning.
bool checkV150Id(const OpenFile& file, const SampleArea& area,
                 uint64_t index, uint64_t at, const ZKRidEntry& entry,
                 long long record, const WarningSink& warn, uint64_t* dangling,
                 Failure* err) {
  // The head the walk kept is the record's 32-byte header and flag word:
  // v150 records all have the flag word.
  if (record >= 0) {
    const RecordHead kept =
        decodeRecordHead(area.head(static_cast<size_t>(record)));
    if (entry.id.sampleSize == recordLength(area, static_cast<size_t>(record)) &&
        memcmp(&kept, &entry.head, sizeof kept) == 0)
      return true;
  }
  uint32_t copy[kRecordHeadWords];
  recordHeadWords(entry.head, copy);
  if (record < 0) {
    std::string where =
        pointsAt(entry, index, ", where no sample record starts");
    if (!allZero(copy)) {
      *err = faultAt(file, at + 4,
                     where + ", yet its copy of a record head is not zero");
      return false;
    }
    noteDangling(warn, file, at, where, dangling);
    return true;
  }
  uint64_t length = recordLength(area, static_cast<size_t>(record));
  uint32_t head[kRecordHeadWords];
  recordHeadWords(decodeRecordHead(area.head(static_cast<size_t>(record))),
                  head);
  // A dangling ID keeps its old offset, which may by chance be where a
  // converted record now starts: a zero head that does not fit that record
  // marks it.
  bool fits = entry.id.sampleSize == length &&
              std::equal(head, head + kRecordHeadWords, copy);
  if (!fits && allZero(copy)) {
    noteDangling(warn, file, at,
                 pointsAt(entry, index,
                          " with a zero head copy that does not fit the "
                          "sample record starting there; it is taken for "
                          "one that named no record"),
                 dangling);
    return true;
  }
  if (entry.id.sampleSize != length) {
    *err =
        faultAt(file, at + 8,
                soundIdName(entry, index) + " has sampleSize " +
                    num(entry.id.sampleSize) + ", but sample record " +
                    num(record) + " at offset " + num(entry.id.sampleOffset) +
                    " is " + num(length) + " bytes long");
    return false;
  }
  for (int w = 0; w < kRecordHeadWords; ++w) {
    if (head[w] == copy[w]) continue;
    *err =
        faultAt(file, at + 20 + 4 * w,
                soundIdName(entry, index) + "'s copy of " + kHeadWordNames[w] +
                    " is " + hexWord(copy[w]) + ", but sample record " +
                    num(record) + " at offset " + num(entry.id.sampleOffset) +
                    " holds " + hexWord(head[w]));
    return false;
  }
  return true;
}

bool checkIds(const OpenFile& file, const ZKRheader& header,
              const ArchiveLayout& layout, const SampleArea& area,
              const WarningSink& warn, uint64_t* dangling, Failure* err) {
  uint64_t start = idTableStart(header, layout);
  IdBatchReader reader(file, header, layout, area);
  IdBatch batch;
  for (uint64_t first = 0; first < header.idCount; first += batch.count) {
    if (!reader.read(first, header.idCount, &batch, err)) return false;
    for (size_t i = 0; i < batch.count; ++i) {
      uint64_t j = first + i;
      uint64_t at = start + j * layout.idEntrySize;
      const ZKRidEntry& entry = batch.entries[i];
      if (layout.version == kVersion150) {
        if (!checkV150Id(file, area, j, at, entry, batch.records[i], warn,
                         dangling, err))
          return false;
      } else if (batch.records[i] < 0) {
        noteDangling(warn, file, at,
                     pointsAt(entry, j,
                              ", where no sample record starts; zkrupdate "
                              "will keep its offset and size and give it an "
                              "all-zero record head"),
                     dangling);
      }
    }
  }
  return true;
}

// Everything but the sound IDs, in file order after the ID table's extent.
bool checkV150Structure(const OpenFile& file, const ZKRheader& header,
                        const ArchiveLayout& layout, SampleArea* area,
                        Failure* err) {
  if (!idTableFits(file, header, layout, err) ||
      !locateSampleArea(file, header, layout, area, err) ||
      !walkSampleArea(file, header, true, true, area, err))
    return false;
  if (header.foleyTableOffset != area->end) {
    *err =
        faultAt(file, 16,
                "foleyTableOffset is " + num(header.foleyTableOffset) +
                    ", but the sample area ends at offset " + num(area->end));
    return false;
  }
  if (!foleyTableFits(file, header, layout, area->end, err)) return false;
  uint64_t end = area->end + uint64_t{header.foleyCount} * kFoleyEntrySize150;
  if (file.length() != end) {
    *err = faultAt(file, end,
                   "the file goes on for " + num(file.length() - end) +
                       " bytes after the end of the Foley table");
    return false;
  }
  if (end > kMaxArchiveLength) {
    *err = faultAt(file, kMaxArchiveLength,
                   "the archive is " + num(end) +
                       " bytes long; a v150 "
                       "archive ends by offset " +
                       num(kMaxArchiveLength));
    return false;
  }
  return true;
}

// What the converter needs of a beta archive: every ID entry, record and
// Foley entry inside the file, and a v150 form that 32-bit offsets reach.
bool checkBetaStructure(const OpenFile& file, const ZKRheader& header,
                        const ArchiveLayout& layout, SampleArea* area,
                        uint64_t* convertedLength, Failure* err) {
  if (!idTableFits(file, header, layout, err) ||
      !locateSampleArea(file, header, layout, area, err) ||
      !walkSampleArea(file, header, false, false, area, err) ||
      !foleyTableFits(file, header, layout, area->end, err))
    return false;
  // Each record of format code 100 gains its 4-byte flag word.
  *convertedLength = v150SampleAreaStart(header.idCount) +
                     (area->end - area->start) + 4 * area->format100Count +
                     uint64_t{kFoleyEntrySize150} * header.foleyCount;
  if (*convertedLength > kMaxArchiveLength) {
    *err = failureOf(file.path(), file.path() + ": its v150 form would be " + num(*convertedLength) +
           " bytes, more than the " + num(kMaxArchiveLength) +
           " a ZKR archive can address; zkrupdate cannot convert it");
    return false;
  }
  return true;
}

}  // namespace

void checkArchiveFile(const std::string& path, const WarningSink& warn,
                      CheckResult* result) {
  *result = CheckResult();
  OpenFile file;
  ZKRheader header;
  ArchiveLayout layout = {};
  SampleArea area;
  Failure& err = result->problem;
  result->opened = openArchive(path, &file, &err);
  bool ok = result->opened && readArchiveHeader(file, &header, &err);
  result->length = file.length();
  if (ok) {
    result->headerRead = true;
    result->version = header.version;
    result->idCount = header.idCount;
    result->sampleCount = header.sampleCount;
    result->foleyCount = header.foleyCount;
  }
  const ArchiveLayout* found = ok ? layoutForVersion(header.version) : nullptr;
  if (ok && !found) {
    err = faultAt(file, 0,
                  "version word " + hexWord(header.version) +
                      " is older than v130; zkrupdate cannot convert it");
    ok = false;
  }
  if (found) layout = *found;
  bool v150 = ok && layout.version == kVersion150;
  if (ok)
    ok = v150 ? checkV150Structure(file, header, layout, &area, &err)
              : checkBetaStructure(file, header, layout, &area,
                                   &result->convertedLength, &err);
  ok =
      ok && checkIds(file, header, layout, area, warn, &result->dangling, &err);
  if (ok) {
    result->verdict = v150 ? kConsistentV150 : kConvertibleBeta;
    err = Failure();
  }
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

bool checkArchive(const std::string& path, FILE* out, FILE* warnings,
                  std::string* err) {
  CheckResult result;
  checkArchiveFile(
      path,
      [warnings](uint64_t, const std::string& text) {
        fprintf(warnings, "Warning: %s\n", text.c_str());
      },
      &result);
  if (result.verdict == kBroken) {
    *err = result.problem.text;
    return false;
  }
  fputs(checkOkLine(path, result).c_str(), out);
  return true;
}
