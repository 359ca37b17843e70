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

// A number's decimal digits, as to_chars writes them.
struct Digits {
  char text[20];
  int count;
};

inline Digits digitsOf(uint64_t value) {
  Digits d;
  // Most columns hold 32-bit words, which convert faster as such.
  const char* end =
      value <= UINT32_MAX
          ? std::to_chars(d.text, d.text + 20, static_cast<uint32_t>(value)).ptr
          : std::to_chars(d.text, d.text + 20, value).ptr;
  d.count = static_cast<int>(end - d.text);
  return d;
}

// A column's last number and its digits: sizes, format codes and flags
// repeat from row to row, and a repeat needs no conversion.
struct Repeated {
  uint64_t value = UINT64_MAX;  // above any word, so the first row converts
  Digits digits = {};
};

inline const Digits& repeatedDigits(uint64_t value, Repeated& last) {
  if (value != last.value) {
    last.value = value;
    last.digits = digitsOf(value);
  }
  return last.digits;
}

// The row number's digits: all but the last change only every ten rows,
// so only those are converted.
struct Counted {
  uint64_t tens = UINT64_MAX;
  Digits digits = {};
};

inline const Digits& countedDigits(uint64_t value, Counted& last) {
  const uint64_t tens = value / 10;
  if (tens != last.tens) {
    last.tens = tens;
    if (tens == 0) {
      last.digits.count = 1;
    } else {
      last.digits = digitsOf(tens);
      ++last.digits.count;
    }
  }
  last.digits.text[last.digits.count - 1] = static_cast<char>('0' + value % 10);
  return last.digits;
}

struct RepeatedHex {
  uint64_t value = UINT64_MAX;
  HexDigits digits = {};
};

inline const HexDigits& repeatedHexDigits(uint32_t value, RepeatedHex& last) {
  if (value != last.value) {
    last.value = value;
    last.digits = hexDigitsOf(value);
  }
  return last.digits;
}

// Two spaces, then the digits right-aligned in `width`; a longer number
// pushes the row on. The digits go in with one copy of fixed size: the row
// has room past its end, and what lands beyond them is written over by the
// next piece.
char* putDigits(char* at, int width, const Digits& d) {
  memcpy(at, kSpaces, 24);  // width is at most 20
  at += 2 + (width > d.count ? width - d.count : 0);
  memcpy(at, d.text, sizeof d.text);
  return at + d.count;
}

// A column that does not apply: "-" right-aligned in `width`.
char* putDash(char* at, int width) {
  memcpy(at, kSpaces, 24);
  at += 1 + width;
  *at = '-';
  return at + 1;
}

char* putHex(char* at, const HexDigits& digits) {
  at[0] = ' ';
  at[1] = ' ';
  return placeHexWord(digits, at + 2);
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
  Counted index;
  Repeated size, format, data, extension, length;
  RepeatedHex flag;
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
  // Every number is converted before any is placed: digits written a byte
  // at a time and read back at once as a word make the processor wait for
  // them, and the first ones have arrived by the time they are read.
  Rows& rows = *rows_;
  const Digits& number = countedDigits(index, rows.index);
  const HexDigits id = hexDigitsOf(entry.id.soundId);
  const Digits offset = digitsOf(entry.id.sampleOffset);
  const Digits& size = repeatedDigits(entry.id.sampleSize, rows.size);
  const Columns& c = rows.columns;
  char* at = rows.row();
  if (!record) {
    at = putDigits(at, c.index, number);
    at = putHex(at, id);
    at = putDigits(at, c.sampleOffset, offset);
    at = putDigits(at, c.sampleSize, size);
    static const char kNone[] = "  (no sample record starts here)\n";
    rows.rowEnds(putText(at, kNone));
    return;
  }
  // A record of format code 100 has no flag word, so neither column
  // applies.
  const bool extended = record->head.extensionFlag != 0;
  const Digits& format =
      repeatedDigits(record->head.header.formatCode, rows.format);
  const Digits& data = repeatedDigits(record->head.header.dataSize, rows.data);
  const HexDigits& flag =
      repeatedHexDigits(record->head.extensionFlag, rows.flag);
  const Digits* extension =
      extended ? &repeatedDigits(record->extensionLength, rows.extension)
               : nullptr;
  // A record's length is mostly the size its entry gives.
  const Digits& length = record->length == entry.id.sampleSize
                             ? size
                             : repeatedDigits(record->length, rows.length);
  at = putDigits(at, c.index, number);
  at = putHex(at, id);
  at = putDigits(at, c.sampleOffset, offset);
  at = putDigits(at, c.sampleSize, size);
  at = putDigits(at, c.formatCode, format);
  at = putDigits(at, c.dataSize, data);
  if (record->hasFlag) {
    at = putHex(at, flag);
  } else {
    static const char kNoFlag[] = "  -         ";
    at = putText(at, kNoFlag);
  }
  at = extension ? putDigits(at, c.extLength, *extension)
                 : putDash(at, c.extLength);
  at = putDigits(at, c.length, length);
  *at++ = '\n';
  rows.rowEnds(at);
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
