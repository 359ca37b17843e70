#include "migration/assemble_archive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "migration/keep_going.h"
#include "migration/record_index.h"
#include "migration/run_files.h"

namespace {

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
// table make every lookup wait for memory; within a batch they do not
// depend on each other, so the processor overlaps those waits.
const uint32_t kIdBatchSize = 256;

// Reads the source's sound-ID table and writes each entry in its v150
// form: the ID header pointing at the converted record, and a copy of that
// record's head, as the body pass converted it.
Status rebuildIdTable(const Source& source, const BodyPlan& plan,
                      const ConvertedBody& converted, WriteBuffer& output,
                      RunObserver& observer) {
  const ZKRheader& header = source.header;
  const ArchiveLayout& layout = *source.layout;
  ReadWindow read(source.file);
  const RecordIndex index(converted.relocations);

  uint64_t position = idTableStart(header, layout);
  ZKRidEntry entries[kIdBatchSize];
  uint32_t keys[kIdBatchSize];
  const SampleRelocation* records[kIdBatchSize];
  for (uint32_t first = 0; first < header.idCount;) {
    Status status = keepGoing();
    if (!status.ok()) return status;
    uint32_t n = std::min(kIdBatchSize, header.idCount - first);
    const unsigned char* bytes =
        read.fetch(position, size_t{n} * layout.idEntrySize, &status);
    if (!bytes) return status;
    position += uint64_t{n} * layout.idEntrySize;
    for (uint32_t i = 0; i < n; ++i) {
      entries[i] = decodeIdEntry(bytes + size_t{i} * layout.idEntrySize,
                                 layout);
      keys[i] = entries[i].id.sampleOffset;
    }
    index.find(keys, n, records);

    unsigned char* out = output.reserve(size_t{n} * kIdEntrySize150, &status);
    if (!out) return status;
    for (uint32_t i = 0; i < n; ++i, ++first) {
      ZKRidEntry& entry = entries[i];
      if (records[i]) {
        entry.id.sampleOffset = static_cast<uint32_t>(
            plan.v150SampleAreaStart + records[i]->newOffset);
        entry.id.sampleSize = records[i]->newSize;
        entry.head = records[i]->head;
      } else {
        warnDangling(observer, entry.id, first);
      }
      encodeV150IdEntry(entry, out + size_t{i} * kIdEntrySize150);
    }
  }
  return output.flush();
}

}  // namespace

Status assembleArchive(const Source& source, const BodyPlan& plan,
                       const ConvertedBody& converted, const File& body,
                       WorkFile* output, const FastPaths& paths,
                       RunObserver& observer) {
  observer.stage("Writing updated ZKR Header...");
  Status owner;
  Status status = createWorkFile(source.file, output, &owner);
  if (!status.ok()) return status;
  if (!owner.ok()) observer.warning(owner.message);
  unsigned char head[kHeaderSize];
  encodeZKRheader(converted.v150Header, head);
  status = output->file().append(head, kHeaderSize);
  if (!status.ok()) return status;

  WriteBuffer write(output->file(), paths, observer);
  observer.stage("Updating Sound IDs Table...");
  status = rebuildIdTable(source, plan, converted, write, observer);
  if (!status.ok()) return status;

  observer.stage("Appending Sound Samples (HWL) Table and Foley Table...");
  observer.startPass(body.length());
  ReadWindow read(body);
  status = write.moveFrom(read, 0, body.length());
  if (status.ok()) status = write.flush();
  if (!status.ok()) return status;
  observer.endPass();
  // The output is about to take the source's name: it must be on the disk
  // before the renames are.
  return output->file().sync();
}
