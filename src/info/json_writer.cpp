#include "info/json_writer.h"

#include "archive/archive_text.h"
#include "platform/shown_text.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

void appendEscaped(unsigned char c, std::string* out) {
  switch (c) {
    case '\b': *out += "\\b"; return;
    case '\t': *out += "\\t"; return;
    case '\n': *out += "\\n"; return;
    case '\f': *out += "\\f"; return;
    case '\r': *out += "\\r"; return;
    case '"': *out += "\\\""; return;
    case '\\': *out += "\\\\"; return;
  }
  if (c >= 0x20 && c != 0x7F) {
    *out += static_cast<char>(c);
    return;
  }
  *out += "\\u00" + hexByte(c);
}

// `text` as the inside of a JSON string: quote, backslash and control
// characters escaped (DEL and the C1 controls too, which JSON allows as
// they are but a terminal acts on), other valid UTF-8 as it is, and each
// ill-formed sequence as one U+FFFD.
std::string jsonEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool wellFormed = false;
    const size_t length = utf8SequenceAt(text, i, &wellFormed);
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (!wellFormed)
      out += kReplacement;
    else if (length == 1)
      appendEscaped(lead, &out);
    else if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      out += "\\u00" + hexByte(static_cast<unsigned char>(text[i + 1]));
    else
      out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace

void JsonWriter::putLarge(const char* text, size_t n) {
  flush();
  if (n > sizeof buffer_) {
    fwrite(text, 1, n, out_);
    return;
  }
  memcpy(buffer_, text, n);
  used_ = n;
}

void JsonWriter::beginObject() {
  beforeValue();
  put('{');
  hasValue_.push_back(0);
}

void JsonWriter::endObject() {
  hasValue_.pop_back();
  put('}');
}

void JsonWriter::beginArray() {
  beforeValue();
  put('[');
  hasValue_.push_back(0);
}

void JsonWriter::endArray() {
  hasValue_.pop_back();
  put(']');
}

void JsonWriter::string(const std::string& text) {
  beforeValue();
  put('"');
  std::string escaped = jsonEscaped(text);
  put(escaped.data(), escaped.size());
  put('"');
}

void JsonWriter::endLine() { put('\n'); }

void JsonWriter::flush() {
  if (used_ != 0) fwrite(buffer_, 1, used_, out_);
  used_ = 0;
}
