/*
 * Builds the display form one byte at a time, escaping control bytes.
 */
#include "info/shown_text.h"

#include "archive/archive_text.h"

std::string shownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes such as 0xC3 would be negative and fail the 0x20 test.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x" + hexByte(byte);
    }
  }
  return shown;
}
