/*
 * Writes one archive's listing as a JSON object, streamed through the shared JsonWriter as
 * listArchive reads the file. The object opened by opened() stays open across the calls until
 * finished() closes it, and the array begun in idTable() takes the rows until rowsEnd(). Two flags
 * remember which parts were reached, so that finished() can write the others as null and each
 * archive has the same members, whether or not its listing failed.
 */
#include "info/archive_reader.h"
#include "info/listing_sinks.h"

void writeProblem(JsonWriter& w, const std::string& path,
                  const Status& status) {
  w.beginObject();
  w.key("offset").numberOrNull(status.hasOffset, status.offset);
  w.key("message").string(problemText(path, status));
  w.endObject();
}

// The header's members, each null where the header could not be read.
void JsonListing::opened(const std::string& path, uint64_t length,
                         const ZKRheader* header, const ArchiveLayout* layout) {
  path_ = path;
  // One JsonListing serves a whole run, so what the previous archive reached must be forgotten
  // here.
  listedIds_ = summarized_ = false;
  w_.beginObject();
  w_.key("path").string(path);
  w_.key("version");
  if (header)
    w_.string(versionLabel(header->version));
  else
    w_.null();
  // Null beside a known "version" when the header was read but no layout fits it, as for a version
  // older than v130.
  w_.key("readAs");
  if (layout)
    w_.string(versionLabel(layout->version));
  else
    w_.null();
  w_.key("bytes").numberOrNull(header != nullptr, length);
  w_.key("header");
  if (!header) {
    w_.null();
    // The archive's own object stays open: finished() still adds the null members and the error.
    return;
  }
  w_.beginObject();
  w_.key("version").number(header->version);
  w_.key("sampleCount").number(header->sampleCount);
  w_.key("idTableOffset").number(header->idTableOffset);
  w_.key("foleyCount").number(header->foleyCount);
  w_.key("foleyTableOffset").number(header->foleyTableOffset);
  w_.key("idCount").number(header->idCount);
  w_.endObject();
}

void JsonListing::idTable(const ZKRheader& header, const ArchiveLayout& layout,
                          uint64_t, uint64_t shown) {
  listedIds_ = true;
  w_.key("idTable");
  w_.beginObject();
  w_.key("offset").number(idTableStart(header, layout));
  w_.key("entrySize").number(layout.idEntrySize);
  w_.key("entries").number(header.idCount);
  w_.key("shown").number(shown);
  w_.endObject();
  w_.key("ids");
  w_.beginArray();
}

void JsonListing::row(uint64_t index, const ZKRidHeader& id,
                      const RecordShape* record) {
  w_.beginObject();
  w_.key("index").number(index);
  w_.key("soundId").number(id.soundId);
  w_.key("sampleOffset").number(id.sampleOffset);
  w_.key("sampleSize").number(id.sampleSize);
  w_.key("record");
  if (!record) {
    w_.null();
  } else {
    const bool extended = hasExtension(record->head.extensionFlag);
    w_.beginObject();
    w_.key("formatCode").number(record->head.header.formatCode);
    w_.key("dataSize").number(record->head.header.dataSize);
    w_.key("extensionFlag")
        .numberOrNull(record->hasFlag, record->head.extensionFlag);
    w_.key("extensionLength").numberOrNull(extended, record->extensionLength);
    w_.key("length").number(record->length);
    w_.endObject();
  }
  w_.endObject();
}

// The array is closed after a failed row too; otherwise the members that finished() writes would
// land inside it.
void JsonListing::rowsEnd(bool) { w_.endArray(); }

void JsonListing::summaries(const ZKRheader& header,
                            const ArchiveLayout& layout,
                            const Summary& summary) {
  summarized_ = true;
  w_.key("sampleArea");
  w_.beginObject();
  w_.key("records").number(header.sampleCount);
  w_.key("bytes").number(summary.sampleAreaBytes);
  w_.key("offset").numberOrNull(summary.located, summary.sampleAreaStart);
  w_.key("format100Records").number(summary.format100Records);
  w_.endObject();
  w_.key("foleyTable");
  w_.beginObject();
  w_.key("entries").number(header.foleyCount);
  w_.key("entrySize").number(layout.foleyEntrySize);
  // The count is widened before the multiplication, so the product is formed in 64 bits.
  w_.key("bytes").number(uint64_t{header.foleyCount} * layout.foleyEntrySize);
  w_.key("offset").numberOrNull(summary.located, summary.foleyTableStart);
  w_.endObject();
}

// What the listing did not reach is null.
void JsonListing::finished(const Status& status) {
  // A failure among the rows comes after idTable(), so "idTable" and the rows already written
  // stay, and just "sampleArea" and "foleyTable" become null.
  if (!listedIds_) {
    w_.key("idTable").null();
    w_.key("ids").null();
  }
  if (!summarized_) {
    w_.key("sampleArea").null();
    w_.key("foleyTable").null();
  }
  w_.key("error");
  if (status.ok())
    w_.null();
  else
    writeProblem(w_, path_, status);
  w_.endObject();
}
