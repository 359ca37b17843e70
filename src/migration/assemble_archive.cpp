#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "console.h"
#include "migration/migration.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {

// Record positions rise strictly in file order, so a binary search finds the
// one entry a full scan would. The searches of a batch of IDs go down the
// table in step, level by level: with random keys every probe waits for
// memory, and probes of different searches do not depend on each other, so
// the processor overlaps those waits instead of taking them one by one. The
// half is picked without a branch, which random keys would mispredict half
// the time.
void findRecords(const std::vector<SampleRelocation>& table,
                 const uint32_t* keys, size_t n,
                 const SampleRelocation** found) {
  size_t count = table.size() - 1;  // the last entry holds no record
  for (size_t i = 0; i < n; ++i) found[i] = table.data();
  if (count == 0) {
    for (size_t i = 0; i < n; ++i) found[i] = nullptr;
    return;
  }
  while (count > 1) {
    size_t half = count / 2;
    for (size_t i = 0; i < n; ++i)
      found[i] = found[i][half].oldOffset < keys[i] ? found[i] + half
                                                    : found[i];
    count -= half;
  }
  for (size_t i = 0; i < n; ++i) {
    const SampleRelocation* at = found[i] + (found[i]->oldOffset < keys[i]);
    found[i] = at != &table.back() && at->oldOffset == keys[i] ? at : nullptr;
  }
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
bool worthMapping(const ConversionJob& job) {
  const std::vector<SampleRelocation>& table = job.relocations;
  uint64_t records = table.size() - 1;
  return records != 0 && table.back().newOffset / records <
                             job.fastPaths.mapHeadsBelowRecordBytes;
}

const size_t kHeadSize = kSampleHeaderSize + kWordSize;

// Fetches the 36-byte record head that follows a v150 ID entry's words: the
// record's header and flag word as they lie in the body file.
void readRecordHead(ConversionJob& job, HeadSource& heads,
                    uint32_t bodyPosition, unsigned char* head) {
  if (!heads.mapped) {
    if (!seekTo(heads.body, bodyPosition) ||
        fread(head, kHeadSize, 1, heads.body) != 1)
      failStream(job, heads.body, job.bodyPath, false);
  } else if (uint64_t{bodyPosition} + kHeadSize > heads.map.length) {
    failJob(job, job.bodyPath + " ended while it was being read; was it "
                                "changed during the run?");
  } else {
    memcpy(head, heads.map.bytes + bodyPosition, kHeadSize);
  }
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

// One sound-ID entry on its way through the pass.
struct IdEntry {
  ZKRidHeader id;
  uint32_t extraWord1;
  uint32_t extraWord2;
  const SampleRelocation* record;  // nullptr: names no record
  unsigned char head[kHeadSize];
};

// IDs go through the pass in batches of this many. Random IDs over a large
// table make every lookup and head read wait for memory; within a batch they
// do not depend on each other, so the processor overlaps those waits.
const uint32_t kIdBatch = 256;

bool readIdEntry(FILE* source, bool v130, IdEntry& entry) {
  uint32_t legacyWord;  // dropped
  entry.extraWord1 = entry.extraWord2 = 0;
  return readZKRidHeader(entry.id, source) && readWord(legacyWord, source) &&
         (v130 || (readWord(entry.extraWord1, source) &&
                   readWord(entry.extraWord2, source)));
}

bool writeIdEntry(FILE* output, const IdEntry& entry) {
  return writeZKRidHeader(entry.id, output) &&
         writeWord(entry.extraWord1, output) &&
         writeWord(entry.extraWord2, output) &&
         fwrite(entry.head, kHeadSize, 1, output) == 1;
}

void rebuildIdTable(ConversionJob& job, HeadSource& heads, FILE* output) {
  FILE* source = job.source;
  const ZKRheader& header = job.header;
  bool v130 = job.sourceVersion == kVersion130;
  uint32_t sampleAreaStart = kHeaderSize + kIdEntrySize150 * header.idCount;
  if (!seekTo(source, header.idTableOffset))
    return failStream(job, source, job.sourcePath, false);

  std::vector<IdEntry> batch(std::min(kIdBatch, header.idCount));
  for (uint32_t first = 0; first < header.idCount;) {
    uint32_t n = std::min(kIdBatch, header.idCount - first);
    for (uint32_t i = 0; i < n; ++i)
      if (!readIdEntry(source, v130, batch[i]))
        return failStream(job, source, job.sourcePath, false);
    uint32_t keys[kIdBatch];
    const SampleRelocation* records[kIdBatch];
    for (uint32_t i = 0; i < n; ++i) keys[i] = batch[i].id.sampleOffset;
    findRecords(job.relocations, keys, n, records);
    for (uint32_t i = 0; i < n; ++i) batch[i].record = records[i];
    for (uint32_t i = 0; i < n && !jobFailed(job); ++i) {
      IdEntry& entry = batch[i];
      if (entry.record)
        readRecordHead(job, heads, entry.record->newOffset, entry.head);
      else
        memset(entry.head, 0, kHeadSize);
    }
    if (jobFailed(job)) return;

    for (uint32_t i = 0; i < n; ++i, ++first) {
      IdEntry& entry = batch[i];
      if (entry.record) {
        entry.id.sampleOffset = sampleAreaStart + entry.record->newOffset;
        entry.id.sampleSize = entry.record->newSize;
      } else {
        warnDangling(entry.id, first);
      }
      if (!writeIdEntry(output, entry))
        return failStream(job, output, job.outputPath, true);
    }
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
  HeadSource heads = {body, FileMap(), worthMapping(job)};
  // The mapping only saves time: when the system refuses it (no address
  // space left, a filesystem without mappings) the heads come from the
  // stream.
  std::string ignored;
  if (heads.mapped && !mapForReading(body, job.bodyPath, &heads.map, &ignored))
    heads.mapped = false;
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

  static char outputBuffer[kWorkFileBufferSize];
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
  // The output is about to take the source's name: it must be on the disk
  // before the renames are.
  if (!jobFailed(job)) {
    if (fflush(output) != 0)
      failStream(job, output, job.outputPath, true);
    else if (!syncToDisk(output, job.outputPath, &err))
      failJob(job, err);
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
