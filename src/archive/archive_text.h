// Archive words as both programs write them in their messages.
#ifndef ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_
#define ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// "0x00000140": eight upper-case hexadecimal digits.
std::string hexWord(uint32_t word);
// The same kHexWordLength characters written at `at`; returns their end.
const size_t kHexWordLength = 10;
char* writeHexWord(uint32_t word, char* at);
// The same in two steps, for a caller that writes many: the digits, and
// later their place. Digits written a byte at a time cannot be read back
// as one word at once without the processor waiting for them, so the
// later the second step comes, the less it waits.
struct HexDigits {
  char text[16];
  size_t count;
};
// Inline: a listing calls them twice a row, for a million rows.
inline HexDigits hexDigitsOf(uint32_t word) {
  // The digits go after eight zeros, so that the eight bytes that end with
  // them are the word with its leading zeros.
  HexDigits d;
  std::memcpy(d.text, "00000000", 8);
  d.count = static_cast<size_t>(
      std::to_chars(d.text + 8, d.text + 16, word, 16).ptr - (d.text + 8));
  return d;
}

inline char* placeHexWord(const HexDigits& d, char* at) {
  uint64_t eight;
  std::memcpy(&eight, d.text + d.count, sizeof eight);
  // Of '0'-'9' and 'a'-'f' only the letters have bit 0x40; taking 0x20
  // from them makes them upper case, all eight at once, as no byte borrows
  // from the next.
  eight -= (eight & 0x4040404040404040u) >> 1;
  at[0] = '0';
  at[1] = 'x';
  std::memcpy(at + 2, &eight, sizeof eight);
  return at + kHexWordLength;
}

// "v140" for 0x140: the word's hexadecimal digits, upper-case.
std::string versionLabel(uint32_t version);
// A byte as two lower-case hexadecimal digits, as escapes show it.
std::string hexByte(unsigned char byte);
// The number in decimal.
std::string decimal(uint64_t value);

// For a file of `length` bytes that ends before `position`, where `what`
// would begin: "ends 2 bytes before WHAT, which needs N bytes". No offset
// past the end is named: a cut file has none.
std::string endsBefore(uint64_t length, uint64_t position, uint64_t count,
                       const std::string& what);

#endif  // ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_
