#include "migration/assemble_archive.h"

#include <algorithm>
#include <cstring>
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

// A digest of what the run wrote in front of the body, to hold what the
// drive gives back against. Four lanes of 64-bit words, so that the
// multiplications overlap; every piece the digest takes is whole words
// (the header is 24 bytes, an ID entry 56).
class FrontDigest {
 public:
  void add(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i + kWord <= count; i += kWord, ++words_) {
      uint64_t word;
      memcpy(&word, bytes + i, kWord);
      uint64_t& lane = lanes_[words_ & 3];
      lane = rotate((lane ^ word) * 0x9E3779B97F4A7C15u) * 0xC2B2AE3D27D4EB4Fu;
    }
  }
  bool operator==(const FrontDigest& other) const {
    return words_ == other.words_ &&
           std::equal(lanes_, lanes_ + 4, other.lanes_);
  }

 private:
  static const size_t kWord = 8;
  static uint64_t rotate(uint64_t x) { return x << 31 | x >> 33; }
  uint64_t lanes_[4] = {1, 2, 3, 4};
  uint64_t words_ = 0;
};

// Reads the source's sound-ID table and writes each entry in its v150
// form: the ID header pointing at the converted record, and a copy of that
// record's head, as the body pass converted it. With `digest`, every entry
// written goes into it too.
Status rebuildIdTable(const Source& source, const BodyPlan& plan,
                      const ConvertedBody& converted, WriteBuffer& output,
                      RunObserver& observer, FrontDigest* digest) {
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
    if (digest) digest->add(out, size_t{n} * kIdEntrySize150);
  }
  return output.flush();
}

// Whether the file, read by a reader of its own, holds in front of the body
// what `written` took in.
Status holdsTheFront(const File& archive, uint64_t frontLength,
                     const FrontDigest& written, bool* holds) {
  File reader;
  Status status = archive.reopenForReading(&reader);
  if (!status.ok()) return status;
  ReadWindow read(reader);
  FrontDigest found;
  for (uint64_t at = 0; at < frontLength;) {
    const size_t part = static_cast<size_t>(
        std::min<uint64_t>(frontLength - at, kBulkBufferSize / kIdEntrySize150 *
                                                 kIdEntrySize150));
    const unsigned char* bytes = read.fetch(at, part, &status);
    if (!bytes) return status;
    found.add(bytes, part);
    at += part;
  }
  *holds = found == written;
  return Status();
}

// Shows the run's progress but not its warnings, for a second pass over
// what has been told once.
class WithoutWarnings : public RunObserver {
 public:
  explicit WithoutWarnings(RunObserver& observer) : observer_(observer) {}
  void stage(const char*) override {}
  void warning(const std::string&) override {}
  void startPass(uint64_t total) override { observer_.startPass(total); }
  void bytesMoved(uint64_t count) override { observer_.bytesMoved(count); }
  void endPass() override { observer_.endPass(); }

 private:
  RunObserver& observer_;
};

// For a drive that did not keep what was written in front of the body: the
// archive is written anew as `output`, by appending only, the body copied
// from the body file, which is then removed.
Status assembleByCopy(const Source& source, const BodyPlan& plan,
                      const ConvertedBody& converted, WorkFile* body,
                      WorkFile* output, const FastPaths& paths,
                      RunObserver& observer) {
  std::vector<std::string> toldAlready;
  Status status = createWorkFile(source.file, output, &toldAlready);
  if (!status.ok()) return status;
  const uint64_t front = plan.v150SampleAreaStart;
  const uint64_t bodyLength = body->file().length() - front;
  WithoutWarnings progress(observer);
  progress.startPass(front + bodyLength);
  unsigned char head[kHeaderSize];
  encodeZKRheader(converted.v150Header, head);
  status = output->file().append(head, kHeaderSize);
  if (!status.ok()) return status;
  WriteBuffer write(output->file(), kHeaderSize, paths, progress);
  status = rebuildIdTable(source, plan, converted, write, progress, nullptr);
  if (!status.ok()) return status;
  File reader;
  status = body->file().reopenForReading(&reader);
  if (!status.ok()) return status;
  ReadWindow read(reader);
  status = write.moveFrom(read, front, bodyLength);
  if (status.ok()) status = write.flush();
  if (status.ok()) status = output->file().sync();
  if (!status.ok()) return status;
  progress.endPass();
  reader.close();
  // The renames do not need the body file gone: one that cannot be deleted
  // is left to the user, and the finished archive still goes in.
  Status removed = body->remove();
  if (!removed.ok()) {
    body->handOver();
    observer.warning(body->path() + " could not be removed: " +
                     withoutFullStop(removed.reason) + "; delete it");
  }
  return Status();
}

}  // namespace

Status assembleArchive(const Source& source, const BodyPlan& plan,
                       const ConvertedBody& converted, WorkFile* body,
                       WorkFile* output,
                       const std::vector<std::string>& notKept,
                       const FastPaths& paths, RunObserver& observer) {
  observer.stage("Writing updated ZKR Header...");
  for (const std::string& warning : notKept) observer.warning(warning);
  File& archive = body->file();
  FrontDigest written;
  unsigned char head[kHeaderSize];
  encodeZKRheader(converted.v150Header, head);
  written.add(head, kHeaderSize);
  Status status = archive.writeAt(0, head, kHeaderSize);
  if (!status.ok()) return status;

  WriteBuffer write(archive, kHeaderSize, paths, observer);
  observer.stage("Updating Sound IDs Table...");
  status = rebuildIdTable(source, plan, converted, write, observer, &written);
  if (!status.ok()) return status;

  // The body pass wrote the sample records and the Foley table where they
  // belong, behind the room for the ID table: nothing is left to append,
  // unless the drive lost what went into that room.
  observer.stage("Appending Sound Samples (HWL) Table and Foley Table...");
  // The output is about to take the source's name: it must be on the disk
  // before the renames are.
  status = archive.sync();
  if (!status.ok()) return status;
  // Another program's file at the body's name is not the run's to move or
  // remove.
  status = stillAtItsName(*body, source.file.path());
  if (!status.ok()) return status;
  bool holds = false;
  status = holdsTheFront(archive, plan.v150SampleAreaStart, written, &holds);
  if (!status.ok()) return status;
  if (!holds)
    return assembleByCopy(source, plan, converted, body, output, paths,
                          observer);
  return moveWorkFile(body, output, source.file.path());
}
