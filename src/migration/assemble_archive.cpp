#include <algorithm>
#include <cinttypes>
#include <string>

#include "console.h"
#include "migration/migration.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {

// Record positions rise strictly in file order, so a binary search finds the
// one entry a full scan would.
const SampleRelocation* findRecord(const std::vector<SampleRelocation>& table,
                                   uint32_t oldOffset) {
  auto records = table.end() - 1;  // the last entry holds no record
  auto found = std::lower_bound(
      table.begin(), records, oldOffset,
      [](const SampleRelocation& r, uint32_t key) { return r.oldOffset < key; });
  return found != records && found->oldOffset == oldOffset ? &*found : nullptr;
}

// Where the ID pass reads record heads: a mapping of the body file when
// records are small, else the body stream itself.
struct HeadSource {
  FILE* body;
  FileMap map;
  bool mapped;
};

// Records shorter than a page share pages, so a mapping ends up resident
// about whole, and it spares a system call for each of the many heads. Longer
// records are few for their bytes: a seek and a read per head costs little
// next to copying them, and the mapping, which the system fills 64 KiB at a
// time around each head, would grow with the sample data.
const uint64_t kMapHeadsBelowRecordBytes = 4096;

bool worthMapping(const std::vector<SampleRelocation>& table) {
  uint64_t records = table.size() - 1;
  return records != 0 && table.back().newOffset / records <
                             kMapHeadsBelowRecordBytes;
}

const size_t kHeadSize = kSampleHeaderSize + kWordSize;

// Writes the 36-byte record head that follows a v150 ID entry's words: the
// record's header and flag word as they lie in the body file.
void copyRecordHead(ConversionJob& job, HeadSource& heads,
                    uint32_t bodyPosition, FILE* output) {
  unsigned char head[kHeadSize];
  const unsigned char* bytes = head;
  if (heads.mapped) {
    if (uint64_t{bodyPosition} + kHeadSize > heads.map.length)
      return failJob(job, job.bodyPath + " ended while it was being read; "
                                         "was it changed during the run?");
    bytes = heads.map.bytes + bodyPosition;
  } else if (!seekTo(heads.body, bodyPosition) ||
             fread(head, kHeadSize, 1, heads.body) != 1) {
    return failStream(job, heads.body, job.bodyPath, false);
  }
  if (fwrite(bytes, kHeadSize, 1, output) != 1)
    failStream(job, output, job.outputPath, true);
}

void warnDangling(const ZKRidHeader& id, uint32_t index) {
  char soundId[16];
  snprintf(soundId, sizeof soundId, "0x%08" PRIX32, id.soundId);
  printWarning(std::string("sound ID ") + soundId + " (entry " +
               std::to_string(index) + ") points at offset " +
               std::to_string(id.sampleOffset) +
               ", where no sample record starts; it keeps its old offset "
               "and size, and its copy of the record head is left as zeros");
}

void rebuildIdTable(ConversionJob& job, HeadSource& heads, FILE* output) {
  FILE* source = job.source;
  const ZKRheader& header = job.header;
  bool v130 = job.sourceVersion == kVersion130;
  uint32_t sampleAreaStart = kHeaderSize + kIdEntrySize150 * header.idCount;
  if (!seekTo(source, header.idTableOffset))
    return failStream(job, source, job.sourcePath, false);

  for (uint32_t j = 0; j < header.idCount; ++j) {
    ZKRidHeader id;
    uint32_t legacyWord, extraWord1 = 0, extraWord2 = 0;
    if (!readZKRidHeader(id, source) || !readWord(legacyWord, source) ||
        (!v130 && (!readWord(extraWord1, source) ||
                   !readWord(extraWord2, source))))
      return failStream(job, source, job.sourcePath, false);

    const SampleRelocation* record = findRecord(job.relocations, id.sampleOffset);
    if (record) {
      id.sampleOffset = sampleAreaStart + record->newOffset;
      id.sampleSize = record->newSize;
    } else {
      warnDangling(id, j);
    }
    if (!writeZKRidHeader(id, output) || !writeWord(extraWord1, output) ||
        !writeWord(extraWord2, output))
      return failStream(job, output, job.outputPath, true);

    if (record) {
      copyRecordHead(job, heads, record->newOffset, output);
    } else {
      static const unsigned char kNoHead[kSampleHeaderSize + kWordSize] = {};
      if (fwrite(kNoHead, sizeof kNoHead, 1, output) != 1)
        failStream(job, output, job.outputPath, true);
    }
    if (jobFailed(job)) return;
  }
}

void appendBody(ConversionJob& job, FILE* body, FILE* output) {
  uint64_t length = 0;
  if (!fileLength(body, &length) || !seekTo(body, 0))
    return failStream(job, body, job.bodyPath, false);
  uint64_t at = kHeaderSize + uint64_t{kIdEntrySize150} * job.header.idCount;
  moveBytes(job, body, job.bodyPath, 0, output, job.outputPath, at, length);
}

void writeOutput(ConversionJob& job, FILE* body, FILE* output) {
  if (!writeZKRheader(job.header, output))
    return failStream(job, output, job.outputPath, true);
  printLine("Updating Sound IDs Table...");
  HeadSource heads = {body, FileMap(), worthMapping(job.relocations)};
  std::string err;
  if (heads.mapped && !mapForReading(body, job.bodyPath, &heads.map, &err))
    return failJob(job, err);
  rebuildIdTable(job, heads, output);
  unmapFile(&heads.map);
  closeReadFile(job.source);
  if (jobFailed(job)) return;
  printLine("Appending Sound Samples (HWL) Table and Foley Table...");
  appendBody(job, body, output);
}

}  // namespace

void assembleArchive(ConversionJob& job) {
  if (jobFailed(job)) return;
  printLine("Writing updated ZKR Header...");

  std::vector<char> outputBuffer;
  FILE* output = createWorkFile(job, job.outputPath, outputBuffer);
  if (!output) return;
  job.outputToRemove = true;

  std::string err;
  FILE* body = openForReading(job.bodyPath, &err);
  // Without a mapping the body is read at a new place for every ID, and a
  // seek throws the stream's buffer away: a buffer of one record head keeps
  // each refill small. The final copy reads in chunks larger than it.
  char headBuffer[64];
  if (!body) {
    failJob(job, err);
  } else {
    setvbuf(body, headBuffer, _IOFBF, sizeof headBuffer);
    writeOutput(job, body, output);
    closeReadFile(body);
  }
  closeWrittenFile(job, output, job.outputPath);
}

void replaceSource(ConversionJob& job) {
  if (jobFailed(job)) return;
  std::string err;
  if (!deleteFile(job.bodyPath, &err)) return failJob(job, err);
  job.bodyToRemove = false;

  switch (renameNoReplace(job.sourcePath, job.backupPath, &err)) {
    case kRenamed:
      break;
    case kRenameTargetExists:
      // The finished archive is worth keeping: only its last step failed.
      job.outputToRemove = false;
      return failJob(job, job.backupPath + " already exists and was left "
                                           "untouched, so " +
                              job.sourcePath +
                              " was not replaced; the converted archive is " +
                              job.outputPath);
    case kRenameFailed:
      return failJob(job, err);
  }

  if (renameNoReplace(job.outputPath, job.sourcePath, &err) == kRenamed) {
    job.outputToRemove = false;
    return;
  }
  // Put the source back under its own name rather than leave the user
  // without a file at the path they dropped.
  std::string undoErr;
  if (renameNoReplace(job.backupPath, job.sourcePath, &undoErr) == kRenamed)
    return failJob(job, err + "; " + job.sourcePath + " was left as it was");
  job.outputToRemove = false;
  failJob(job, err + "; the original archive is now " + job.backupPath +
                   " and the converted one " + job.outputPath);
}
