#include "migration/assemble_archive.h"

#include <algorithm>
#include <string>

#include "archive/archive_text.h"
#include "archive/offset_index.h"
#include "migration/run_files.h"
#include "platform/process.h"

namespace {

void warnDangling(RunObserver& observer, const ZKRidHeader& id,
                  uint32_t index) {
  observer.warning("sound ID " + hexWord(id.soundId) + " (entry " +
                   std::to_string(index) + ") points at offset " +
                   std::to_string(id.sampleOffset) +
                   ", where no sample record starts; it keeps its old offset "
                   "and size, and its copy of the record head is left as "
                   "zeros");
}

// Reads the source's sound-ID table and writes each entry in its v150
// form: the ID header pointing at the converted record, and a copy of that
// record's head, as the body pass converted it.
Status rebuildIdTable(const Source& source, const BodyPlan& plan,
                      const ConvertedBody& converted, WriteBuffer& output,
                      RunObserver& observer) {
  const ZKRheader& header = source.header;
  const ArchiveLayout& layout = *source.layout;
  ReadWindow read(source.file);
  const std::vector<SampleRelocation>& records = converted.relocations;
  const uint32_t recordCount = static_cast<uint32_t>(records.size() - 1);
  std::vector<uint32_t> buckets;
  if (recordCount != 0)
    buckets.resize(
        OffsetIndex::bucketWords(recordCount, records.front().oldOffset,
                                 records[recordCount - 1].oldOffset));
  const OffsetIndex index(&records[0].oldOffset, sizeof(SampleRelocation),
                          recordCount, buckets.data());

  uint64_t position = idTableStart(header, layout);
  ZKRidEntry entries[kIdBatchSize];
  uint32_t found[kIdBatchSize];
  for (uint32_t first = 0; first < header.idCount;) {
    Status status = keepGoing();
    if (!status.ok()) return status;
    uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>(kIdBatchSize, header.idCount - first));
    const unsigned char* bytes =
        read.fetch(position, size_t{n} * layout.idEntrySize, &status);
    if (!bytes) return status;
    position += uint64_t{n} * layout.idEntrySize;
    decodeIdBatch(bytes, n, layout, index, entries, found);

    unsigned char* out = output.reserve(size_t{n} * kIdEntrySize150, &status);
    if (!out) return status;
    for (uint32_t i = 0; i < n; ++i, ++first) {
      ZKRidEntry& entry = entries[i];
      if (found[i] != OffsetIndex::kNone) {
        const SampleRelocation& record = records[found[i]];
        entry.id.sampleOffset =
            static_cast<uint32_t>(plan.v150SampleAreaStart + record.newOffset);
        entry.id.sampleSize = record.newSize;
        entry.head = record.head;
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
  std::vector<std::string> warnings;
  Status status = createWorkFile(source.file, output, &warnings);
  if (!status.ok()) return status;
  for (const std::string& warning : warnings) observer.warning(warning);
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
