#include "info/json_writer.h"

#include "archive/archive_text.h"

namespace {

// How many bytes the well-formed UTF-8 sequence that starts with `lead`
// takes, and the range its second byte must lie in; 0 for a byte that
// starts none.
struct Lead {
  int length;
  unsigned char low, high;
};

Lead leadOf(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead < 0xC2) return {0, 0, 0};
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // up to U+10FFFF
  return {0, 0, 0};
}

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
  if (c >= 0x20) {
    *out += static_cast<char>(c);
    return;
  }
  *out += "\\u00" + hexByte(c);
}

// `text` as the inside of a JSON string: quote, backslash and control
// characters escaped, other valid UTF-8 as it is, and each ill-formed
// sequence as one U+FFFD.
std::string jsonEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const Lead shape = leadOf(lead);
    if (shape.length == 1) {
      appendEscaped(lead, &out);
      ++i;
      continue;
    }
    if (shape.length == 0) {  // a byte no sequence starts with
      out += kReplacement;
      ++i;
      continue;
    }
    // The sequence's bytes, as far as they go right. A byte that breaks it
    // is read again as the start of what follows.
    size_t good = 1;
    while (good < static_cast<size_t>(shape.length) && i + good < n) {
      const unsigned char c = static_cast<unsigned char>(text[i + good]);
      const bool fits = good == 1 ? c >= shape.low && c <= shape.high
                                  : c >= 0x80 && c <= 0xBF;
      if (!fits) break;
      ++good;
    }
    if (good == static_cast<size_t>(shape.length))
      out.append(text, i, good);
    else
      out += kReplacement;
    i += good;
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
