#include "archive/archive_text.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace {

std::string upperHex(uint32_t word, size_t width) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, word, 16).ptr;
  std::string text(digits, end);
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

char* writeHexWord(uint32_t word, char* at) {
  // The digits follow eight zeros, so the eight characters that end where
  // they end are the word zero-filled.
  char digits[16];
  std::memset(digits, '0', 8);
  const char* end = std::to_chars(digits + 8, digits + 16, word, 16).ptr;
  // Upper case, eight characters at once: of '0'-'9' and 'a'-'f' only the
  // letters have bit 0x40, and taking 0x20 from each makes it upper case.
  uint64_t eight;
  std::memcpy(&eight, end - 8, 8);
  eight -= (eight & 0x4040404040404040u) >> 1;
  at[0] = '0';
  at[1] = 'x';
  std::memcpy(at + 2, &eight, 8);
  return at + kHexWordLength;
}

std::string hexWord(uint32_t word) {
  char text[kHexWordLength];
  return std::string(text, writeHexWord(word, text));
}

std::string versionLabel(uint32_t version) { return "v" + upperHex(version, 0); }

std::string decimal(uint64_t value) {
  char digits[20];
  return std::string(digits,
                     std::to_chars(digits, digits + sizeof digits, value).ptr);
}
