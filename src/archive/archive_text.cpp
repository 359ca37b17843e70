/*
 * Turns words, bytes and counts into message text. Hexadecimal words go through the header's
 * inline two-step writer, version labels through a local helper that is asked for no padding, and
 * decimal() also supplies both numbers in endsBefore().
 */
#include "archive/archive_text.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace {

std::string upperHex(uint32_t word, size_t width) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, word, 16).ptr;
  std::string text(digits, end);
  for (char& c : text)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

char* writeHexWord(uint32_t word, char* at) {
  return placeHexWord(hexDigitsOf(word), at);
}

std::string hexWord(uint32_t word) {
  char text[kHexWordLength];
  return std::string(text, writeHexWord(word, text));
}

std::string versionLabel(uint32_t version) {
  return "v" + upperHex(version, 0);
}

std::string hexByte(unsigned char byte) {
  char digits[2] = {'0', '0'};
  char* end = std::to_chars(digits, digits + 2, byte, 16).ptr;
  // to_chars writes no leading zero: 0x0a comes out as just "a", so the zero is put in front here.
  if (end == digits + 1) return std::string("0") + digits[0];
  return std::string(digits, 2);
}

std::string decimal(uint64_t value) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615.
  char digits[20];
  return std::string(digits,
                     std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string endsBefore(uint64_t length, uint64_t position, uint64_t count,
                       const std::string& what) {
  // Needs length <= position, or the unsigned gap wraps; 98 and 100 give 2 bytes.
  const uint64_t gap = position - length;
  return "ends " + decimal(gap) + (gap == 1 ? " byte" : " bytes") +
         " before " + what + ", which needs " + decimal(count) + " bytes";
}
