#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "migration/bulk_io.h"
#include "migration/migration.h"
#include "migration/record_heads.h"
#include "migration/record_index.h"
#include "platform/legacy_streams.h"

namespace {

// Records shorter than a page share pages, so a mapping ends up resident
// about whole, and it spares a system call for each of the many heads. Longer
// records are few for their bytes: a seek and a read per head costs little
// next to copying them, and the mapping, which the system fills 64 KiB at a
// time around each head, would grow with the sample data.
bool worthMapping(const ConversionJob& job) {
  const std::vector<SampleRelocation>& table = job.v150.relocations;
  uint64_t records = table.size() - 1;
  return records != 0 && table.back().newOffset / records <
                             job.fastPaths.mapHeadsBelowRecordBytes;
}

void warnDangling(RunObserver& observer, const ZKRidHeader& id,
                  uint32_t index) {
  char soundId[16];
  snprintf(soundId, sizeof soundId, "0x%08" PRIX32, id.soundId);
  observer.warning(std::string("sound ID ") + soundId + " (entry " +
                   std::to_string(index) + ") points at offset " +
                   std::to_string(id.sampleOffset) +
                   ", where no sample record starts; it keeps its old offset "
                   "and size, and its copy of the record head is left as "
                   "zeros");
}

// IDs go through the pass in batches of this many. Random IDs over a large
// table make every lookup and head read wait for memory; within a batch they
// do not depend on each other, so the processor overlaps those waits.
const uint32_t kIdBatchSize = 256;

// Reads the source's sound-ID table through `source`, and writes each entry
// in its v150 form: the ID header pointing at the converted record, and a
// copy of that record's head.
bool rebuildIdTable(ConversionJob& job, std::string* err) {
  const ZKRheader& header = job.sourceHeader;
  const ArchiveLayout& layout = *job.sourceLayout;
  const V150Layout& v150 = job.v150;
  ReadWindow source(job.source);
  WriteBuffer output(job.output, job.fastPaths.mover);
  HeadSource heads(job.body, worthMapping(job));
  const RecordIndex index(v150.relocations);

  uint64_t position = idTableStart(header, layout);
  ZKRidEntry entries[kIdBatchSize];
  uint32_t keys[kIdBatchSize];
  const SampleRelocation* records[kIdBatchSize];
  for (uint32_t first = 0; first < header.idCount;) {
    if (!keepGoing(err)) return false;
    uint32_t n = std::min(kIdBatchSize, header.idCount - first);
    const unsigned char* bytes = nullptr;
    if (!source.fetch(position, size_t{n} * layout.idEntrySize, &bytes, err))
      return false;
    position += uint64_t{n} * layout.idEntrySize;
    for (uint32_t i = 0; i < n; ++i) {
      entries[i] = decodeIdEntry(bytes + size_t{i} * layout.idEntrySize,
                                 layout);
      keys[i] = entries[i].id.sampleOffset;
    }
    index.find(keys, n, records);
    for (uint32_t i = 0; i < n; ++i)
      if (records[i]) heads.prefetch(records[i]->newOffset);
    for (uint32_t i = 0; i < n; ++i)
      if (records[i] &&
          !heads.read(records[i]->newOffset, &entries[i].head, err))
        return false;

    unsigned char* out = output.reserve(size_t{n} * kIdEntrySize150, err);
    if (!out) return false;
    for (uint32_t i = 0; i < n; ++i, ++first) {
      ZKRidEntry& entry = entries[i];
      if (records[i]) {
        entry.id.sampleOffset = static_cast<uint32_t>(
            v150.sampleAreaStart + records[i]->newOffset);
        entry.id.sampleSize = records[i]->newSize;
      } else {
        warnDangling(job.observer, entry.id, first);
      }
      encodeV150IdEntry(entry, out + size_t{i} * kIdEntrySize150);
    }
  }
  return output.flush(err);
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
  job.observer.startPass(length);
  if (!moveBytes(job.fastPaths.mover, job.body, job.output, length, err))
    return false;
  job.observer.endPass();
  return true;
}

}  // namespace

bool assembleArchive(ConversionJob& job, std::string* err) {
  job.observer.stage("Writing updated ZKR Header...");
  if (!createWorkFile(job, job.output, err) ||
      !succeeded(job.body.switchToReading(kHeadBufferSize), err))
    return false;
  if (!writeZKRheader(job.v150Header, job.output.stream()))
    return streamFailed(job.output, true, err);

  job.observer.stage("Updating Sound IDs Table...");
  if (!rebuildIdTable(job, err)) return false;

  job.observer.stage("Appending Sound Samples (HWL) Table and Foley Table...");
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
    job.observer.warning(job.bodyPath + " could not be removed: " +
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
    if (!attributes.ok()) job.observer.warning(attributes.message);
    // "Done!" promises the new names survive a power cut too.
    status = syncFolderOf(job.sourcePath);
    if (status.ok()) return true;
    if (status.notSupported()) {
      job.observer.warning(
          clause(status.message) + "; " + job.sourcePath +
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
