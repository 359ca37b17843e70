#include <algorithm>
#include <string>

#include "info/archive_info.h"
#include "info/archive_reader.h"

namespace {

// Listings of more rows than this take each record from the words that
// the walk keeps; shorter ones read the few records they show.
const uint64_t kRowsFromFile = 1024;

using ListedArea = SampleArea<ListedRecord>;

// Everything the summaries describe is found in the file before a row is
// listed, so a listing never describes bytes that are not there.
Status findEverything(const File& file, const ZKRheader& header,
                      const ArchiveLayout& layout, ListedArea* area) {
  Status status = idTableFits(file, header, layout);
  if (status.ok()) status = locateSampleArea(file, header, layout, area);
  if (status.ok()) status = walkSampleArea(file, header, false, area);
  if (status.ok())
    status = foleyTableFits(file, header, layout,
                            foleyTableStart(header, layout, area->end));
  return status;
}

// The rows go out as they are read: a listing of a million is never held.
Status listRows(const File& file, const ZKRheader& header,
                const ArchiveLayout& layout, const ListedArea& area,
                uint64_t shown, ListingSink& sink) {
  IdBatchReader reader(file, header, layout, area.index);
  IdHeadBatch batch;
  RecordShape records[kIdBatchSize];
  const bool fromWalk = shown > kRowsFromFile;
  for (uint64_t first = 0; first < shown && sink.writable();
       first += batch.count) {
    Status status = reader.read(first, shown, &batch);
    if (!status.ok()) return status;
    // The batch's kept words are all taken before any row is built: the
    // records lie all over the table, and in a loop of their own their
    // waits for memory overlap, where a row's work between them would
    // leave each to wait alone.
    if (fromWalk)
      for (size_t i = 0; i < batch.count; ++i)
        if (batch.records[i] != OffsetIndex::kNone)
          records[i] = keptRecord(area, batch.records[i]);
    for (size_t i = 0; i < batch.count; ++i) {
      const uint32_t r = batch.records[i];
      const bool found = r != OffsetIndex::kNone;
      if (found && !fromWalk) {
        status = readRecord(file, r, area.startOf(r), &records[i]);
        if (!status.ok()) return status;
      }
      sink.row(first + i, batch.ids[i], found ? &records[i] : nullptr);
    }
  }
  return Status();
}

}  // namespace

Status listArchive(const std::string& path, uint64_t limit, ListingSink& sink) {
  File file;
  ZKRheader header = {};
  Status status = openArchive(path, &file);
  if (status.ok()) status = readArchiveHeader(file, &header);
  const bool headerRead = status.ok();
  const ArchiveLayout* layout =
      headerRead ? layoutForVersion(header.version) : nullptr;
  if (headerRead && !layout)
    status = faultAt(0, "version word " + hexWord(header.version) +
                            " is older than v130; zkrinfo reads v130, v140 "
                            "and v150 archives");
  sink.opened(path, file.length(), headerRead ? &header : nullptr, layout);

  ListedArea area;
  const uint64_t shown =
      limit == 0 ? header.idCount : std::min<uint64_t>(limit, header.idCount);
  if (status.ok()) status = findEverything(file, header, *layout, &area);
  if (status.ok()) {
    sink.idTable(header, *layout, file.length(), shown);
    status = listRows(file, header, *layout, area, shown, sink);
    sink.rowsEnd(status.ok());
  }
  if (status.ok())
    sink.summaries(
        header, *layout,
        {area.located, area.start, area.end - area.start, area.format100Count,
         foleyTableStart(header, *layout, area.end)});
  sink.finished(status);
  return status;
}
