#include <algorithm>
#include <cstring>
#include <string>

#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/json_writer.h"
#include "info/shown_text.h"

namespace {

// Numbers go through to_string: no printf length modifier then differs
// between C runtimes.
std::string num(uint64_t value) { return std::to_string(value); }

int digits(uint64_t value) { return static_cast<int>(num(value).size()); }

// Numeric columns are as wide as the file's length needs, so matched rows
// line up; a stray word larger than the file only pushes its own row.
struct Columns {
  int index, sampleOffset, sampleSize, formatCode, dataSize, extLength, length;
};

int wide(const char* title, int number) {
  return std::max(static_cast<int>(std::string(title).size()), number);
}

Columns columnsFor(uint64_t idCount, uint64_t fileLength) {
  int number = digits(fileLength);
  return {std::max(5, digits(idCount - 1)),
          wide("sampleOffset", number),
          wide("sampleSize", number),
          wide("formatCode", number),
          wide("dataSize", number),
          wide("extLength", number),
          wide("length", number)};
}

bool openedArchive(const std::string& path, OpenFile* file,
                   ZKRheader* header, ArchiveLayout* layout, bool* headerRead,
                   Failure* err) {
  *headerRead = false;
  if (!openArchive(path, file, err)) return false;
  if (!readArchiveHeader(*file, header, err)) return false;
  *headerRead = true;
  const ArchiveLayout* found = layoutForVersion(header->version);
  if (!found) {
    *err = faultAt(*file, 0,
                   "version word " + hexWord(header->version) +
                       " is older than v130; zkrinfo reads v130, v140 and "
                       "v150 archives");
    return false;
  }
  *layout = *found;
  return true;
}

void printHeader(const OpenFile& file, const ZKRheader& h,
                 const ArchiveLayout& layout, FILE* out) {
  std::string readAs;
  if (layout.version != h.version)
    readAs = ", read as " + versionLabel(layout.version);
  fprintf(out, "%s: %s archive (version word %s%s), %s bytes\n\n",
          shownText(file.path()).c_str(), versionLabel(h.version).c_str(),
          hexWord(h.version).c_str(), readAs.c_str(), num(file.length()).c_str());

  fprintf(out, "Main header\n  offset  %-16s  %10s  %s\n", "word", "value",
          "hex");
  const struct {
    const char* name;
    uint32_t value;
  } words[] = {{"version", h.version},
               {"sampleCount", h.sampleCount},
               {"idTableOffset", h.idTableOffset},
               {"foleyCount", h.foleyCount},
               {"foleyTableOffset", h.foleyTableOffset},
               {"idCount", h.idCount}};
  int offset = 0;
  for (const auto& w : words) {
    fprintf(out, "  %6d  %-16s  %10s  %s\n", offset, w.name,
            num(w.value).c_str(), hexWord(w.value).c_str());
    offset += 4;
  }
  fputc('\n', out);
}

void printRowTitles(const Columns& c, FILE* out) {
  fprintf(out, "  %*s  %-10s  %*s  %*s  %*s  %*s  %-10s  %*s  %*s\n", c.index,
          "index", "soundId", c.sampleOffset, "sampleOffset", c.sampleSize,
          "sampleSize", c.formatCode, "formatCode", c.dataSize, "dataSize",
          "extFlag", c.extLength, "extLength", c.length, "length");
}

// Rows are built by hand into one large buffer: a million rows through
// printf's format parsing, or a std::string and a stream call each, cost
// more than reading the archive.
class RowBuffer {
 public:
  explicit RowBuffer(FILE* out) : out_(out) {}
  ~RowBuffer() { flush(); }

  // Room for one more row: every column is at most 20 digits wide.
  char* row() {
    if (sizeof bytes_ - used_ < kRowRoom) flush();
    return bytes_ + used_;
  }
  void rowEnds(char* end) { used_ = static_cast<size_t>(end - bytes_); }
  void flush() {
    if (used_ != 0) fwrite(bytes_, 1, used_, out_);
    used_ = 0;
  }

 private:
  static const size_t kRowRoom = 512;
  FILE* out_;
  size_t used_ = 0;
  char bytes_[1 << 16];
};

const char kSpaces[] = "                                ";  // 32

// Two spaces, then `text` right-aligned in `width`; a longer one pushes the
// row on.
template <size_t N>
char* putRight(char* at, int width, const char (&text)[N]) {
  const size_t n = N - 1;
  size_t pad = static_cast<size_t>(width) > n ? width - n : 0;
  memcpy(at, kSpaces, 24);  // width is at most 20
  at += 2 + pad;
  memcpy(at, text, n);
  return at + n;
}

int digitCount(uint64_t value) {
  int n = 1;
  for (; value >= 10000; value /= 10000) n += 4;
  if (value >= 100) n += 2, value /= 100;
  return value >= 10 ? n + 1 : n;
}

// As putRight, with the digits written in place two at a time.
char* putNumber(char* at, int width, uint64_t value) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  int n = digitCount(value);
  memcpy(at, kSpaces, 24);  // width is at most 20
  at += 2 + (width > n ? width - n : 0);
  char* end = at + n;
  char* digit = end;
  for (; value >= 100; value /= 100) {
    digit -= 2;
    memcpy(digit, kPairs + 2 * (value % 100), 2);
  }
  if (value >= 10)
    memcpy(digit - 2, kPairs + 2 * value, 2);
  else
    digit[-1] = static_cast<char>('0' + value);
  return end;
}

char* putHex(char* at, uint32_t word) {
  static const char kDigits[] = "0123456789ABCDEF";
  at[0] = ' ';
  at[1] = ' ';
  at[2] = '0';
  at[3] = 'x';
  for (int i = 0; i < 8; ++i) at[4 + i] = kDigits[(word >> (28 - 4 * i)) & 15];
  return at + 12;
}

template <size_t N>
char* putText(char* at, const char (&text)[N]) {
  memcpy(at, text, N - 1);
  return at + N - 1;
}

// One sound-ID entry and the record at its sampleOffset, if one starts
// there.
void printRow(const Columns& c, uint64_t index, const ZKRidEntry& entry,
              const RecordInfo* record, RowBuffer& rows) {
  char* at = rows.row();
  at = putNumber(at, c.index, index);
  at = putHex(at, entry.id.soundId);
  at = putNumber(at, c.sampleOffset, entry.id.sampleOffset);
  at = putNumber(at, c.sampleSize, entry.id.sampleSize);
  if (!record) {
    static const char kNone[] = "  (no sample record starts here)\n";
    at = putText(at, kNone);
  } else {
    at = putNumber(at, c.formatCode, record->header.formatCode);
    at = putNumber(at, c.dataSize, record->header.dataSize);
    // A record of format code 100 has no flag word, so neither column
    // applies.
    if (record->hasFlag) {
      at = putHex(at, record->extensionFlag);
    } else {
      static const char kNoFlag[] = "  -         ";
      at = putText(at, kNoFlag);
    }
    if (record->hasExtension)
      at = putNumber(at, c.extLength, record->extensionLength);
    else
      at = putRight(at, c.extLength, "-");
    at = putNumber(at, c.length, record->length);
    *at++ = '\n';
  }
  rows.rowEnds(at);
}

// Listings of more rows than this take each record from the heads that
// the walk keeps; shorter ones read the few records they show.
const uint64_t kRowsFromFile = 1024;

uint64_t rowsShown(const ZKRheader& header, uint64_t limit) {
  return limit == 0 ? header.idCount
                    : std::min<uint64_t>(limit, header.idCount);
}

bool printIdRows(const OpenFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, const SampleArea& area,
                 uint64_t limit, FILE* out, Failure* err) {
  uint64_t start = idTableStart(header, layout);
  fprintf(out, "Sound-ID table: %s of %s bytes at offset %s\n",
          counted(header.idCount, "entry", "entries").c_str(),
          num(layout.idEntrySize).c_str(), num(start).c_str());
  if (header.idCount == 0) return true;

  uint64_t shown = rowsShown(header, limit);
  Columns columns = columnsFor(header.idCount, file.length());
  printRowTitles(columns, out);
  {
    // The rows that were built go out even when a later one fails.
    RowBuffer rows(out);
    IdBatchReader reader(file, header, layout, area);
    IdBatch batch;
    for (uint64_t first = 0; first < shown; first += batch.count) {
      if (!reader.read(first, shown, &batch, err)) return false;
      for (size_t i = 0; i < batch.count; ++i) {
        long long index = batch.records[i];
        RecordInfo record;
        if (index >= 0 &&
            !recordFromArea(file, area, static_cast<size_t>(index), &record,
                            err))
          return false;
        printRow(columns, first + i, batch.entries[i],
                 index >= 0 ? &record : nullptr, rows);
      }
    }
  }
  if (shown < header.idCount)
    fprintf(out, "  ... %s more not shown (--limit 0 shows all)\n",
            num(header.idCount - shown).c_str());
  return true;
}

void printSummaries(const ZKRheader& header, const ArchiveLayout& layout,
                    const SampleArea& area, FILE* out) {
  fprintf(out, "\nSample area: %s, %s bytes",
          counted(header.sampleCount, "record", "records").c_str(),
          num(area.end - area.start).c_str());
  if (area.located) fprintf(out, " at offset %s", num(area.start).c_str());
  fprintf(out, "; %s of format code 100\n", num(area.format100Count).c_str());

  fprintf(out, "Foley table: %s of %s bytes, %s bytes",
          counted(header.foleyCount, "entry", "entries").c_str(),
          num(layout.foleyEntrySize).c_str(),
          num(uint64_t{header.foleyCount} * layout.foleyEntrySize).c_str());
  if (area.located)
    fprintf(out, " at offset %s",
            num(foleyTableStart(header, layout, area)).c_str());
  fputc('\n', out);
}

// Everything the summaries describe is found in the file before a row is
// printed, so a listing never describes bytes that are not there.
bool foundEverything(const OpenFile& file, const ZKRheader& header,
                     const ArchiveLayout& layout, uint64_t shown,
                     SampleArea* area, Failure* err) {
  return idTableFits(file, header, layout, err) &&
         locateSampleArea(file, header, layout, area, err) &&
         walkSampleArea(file, header, false, shown > kRowsFromFile, area,
                        err) &&
         foleyTableFits(file, header, layout,
                        foleyTableStart(header, layout, *area), err);
}

// The header's members, each null where the header could not be read.
// `layout` is null for a version that zkrinfo cannot read.
void writeHeaderMembers(JsonWriter& w, const OpenFile& file, bool headerRead,
                        const ZKRheader& h, const ArchiveLayout* layout) {
  w.key("version");
  if (headerRead)
    w.string(versionLabel(h.version));
  else
    w.null();
  w.key("readAs");
  if (layout)
    w.string(versionLabel(layout->version));
  else
    w.null();
  w.key("bytes").numberOrNull(headerRead, file.length());
  w.key("header");
  if (!headerRead) {
    w.null();
    return;
  }
  w.beginObject();
  w.key("version").number(h.version);
  w.key("sampleCount").number(h.sampleCount);
  w.key("idTableOffset").number(h.idTableOffset);
  w.key("foleyCount").number(h.foleyCount);
  w.key("foleyTableOffset").number(h.foleyTableOffset);
  w.key("idCount").number(h.idCount);
  w.endObject();
}

void writeJsonRow(JsonWriter& w, uint64_t index, const ZKRidEntry& entry,
                  const RecordInfo* record) {
  w.beginObject();
  w.key("index").number(index);
  w.key("soundId").number(entry.id.soundId);
  w.key("sampleOffset").number(entry.id.sampleOffset);
  w.key("sampleSize").number(entry.id.sampleSize);
  w.key("record");
  if (!record) {
    w.null();
  } else {
    w.beginObject();
    w.key("formatCode").number(record->header.formatCode);
    w.key("dataSize").number(record->header.dataSize);
    w.key("extensionFlag").numberOrNull(record->hasFlag, record->extensionFlag);
    w.key("extensionLength")
        .numberOrNull(record->hasExtension, record->extensionLength);
    w.key("length").number(record->length);
    w.endObject();
  }
  w.endObject();
}

// Rows go out as they are read: a document of a million rows is never held.
bool writeJsonRows(const OpenFile& file, const ZKRheader& header,
                   const ArchiveLayout& layout, const SampleArea& area,
                   uint64_t shown, JsonWriter& w, Failure* err) {
  w.key("ids");
  w.beginArray();
  bool ok = true;
  IdBatchReader reader(file, header, layout, area);
  IdBatch batch;
  for (uint64_t first = 0; ok && first < shown; first += batch.count) {
    ok = reader.read(first, shown, &batch, err);
    for (size_t i = 0; ok && i < batch.count; ++i) {
      const ZKRidEntry& entry = batch.entries[i];
      long long index = batch.records[i];
      RecordInfo record;
      if (index >= 0)
        ok = recordFromArea(file, area, static_cast<size_t>(index), &record,
                            err);
      if (!ok) break;
      writeJsonRow(w, first + i, entry, index >= 0 ? &record : nullptr);
    }
  }
  w.endArray();
  return ok;
}

// The summaries of the sample area and the Foley table, null unless the
// listing got through.
void writeSummaries(JsonWriter& w, bool ok, const ZKRheader& header,
                    const ArchiveLayout& layout, const SampleArea& area) {
  w.key("sampleArea");
  if (!ok) {
    w.null();
    w.key("foleyTable").null();
    return;
  }
  w.beginObject();
  w.key("records").number(header.sampleCount);
  w.key("bytes").number(area.end - area.start);
  w.key("offset").numberOrNull(area.located, area.start);
  w.key("format100Records").number(area.format100Count);
  w.endObject();
  w.key("foleyTable");
  w.beginObject();
  w.key("entries").number(header.foleyCount);
  w.key("entrySize").number(layout.foleyEntrySize);
  w.key("bytes").number(uint64_t{header.foleyCount} * layout.foleyEntrySize);
  w.key("offset").numberOrNull(area.located,
                               foleyTableStart(header, layout, area));
  w.endObject();
}

}  // namespace

bool listArchiveJson(const std::string& path, uint64_t limit, JsonWriter& w,
                     Failure* err) {
  OpenFile file;
  ZKRheader header;
  ArchiveLayout layout = {};
  SampleArea area;
  bool headerRead;
  bool ok = openedArchive(path, &file, &header, &layout, &headerRead, err);
  w.beginObject();
  w.key("path").string(path);
  writeHeaderMembers(w, file, headerRead, header, ok ? &layout : nullptr);
  uint64_t shown = ok ? rowsShown(header, limit) : 0;
  ok = ok && foundEverything(file, header, layout, shown, &area, err);
  w.key("idTable");
  if (ok) {
    w.beginObject();
    w.key("offset").number(idTableStart(header, layout));
    w.key("entrySize").number(layout.idEntrySize);
    w.key("entries").number(header.idCount);
    w.key("shown").number(shown);
    w.endObject();
    ok = writeJsonRows(file, header, layout, area, shown, w, err);
  } else {
    w.null();
    w.key("ids").null();
  }
  writeSummaries(w, ok, header, layout, area);
  w.key("error");
  if (ok)
    w.null();
  else
    w.value(problemJson(*err));
  w.endObject();
  return ok;
}

bool listArchive(const std::string& path, uint64_t limit, FILE* out,
                 Failure* err, const char* before, bool* headed) {
  OpenFile file;
  ZKRheader header;
  ArchiveLayout layout = {};
  SampleArea area;
  bool headerRead;
  bool ok = openedArchive(path, &file, &header, &layout, &headerRead, err);
  if (headed) *headed = ok;
  if (ok) {
    fputs(before, out);
    printHeader(file, header, layout, out);
    ok = foundEverything(file, header, layout, rowsShown(header, limit),
                         &area, err) &&
         printIdRows(file, header, layout, area, limit, out, err);
  }
  if (ok) printSummaries(header, layout, area, out);
  return ok;
}
