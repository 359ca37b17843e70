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
  at[0] = '0';
  at[1] = 'x';
  char* digits = at + 2;
  char* end = std::to_chars(digits, digits + 8, word, 16).ptr;
  // Right-aligned in eight places, zero-filled, upper-case.
  size_t n = static_cast<size_t>(end - digits);
  std::memmove(digits + 8 - n, digits, n);
  std::memset(digits, '0', 8 - n);
  for (char* c = digits; c != digits + 8; ++c)
    if (*c >= 'a') *c = static_cast<char>(*c - 'a' + 'A');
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
