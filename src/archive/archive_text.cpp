#include "archive/archive_text.h"

#include <cctype>
#include <charconv>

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

std::string hexWord(uint32_t word) { return "0x" + upperHex(word, 8); }

std::string versionLabel(uint32_t version) { return "v" + upperHex(version, 0); }

std::string decimal(uint64_t value) {
  char digits[20];
  return std::string(digits,
                     std::to_chars(digits, digits + sizeof digits, value).ptr);
}
