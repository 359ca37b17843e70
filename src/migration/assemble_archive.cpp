#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "console/console.h"
#include "migration/migration.h"
#include "platform/file_identity.h"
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

// Records shorter than a page share pages, so a mapping ends up resident
// about whole, and it spares a system call for each of the many heads. Longer
// records are few for their bytes: a seek and a read per head costs little
// next to copying them, and the mapping, which the system fills 64 KiB at a
// time around each head, would grow with the sample data.
bool worthMapping(const ConversionJob& job) {
  const std::vector<SampleRelocation>& table = job.layout.relocations;
  uint64_t records = table.size() - 1;
  return records != 0 && table.back().newOffset / records <
                             job.fastPaths.mapHeadsBelowRecordBytes;
}

// Where the ID pass reads record heads: a mapping of the body file when
// records are small, else the body stream itself. The mapping only saves
// time: when the system refuses it (no address space left, a filesystem
// without mappings) the heads come from the stream.
class HeadSource {
 public:
  HeadSource(RunFile& body, bool tryMapping) : body_(body) {
    mapped_ = tryMapping &&
              mapForReading(body.stream(), body.path(), &map_).ok();
  }
  ~HeadSource() { unmapFile(&map_); }
  HeadSource(const HeadSource&) = delete;
  HeadSource& operator=(const HeadSource&) = delete;

  static const size_t kHeadSize = kSampleHeaderSize + kWordSize;

  // Fetches the 36-byte record head that follows a v150 ID entry's words:
  // the record's header and flag word as they lie in the body file.
  bool read(uint32_t bodyPosition, unsigned char* head, std::string* err) {
    if (!mapped_) {
      if (!succeeded(seekTo(body_.stream(), body_.path(), bodyPosition), err))
        return false;
      if (fread(head, kHeadSize, 1, body_.stream()) != 1)
        return streamFailed(body_, false, err);
    } else if (uint64_t{bodyPosition} + kHeadSize > map_.length) {
      *err = body_.path() +
             " ended while it was being read; was it changed during the run?";
      return false;
    } else {
      memcpy(head, map_.bytes + bodyPosition, kHeadSize);
    }
    return true;
  }

 private:
  RunFile& body_;
  FileMap map_;
  bool mapped_ = false;
};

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
  unsigned char head[HeadSource::kHeadSize];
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
         fwrite(entry.head, HeadSource::kHeadSize, 1, output) == 1;
}

bool rebuildIdTable(ConversionJob& job, std::string* err) {
  FILE* source = job.source.stream();
  FILE* output = job.output.stream();
  const ZKRheader& header = job.header;
  const V150Layout& layout = job.layout;
  bool v130 = job.sourceVersion == kVersion130;
  if (!succeeded(seekTo(source, job.sourcePath, header.idTableOffset), err))
    return false;
  HeadSource heads(job.body, worthMapping(job));

  std::vector<IdEntry> batch(std::min(kIdBatch, header.idCount));
  for (uint32_t first = 0; first < header.idCount;) {
    if (!keepGoing(err)) return false;
    uint32_t n = std::min(kIdBatch, header.idCount - first);
    for (uint32_t i = 0; i < n; ++i)
      if (!readIdEntry(source, v130, batch[i]))
        return streamFailed(job.source, false, err);
    uint32_t keys[kIdBatch];
    const SampleRelocation* records[kIdBatch];
    for (uint32_t i = 0; i < n; ++i) keys[i] = batch[i].id.sampleOffset;
    findRecords(layout.relocations, keys, n, records);
    for (uint32_t i = 0; i < n; ++i) {
      IdEntry& entry = batch[i];
      entry.record = records[i];
      if (!entry.record)
        memset(entry.head, 0, HeadSource::kHeadSize);
      else if (!heads.read(entry.record->newOffset, entry.head, err))
        return false;
    }

    for (uint32_t i = 0; i < n; ++i, ++first) {
      IdEntry& entry = batch[i];
      if (entry.record) {
        entry.id.sampleOffset = static_cast<uint32_t>(
            layout.sampleAreaStart + entry.record->newOffset);
        entry.id.sampleSize = entry.record->newSize;
      } else {
        warnDangling(entry.id, first);
      }
      if (!writeIdEntry(output, entry))
        return streamFailed(job.output, true, err);
    }
  }
  return true;
}

// Without a mapping the body is read at a new place for every ID, and a
// seek throws the stream's buffer away: a buffer of one record head keeps
// each refill small. The final copy reads in chunks larger than it.
const size_t kHeadBufferSize = 64;

bool appendBody(ConversionJob& job, std::string* err) {
  uint64_t length = 0;
  if (!succeeded(fileLength(job.body.stream(), job.bodyPath, &length), err) ||
      !succeeded(seekTo(job.body.stream(), job.bodyPath, 0), err))
    return false;
  startProgress(length);
  if (!moveBytes(job.fastPaths.mover, job.body, job.output, length, err))
    return false;
  endProgress();
  return true;
}

}  // namespace

bool assembleArchive(ConversionJob& job, std::string* err) {
  printLine("Writing updated ZKR Header...");
  if (!createWorkFile(job, job.output, err) ||
      !succeeded(job.body.switchToReading(kHeadBufferSize), err))
    return false;
  if (!writeZKRheader(job.header, job.output.stream()))
    return streamFailed(job.output, true, err);

  printLine("Updating Sound IDs Table...");
  if (!rebuildIdTable(job, err)) return false;

  printLine("Appending Sound Samples (HWL) Table and Foley Table...");
  if (!appendBody(job, err)) return false;
  // The output is about to take the source's name: it must be on the disk
  // before the renames are. Both work files stay open, and so marked as
  // this run's, until the swap is over.
  return succeeded(job.output.flushToDisk(), err);
}

namespace {

// The names still name what this run read and wrote: another program may
// have changed the source, or put its own files where the work files were
// (after a leftover-file message sent the user to delete them, say). Then
// nothing is swapped, and nothing that is not this run's is touched. A name
// that names nothing is left to the renames to report.
bool stillTheRunsFiles(const ConversionJob& job, std::string* err) {
  FileIdentity now;
  FileStatus status = identityOfPath(job.sourcePath, &now);
  if (!succeeded(status, err)) return false;
  if (now.known && !unchanged(now, job.source.identity())) {
    *err = job.sourcePath + " changed during the run; nothing was replaced";
    return false;
  }
  for (const RunFile* file : {&job.body, &job.output}) {
    if (file->replacedAtItsPath()) {
      *err = file->path() + " was replaced by another program during the " +
             "run and was left alone; " + job.sourcePath +
             " was left as it was";
      return false;
    }
  }
  return true;
}

}  // namespace

bool replaceSource(ConversionJob& job, std::string* err) {
  if (!stillTheRunsFiles(job, err)) return false;
  // The renames do not need the body file gone: a body that cannot be
  // deleted is left to the user, and the finished archive still goes in.
  FileStatus removed = job.body.remove();
  if (!removed.ok()) {
    job.body.handOver();
    printWarning(job.bodyPath + " could not be removed: " +
                 clause(removed.reason) + "; delete it");
  }

  // The source stays open until it is renamed: on Windows its handle keeps
  // other programs from writing to it during the run.
  FileStatus status = renameNoReplace(job.sourcePath, job.backupPath);
  job.source.close();
  if (status.inUse()) {
    *err = job.sourcePath +
           " is in use by another program; close it and drop the file again";
    return false;
  }
  if (status.alreadyExists()) {
    // The finished archive is worth keeping: only its last step failed.
    job.output.handOver();
    *err = job.backupPath + " already exists and was left untouched, so " +
           job.sourcePath + " was not replaced; the converted archive is " +
           job.outputPath;
    return false;
  }
  if (!succeeded(status, err)) return false;

  status = renameNoReplace(job.outputPath, job.sourcePath);
  if (status.ok()) {
    job.output.handOver();
    job.output.close();  // written and on the disk
    FileStatus attributes = matchAttributes(job.backupPath, job.sourcePath);
    if (!attributes.ok()) printWarning(attributes.message);
    // "Done!" promises the new names survive a power cut too.
    status = syncFolderOf(job.sourcePath);
    if (status.ok()) return true;
    if (status.notSupported()) {
      printWarning(clause(status.message) + "; " + job.sourcePath +
                   " was converted, but a power cut before the system writes "
                   "the folder may undo the renames");
      return true;
    }
    *err = job.sourcePath + " was converted and the original is " +
           job.backupPath + ", but " + status.message;
    return false;
  }
  // Put the source back under its own name rather than leave the user
  // without a file at the path they dropped.
  if (renameNoReplace(job.backupPath, job.sourcePath).ok()) {
    *err = clause(status.message) + "; " + job.sourcePath +
           " was left as it was";
    return false;
  }
  job.output.handOver();
  *err = clause(status.message) + "; the original archive is now " +
         job.backupPath +
         " and the converted one " + job.outputPath;
  return false;
}
