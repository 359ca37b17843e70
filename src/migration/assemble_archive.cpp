#include <algorithm>
#include <cinttypes>
#include <string>

#include "console.h"
#include "migration/migration.h"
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

// Writes the 36-byte record head that follows a v150 ID entry's words.
void copyRecordHead(ConversionJob& job, FILE* body, uint32_t bodyPosition,
                    FILE* output) {
  ZKRsampleHeader head;
  uint32_t extensionFlag;
  if (!seekTo(body, bodyPosition) || !readZKRsampleHeader(head, body) ||
      !readWord(extensionFlag, body))
    return failStream(job, body, job.bodyPath, false);
  if (!writeZKRsampleHeader(head, output) || !writeWord(extensionFlag, output))
    return failStream(job, output, job.outputPath, true);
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

void rebuildIdTable(ConversionJob& job, FILE* body, FILE* output) {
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
      copyRecordHead(job, body, record->newOffset, output);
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
  // The body pass kept the whole archive within 32-bit offsets.
  if (!copyBytes(body, output, static_cast<uint32_t>(length)))
    return failCopy(job, body, job.bodyPath, output, job.outputPath);
}

void writeOutput(ConversionJob& job, FILE* body, FILE* output) {
  if (!writeZKRheader(job.header, output))
    return failStream(job, output, job.outputPath, true);
  printLine("Updating Sound IDs Table...");
  rebuildIdTable(job, body, output);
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
  // The body is read at a new place for every ID, and a seek throws the
  // stream's buffer away: a buffer of one record head keeps each refill
  // small. The final copy reads in chunks larger than it, past the buffer.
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
