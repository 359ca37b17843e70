#include "info/archive_reader.h"

#include <algorithm>

namespace {

std::string num(uint64_t value) { return decimal(value); }

// Fails unless `count` bytes from `offset` lie inside the file; `what` names
// the piece, as in "sample record 3's data".
Status needBytes(const File& file, uint64_t offset, uint64_t count,
                 const std::string& what) {
  if (offset <= file.length() && count <= file.length() - offset)
    return Status();
  // A file cut before the piece begins has no such offset to name.
  if (offset > file.length())
    return faultAt(file.length(),
                   "the file " + endsBefore(file.length(), offset, count, what));
  return faultAt(offset, "the file ends inside " + what + ", which needs " +
                             num(count) + " bytes; only " +
                             num(file.length() - offset) + " remain");
}

// Every read is held against the length the file had when it was opened,
// so one that comes up short met a file cut short since.
Status readBytesAt(const File& file, uint64_t offset, void* to, size_t count) {
  Status status = file.readExactlyAt(offset, to, count);
  if (status.ok()) return status;
  if (status.kind == Status::kTruncated)
    return failure(Status::kFailed,
                   file.path() + " changed while it was being read");
  return failureAt(status.kind, offset,
                   "cannot read " + file.path() + " at offset " + num(offset) +
                       ": " + status.reason);
}

Status outOfMemory(const File& file) {
  return failure(Status::kFailed, "not enough memory to read " + file.path());
}

// The message is built only on failure: this runs for every record.
Status recordFault(const File& file, const RecordFault& f) {
  const std::string record = "sample record " + num(f.index);
  if (f.pastOffsets)
    return faultAt(f.start, record +
                                " lies past the 4 GiB that a 32-bit offset "
                                "can name");
  return needBytes(file, f.start + f.gap.offset, f.gap.needed,
                   record + "'s " + recordPieceName(f.gap.piece));
}

}  // namespace

std::string problemText(const std::string& path, const Status& status) {
  if (status.kind != Status::kInvalid) return status.message;
  if (!status.hasOffset) return path + ": " + status.message;
  return path + ": offset " + num(status.offset) + ": " + status.message;
}

std::string counted(uint64_t count, const char* one, const char* many) {
  return num(count) + " " + (count == 1 ? one : many);
}

Status openArchive(const std::string& path, File* file) {
  return file->openForReading(path);
}

Status readArchiveHeader(const File& file, ZKRheader* header) {
  Status status = needBytes(file, 0, kHeaderSize, "the 24-byte main header");
  unsigned char bytes[kHeaderSize];
  if (status.ok()) status = readBytesAt(file, 0, bytes, sizeof bytes);
  if (status.ok()) *header = decodeZKRheader(bytes);
  return status;
}

Status idTableFits(const File& file, const ZKRheader& header,
                   const ArchiveLayout& layout) {
  if (header.idCount == 0) return Status();
  return needBytes(file, idTableStart(header, layout),
                   uint64_t{header.idCount} * layout.idEntrySize,
                   "the sound-ID table of " + num(header.idCount) + " " +
                       num(layout.idEntrySize) + "-byte entries");
}

Status foleyTableFits(const File& file, const ZKRheader& header,
                      const ArchiveLayout& layout, uint64_t start) {
  if (header.foleyCount == 0) return Status();
  return needBytes(file, start,
                   uint64_t{header.foleyCount} * layout.foleyEntrySize,
                   "the Foley table of " + num(header.foleyCount) + " " +
                       num(layout.foleyEntrySize) + "-byte entries");
}

template <typename Kept>
Status locateSampleArea(const File& file, const ZKRheader& header,
                        const ArchiveLayout& layout, SampleArea<Kept>* area) {
  area->located = false;
  area->start = area->end = 0;
  area->format100Count = 0;
  area->count = 0;
  area->recordsBlock.release();
  area->records = nullptr;
  area->bucketsBlock.release();
  area->index = OffsetIndex();
  if (!hasSampleArea(header, layout)) return Status();  // nothing read
  unsigned char word[kWordSize];
  if (sampleAreaStartIsStored(layout)) {
    uint64_t at = sampleAreaWordOffset(header, layout);
    Status status = needBytes(file, at, kWordSize,
                              "the word that locates the sample area (the "
                              "first sound-ID entry's sampleOffset)");
    if (status.ok()) status = readBytesAt(file, at, word, sizeof word);
    if (!status.ok()) return status;
  }
  area->start = ::locateSampleArea(header, layout, word);
  area->located = true;
  area->end = area->start;
  return Status();
}

namespace {

// Past a record this long the next head is read on its own; shorter ones
// are read a window at a time.
const size_t kSmallRead = 4096;

template <typename Kept>
Status indexStarts(const File& file, SampleArea<Kept>* area) {
  if (area->count == 0) return Status();
  size_t words = OffsetIndex::bucketWords(area->count, area->startOf(0),
                                          area->startOf(area->count - 1));
  if (!area->bucketsBlock.allocate(words * sizeof(uint32_t)))
    return outOfMemory(file);
  area->index = OffsetIndex(&area->records[0].start, sizeof(Kept),
                            area->count, arrayIn<uint32_t>(area->bucketsBlock));
  return Status();
}

}  // namespace

template <typename Kept>
Status walkSampleArea(const File& file, const ZKRheader& header,
                      bool refuseFormat100, SampleArea<Kept>* area) {
  if (header.sampleCount == 0) return Status();
  // Every record is at least a header long: a count the rest of the file
  // cannot hold fails before anything is read.
  uint64_t room = area->start < file.length() ? file.length() - area->start : 0;
  if (header.sampleCount > room / kSampleHeaderSize) {
    const std::string claim =
        "sampleCount claims " + num(header.sampleCount) + " sample records";
    if (area->start > file.length())
      return faultAt(4, claim + ", but the file " +
                            endsBefore(file.length(), area->start,
                                       kSampleHeaderSize,
                                       "the first of them"));
    if (room == 0)
      return faultAt(4, claim + ", but the file ends at offset " +
                            num(area->start) + ", where they would begin");
    const uint64_t most = room / kSampleHeaderSize;
    return faultAt(4, claim + ", but the " + num(room) + " bytes from offset " +
                          num(area->start) + " to the end hold " +
                          (most == 0 ? std::string("none")
                                     : "at most " + num(most)));
  }
  // The table is sized by a count the file can hold, and takes memory only
  // as the records found fill it.
  if (!area->recordsBlock.allocate(size_t{header.sampleCount} * sizeof(Kept)))
    return outOfMemory(file);
  Kept* const records = arrayIn<Kept>(area->recordsBlock);
  area->records = records;
  FileWindow window(file);
  size_t ahead = FileWindow::kWindowSize;
  SampleWalk walk(area->start, header.sampleCount, file.length());
  RecordShape shape;
  RecordFault fault;
  Status status;
  while (!walk.done()) {
    const uint32_t i = walk.index();
    const uint64_t at = walk.at();
    RecordHead head;
    uint64_t length;
    // Most records are measured from the window as it stands; one whose
    // fixed words it does not hold, or that does not fit in the file, takes
    // the walk's own steps, which read it and say what is wrong.
    const unsigned char* held = window.heldAt(at, kMaxRecordFixedLength);
    if (held && at <= UINT32_MAX &&
        measureHeldRecord(held, file.length() - at, &head, &length)) {
      walk.skipMeasured(length);
    } else {
      size_t fixed = 0;
      if (!walk.bytesToRead(&fixed, &fault)) return recordFault(file, fault);
      const unsigned char* bytes = window.bytesAt(at, fixed, ahead, &status);
      if (!bytes) return status;
      if (!walk.step(bytes, &shape, &fault)) return recordFault(file, fault);
      head = shape.head;
      length = shape.length;
    }
    // Kept first: kept after the check, the head's words outlived more of
    // the loop, and one came back from the stack wider than it went, which
    // cost the walk a sixth of its time.
    keep(static_cast<uint32_t>(at), head, &records[i]);
    if (!hasFlagWord(head.header.formatCode)) {
      if (refuseFormat100)
        return faultAt(at + 4, "sample record " + num(i) +
                                   " has format code 100, which a v150 "
                                   "archive never holds");
      ++area->format100Count;
    }
    ahead = length < kSmallRead ? FileWindow::kWindowSize : kSmallRead;
  }
  area->count = walk.index();
  area->end = walk.at();
  return indexStarts(file, area);
}

template Status locateSampleArea(const File&, const ZKRheader&,
                                 const ArchiveLayout&,
                                 SampleArea<ListedRecord>*);
template Status locateSampleArea(const File&, const ZKRheader&,
                                 const ArchiveLayout&,
                                 SampleArea<CheckedRecord>*);
template Status walkSampleArea(const File&, const ZKRheader&, bool,
                               SampleArea<ListedRecord>*);
template Status walkSampleArea(const File&, const ZKRheader&, bool,
                               SampleArea<CheckedRecord>*);

Status readRecord(const File& file, uint32_t index, uint64_t offset,
                  RecordShape* record) {
  // The header and the two words that may follow it, in one read.
  unsigned char bytes[kMaxRecordFixedLength];
  uint64_t remaining = file.length() - offset;
  Status status = readBytesAt(
      file, offset, bytes,
      static_cast<size_t>(std::min<uint64_t>(sizeof bytes, remaining)));
  if (!status.ok()) return status;
  RecordGap gap;
  if (measureRecord(bytes, remaining, record, &gap)) return Status();
  return recordFault(file, {index, offset, false, gap});
}

const unsigned char* FileWindow::move(uint64_t offset, size_t count,
                                      size_t ahead, Status* status) {
  if (!block_.bytes() && !block_.allocate(kWindowSize)) {
    *status = outOfMemory(file_);
    return nullptr;
  }
  size_t want = std::max(count, std::min(ahead, kWindowSize));
  want = static_cast<size_t>(std::min<uint64_t>(want, file_.length() - offset));
  filled_ = 0;
  *status = readBytesAt(file_, offset, block_.bytes(), want);
  if (!status->ok()) return nullptr;
  start_ = offset;
  filled_ = want;
  return block_.bytes();
}

const unsigned char* IdBatchReader::entries(uint64_t first, uint64_t end,
                                            size_t* count, Status* status) {
  const size_t size = layout_.idEntrySize;
  *count = static_cast<size_t>(std::min<uint64_t>(kIdBatchSize, end - first));
  return window_.bytesAt(idTableStart(header_, layout_) + first * size,
                         *count * size, FileWindow::kWindowSize, status);
}

Status IdBatchReader::read(uint64_t first, uint64_t end, IdBatch* batch) {
  Status status;
  const unsigned char* bytes = entries(first, end, &batch->count, &status);
  if (!bytes) return status;
  // The search brings in what was kept of each record found, and the next
  // start, which gives its length.
  decodeIdBatch(bytes, batch->count, layout_, records_, batch->entries,
                batch->records);
  return Status();
}

Status IdBatchReader::read(uint64_t first, uint64_t end, IdHeadBatch* batch) {
  Status status;
  const unsigned char* bytes = entries(first, end, &batch->count, &status);
  if (!bytes) return status;
  const size_t size = layout_.idEntrySize;
  uint32_t keys[kIdBatchSize];
  for (size_t i = 0; i < batch->count; ++i) {
    batch->ids[i] = decodeZKRidHeader(bytes + i * size);
    keys[i] = batch->ids[i].sampleOffset;
  }
  records_.find(keys, batch->count, batch->records);
  return Status();
}
