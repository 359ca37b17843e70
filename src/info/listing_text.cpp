#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "info/archive_reader.h"
#include "info/listing_sinks.h"
#include "info/shown_text.h"

namespace {

std::string num(uint64_t value) { return decimal(value); }

int digits(uint64_t value) { return static_cast<int>(num(value).size()); }

// `text` in a column of `width`, as printf's "%*s" and "%-*s" place it.
std::string right(const std::string& text, int width) {
  size_t w = static_cast<size_t>(width);
  return text.size() < w ? std::string(w - text.size(), ' ') + text : text;
}
std::string left(const std::string& text, int width) {
  size_t w = static_cast<size_t>(width);
  return text.size() < w ? text + std::string(w - text.size(), ' ') : text;
}

// Numeric columns are as wide as the file's length needs, so matched rows
// line up; a stray word larger than the file only pushes its own row.
struct Columns {
  int index, sampleOffset, sampleSize, formatCode, dataSize, extLength, length;
};

int wide(const char* title, int number) {
  return std::max(static_cast<int>(strlen(title)), number);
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

const char kSpaces[] = "                                ";  // 32

// Two spaces, then `value` right-aligned in `width`; a longer one pushes
// the row on. The digits are written once, aside, where to_chars finds
// their count, and moved into place in one fixed-size copy: the row has
// room past its end, and what lands beyond the digits is written over by
// the next piece.
char* putNumber(char* at, int width, uint64_t value) {
  char digits[20];
  // Most columns hold 32-bit words, which convert faster as such.
  const char* end =
      value <= UINT32_MAX
          ? std::to_chars(digits, digits + 20, static_cast<uint32_t>(value)).ptr
          : std::to_chars(digits, digits + 20, value).ptr;
  const int n = static_cast<int>(end - digits);
  memcpy(at, kSpaces, 24);  // width is at most 20
  at += 2 + (width > n ? width - n : 0);
  memcpy(at, digits, sizeof digits);
  return at + n;
}

// A column that does not apply: "-" right-aligned in `width`.
char* putDash(char* at, int width) {
  memcpy(at, kSpaces, 24);
  at += 1 + width;
  *at = '-';
  return at + 1;
}

char* putHex(char* at, uint32_t word) {
  at[0] = ' ';
  at[1] = ' ';
  return writeHexWord(word, at + 2);
}

template <size_t N>
char* putText(char* at, const char (&text)[N]) {
  memcpy(at, text, N - 1);
  return at + N - 1;
}

}  // namespace

struct TextListing::Rows {
  explicit Rows(FILE* out) : out(out) {}

  // Room for one more row: every column is at most 20 digits wide.
  char* row() {
    if (sizeof bytes - used < kRowRoom) flush();
    return bytes + used;
  }
  void rowEnds(char* end) { used = static_cast<size_t>(end - bytes); }
  void flush() {
    if (used != 0) fwrite(bytes, 1, used, out);
    used = 0;
  }

  static const size_t kRowRoom = 512;
  FILE* out;
  Columns columns = {};
  size_t used = 0;
  char bytes[1 << 16];
};

TextListing::TextListing(FILE* out) : out_(out), rows_(new Rows(out)) {}

TextListing::~TextListing() = default;

void TextListing::opened(const std::string& path, uint64_t length,
                         const ZKRheader* header, const ArchiveLayout* layout) {
  if (!layout) return;
  const ZKRheader& h = *header;
  std::string text = printed_ ? "\n" : "";
  printed_ = true;
  std::string readAs;
  if (layout->version != h.version)
    readAs = ", read as " + versionLabel(layout->version);
  text += shownText(path) + ": " + versionLabel(h.version) +
          " archive (version word " + hexWord(h.version) + readAs + "), " +
          num(length) + " bytes\n\n";
  text += "Main header\n  offset  " + left("word", 16) + "  " +
          right("value", 10) + "  hex\n";
  // A v150 table always follows the header, and a beta Foley table follows
  // the sample area: the words that say otherwise are kept but not read, so
  // a value that looks wrong there is no fault.
  const bool v150 = layout->idTableFollowsHeader;
  const struct {
    const char* name;
    uint32_t value;
    bool unused;
  } words[] = {{"version", h.version, false},
               {"sampleCount", h.sampleCount, false},
               {"idTableOffset", h.idTableOffset, v150},
               {"foleyCount", h.foleyCount, false},
               {"foleyTableOffset", h.foleyTableOffset, !v150},
               {"idCount", h.idCount, false}};
  const std::string unused =
      "  (not used in " + versionLabel(layout->version) + ")";
  int offset = 0;
  for (const auto& w : words) {
    text += "  " + right(num(offset), 6) + "  " + left(w.name, 16) + "  " +
            right(num(w.value), 10) + "  " + hexWord(w.value) +
            (w.unused ? unused : "") + "\n";
    offset += 4;
  }
  text += "\n";
  fputs(text.c_str(), out_);
}

void TextListing::idTable(const ZKRheader& header, const ArchiveLayout& layout,
                          uint64_t length, uint64_t shown) {
  idCount_ = header.idCount;
  shown_ = shown;
  std::string text =
      "Sound-ID table: " + counted(header.idCount, "entry", "entries") +
      " of " + num(layout.idEntrySize) + " bytes at offset " +
      num(idTableStart(header, layout)) + "\n";
  if (header.idCount != 0) {
    const Columns& c = rows_->columns = columnsFor(header.idCount, length);
    text += "  " + right("index", c.index) + "  " + left("soundId", 10) + "  " +
            right("sampleOffset", c.sampleOffset) + "  " +
            right("sampleSize", c.sampleSize) + "  " +
            right("formatCode", c.formatCode) + "  " +
            right("dataSize", c.dataSize) + "  " + left("extFlag", 10) + "  " +
            right("extLength", c.extLength) + "  " + right("length", c.length) +
            "\n";
  }
  fputs(text.c_str(), out_);
}

void TextListing::row(uint64_t index, const ZKRidEntry& entry,
                      const RecordShape* record) {
  const Columns& c = rows_->columns;
  char* at = rows_->row();
  at = putNumber(at, c.index, index);
  at = putHex(at, entry.id.soundId);
  at = putNumber(at, c.sampleOffset, entry.id.sampleOffset);
  at = putNumber(at, c.sampleSize, entry.id.sampleSize);
  if (!record) {
    static const char kNone[] = "  (no sample record starts here)\n";
    at = putText(at, kNone);
  } else {
    at = putNumber(at, c.formatCode, record->head.header.formatCode);
    at = putNumber(at, c.dataSize, record->head.header.dataSize);
    // A record of format code 100 has no flag word, so neither column
    // applies.
    if (record->hasFlag) {
      at = putHex(at, record->head.extensionFlag);
    } else {
      static const char kNoFlag[] = "  -         ";
      at = putText(at, kNoFlag);
    }
    if (record->head.extensionFlag != 0)
      at = putNumber(at, c.extLength, record->extensionLength);
    else
      at = putDash(at, c.extLength);
    at = putNumber(at, c.length, record->length);
    *at++ = '\n';
  }
  rows_->rowEnds(at);
}

void TextListing::rowsEnd(bool complete) {
  // The rows that were built go out even when a later one failed.
  rows_->flush();
  if (complete && shown_ < idCount_)
    fputs(("  ... " + num(idCount_ - shown_) +
           " more not shown (--limit 0 shows all)\n")
              .c_str(),
          out_);
}

void TextListing::summaries(const ZKRheader& header,
                            const ArchiveLayout& layout,
                            const Summary& summary) {
  std::string text =
      "\nSample area: " + counted(header.sampleCount, "record", "records") +
      ", " + num(summary.sampleAreaBytes) + " bytes";
  if (summary.located) text += " at offset " + num(summary.sampleAreaStart);
  text += "; " + num(summary.format100Records) + " of format code 100\n";
  text += "Foley table: " + counted(header.foleyCount, "entry", "entries") +
          " of " + num(layout.foleyEntrySize) + " bytes, " +
          num(uint64_t{header.foleyCount} * layout.foleyEntrySize) + " bytes";
  if (summary.located) text += " at offset " + num(summary.foleyTableStart);
  text += "\n";
  fputs(text.c_str(), out_);
}
