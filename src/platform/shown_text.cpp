/*
 * Rewrites text for display in one pass from front to back, a UTF-8 sequence at a time.
 * utf8SequenceAt measures the sequence at the current position against the shape that leadOf gives
 * for its first byte, and shownText then copies it or writes it out in escaped form. The measured
 * length also moves the position on, so both must agree on where a sequence ends.
 */
#include "platform/shown_text.h"

#include "platform/file_system.h"

namespace {

// The range the second byte of a sequence that starts with `lead` must lie
// in, and the sequence's length; 0 for a byte that starts none.
struct Lead {
  size_t length;
  unsigned char low, high;
};

Lead leadOf(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead < 0xC2) return {0, 0, 0};  // continuation bytes, overlong forms
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  // A second byte below 0xA0 would encode a value under U+0800, which has a shorter form in two
  // bytes.
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // up to U+10FFFF
  return {0, 0, 0};
}

const char kHexDigits[] = "0123456789abcdef";

void appendByteEscape(const char* prefix, unsigned char byte,
                      std::string* shown) {
  *shown += prefix;
  *shown += kHexDigits[byte >> 4];
  *shown += kHexDigits[byte & 0xF];
}

}  // namespace

// `at` must be less than text.size(), since the lead byte is read before the length is checked.
size_t utf8SequenceAt(const std::string& text, size_t at, bool* wellFormed) {
  const Lead shape = leadOf(static_cast<unsigned char>(text[at]));
  *wellFormed = shape.length != 0;
  if (shape.length <= 1) return 1;
  // A byte that breaks the sequence is read again as the start of what
  // follows.
  size_t good = 1;
  while (good < shape.length && at + good < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at + good]);
    // Only the second byte has a range that depends on the lead. For E2 82 41 the loop accepts 82,
    // stops at 41 and returns 2 as ill-formed, so the 'A' is kept as the next sequence.
    const bool fits = good == 1 ? c >= shape.low && c <= shape.high
                                : c >= 0x80 && c <= 0xBF;
    if (!fits) break;
    ++good;
  }
  *wellFormed = good == shape.length;
  return good;
}

std::string shownText(const std::string& text) {
  const bool backslashIsPart = !isPathSeparator('\\');
  std::string shown;
  shown.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const unsigned char byte = static_cast<unsigned char>(c);
    bool wellFormed = false;
    const size_t length = utf8SequenceAt(text, at, &wellFormed);
    if (!wellFormed) {
      for (size_t i = 0; i < length; ++i)
        appendByteEscape("\\x", static_cast<unsigned char>(text[at + i]),
                         &shown);
    } else if (length == 2 && byte == 0xC2 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      appendByteEscape("\\u00", static_cast<unsigned char>(text[at + 1]),
                       &shown);
    } else if (length > 1 || (byte >= 0x20 && byte != 0x7F && c != '\\')) {
      shown.append(text, at, length);
    } else if (c == '\\') {
      shown += backslashIsPart ? "\\\\" : "\\";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      appendByteEscape("\\x", byte, &shown);
    }
    // The length is at least 1, even for a malformed byte, so the loop always advances.
    at += length;
  }
  return shown;
}
