#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "info/archive_reader.h"
#include "info/listing_sinks.h"
#include "platform/shown_text.h"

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

// Where each column of a row ends, its two spaces before it included, when
// every number fits its column: the rows are then all of one length, and
// each piece goes to its place without waiting for the one before.
struct Ends {
  int index, soundId, sampleOffset, sampleSize, formatCode, dataSize, extFlag,
      extLength, length;
};

Ends endsFor(const Columns& c) {
  Ends e;
  e.index = 2 + c.index;
  e.soundId = e.index + 2 + static_cast<int>(kHexWordLength);
  e.sampleOffset = e.soundId + 2 + c.sampleOffset;
  e.sampleSize = e.sampleOffset + 2 + c.sampleSize;
  e.formatCode = e.sampleSize + 2 + c.formatCode;
  e.dataSize = e.formatCode + 2 + c.dataSize;
  e.extFlag = e.dataSize + 2 + static_cast<int>(kHexWordLength);
  e.extLength = e.extFlag + 2 + c.extLength;
  e.length = e.extLength + 2 + c.length;
  return e;
}

// A number's decimal digits, as to_chars writes them, and spaces after
// them: a row can take all 32 bytes at once, since what lands past the
// digits is the space a column's start wants or is written over.
struct Digits {
  char text[32];
  int count;
};

inline Digits digitsOf(uint64_t value) {
  Digits d;
  memcpy(d.text, kSpaces, sizeof d.text);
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

// The row number's digits but the last, which change only every ten rows,
// so only those are converted; the count takes in the last one, whose
// place the caller fills.
struct Counted {
  uint64_t tens = UINT64_MAX;
  Digits digits = {};
};

inline const Digits& countedDigits(uint64_t value, Counted& last) {
  const uint64_t tens = value / 10;
  if (tens != last.tens) {
    last.tens = tens;
    if (tens == 0) {
      memcpy(last.digits.text, kSpaces, sizeof last.digits.text);
      last.digits.count = 1;
    } else {
      last.digits = digitsOf(tens);
      ++last.digits.count;
    }
  }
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
  memcpy(at, d.text, 20);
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

// A row of fixed places starts as spaces, the longest such row being 169
// bytes.
inline void blankRow(char* at, bool wide) {
  if (wide)
    memset(at, ' ', 256);
  else
    memset(at, ' ', 128);
}

// The digits, ending at `end` of the row at `row`.
inline void placeDigits(char* row, int end, const Digits& d) {
  memcpy(row + end - d.count, d.text, sizeof d.text);
}

// A 32-bit word's digits, converted where they end at `end`.
inline void placeDecimal(char* row, int end, uint32_t value) {
  const int count = 1 + (value >= 10) + (value >= 100) + (value >= 1000) +
                    (value >= 10000) + (value >= 100000) +
                    (value >= 1000000) + (value >= 10000000) +
                    (value >= 100000000) + (value >= 1000000000);
  std::to_chars(row + end - count, row + end, value);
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
  Ends ends = {};
  bool wide = false;  // a row of fixed places is longer than 128 bytes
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
    rows_->ends = endsFor(c);
    rows_->wide = rows_->ends.length + 1 > 128;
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

void TextListing::row(uint64_t index, const ZKRidHeader& id,
                      const RecordShape* record) {
  // Digits that to_chars writes a byte at a time are placed by copies of
  // whole words, which wait for those bytes if they come at once: the
  // numbers kept from earlier rows and the sound ID go first, and the
  // offset, which no copy reads, is written where it goes.
  Rows& rows = *rows_;
  const Digits& tens = countedDigits(index, rows.index);
  const char ones = static_cast<char>('0' + index % 10);
  const HexDigits soundId = hexDigitsOf(id.soundId);
  const Digits& size = repeatedDigits(id.sampleSize, rows.size);
  const Columns& c = rows.columns;
  const Ends& e = rows.ends;
  static const char kNone[] = "  (no sample record starts here)\n";
  char* at = rows.row();
  // A 32-bit word has at most ten digits, and the offset's and size's
  // columns are wider than that: only the row number and a record's words
  // can push a row on.
  bool fits = tens.count <= c.index;
  const Digits* format = nullptr;
  const Digits* data = nullptr;
  const HexDigits* flag = nullptr;
  const Digits* extension = nullptr;
  const Digits* length = nullptr;
  if (record) {
    format = &repeatedDigits(record->head.header.formatCode, rows.format);
    data = &repeatedDigits(record->head.header.dataSize, rows.data);
    flag = &repeatedHexDigits(record->head.extensionFlag, rows.flag);
    // A record of format code 100 has no flag word, so neither column
    // applies.
    if (hasExtension(record->head.extensionFlag))
      extension = &repeatedDigits(record->extensionLength, rows.extension);
    // A record's length is mostly the size its entry gives.
    length = record->length == id.sampleSize
                 ? &size
                 : &repeatedDigits(record->length, rows.length);
    fits = fits & (data->count <= c.dataSize) &
           (!extension || extension->count <= c.extLength) &
           (length->count <= c.length);
  }
  if (fits) {
    // Left to right: each piece may write spaces past its end, where the
    // pieces after it go.
    blankRow(at, rows.wide);
    placeDigits(at, e.index, tens);
    at[e.index - 1] = ones;
    placeHexWord(soundId, at + e.soundId - kHexWordLength);
    placeDecimal(at, e.sampleOffset, id.sampleOffset);
    placeDigits(at, e.sampleSize, size);
    if (!record) {
      rows.rowEnds(putText(at + e.sampleSize, kNone));
      return;
    }
    placeDigits(at, e.formatCode, *format);
    placeDigits(at, e.dataSize, *data);
    if (record->hasFlag)
      placeHexWord(*flag, at + e.extFlag - kHexWordLength);
    else
      at[e.dataSize + 2] = '-';
    if (extension)
      placeDigits(at, e.extLength, *extension);
    else
      at[e.extLength - 1] = '-';
    placeDigits(at, e.length, *length);
    at[e.length] = '\n';
    rows.rowEnds(at + e.length + 1);
    return;
  }
  // A number wider than its column pushes the rest of the row on.
  Digits number = tens;
  number.text[number.count - 1] = ones;
  at = putDigits(at, c.index, number);
  at = putHex(at, soundId);
  at = putDigits(at, c.sampleOffset, digitsOf(id.sampleOffset));
  at = putDigits(at, c.sampleSize, size);
  if (!record) {
    rows.rowEnds(putText(at, kNone));
    return;
  }
  at = putDigits(at, c.formatCode, *format);
  at = putDigits(at, c.dataSize, *data);
  if (record->hasFlag) {
    at = putHex(at, *flag);
  } else {
    static const char kNoFlag[] = "  -         ";
    at = putText(at, kNoFlag);
  }
  at = extension ? putDigits(at, c.extLength, *extension)
                 : putDash(at, c.extLength);
  at = putDigits(at, c.length, *length);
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
