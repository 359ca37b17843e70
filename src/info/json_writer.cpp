#include "info/json_writer.h"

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

void JsonWriter::string(const std::string& text) { value(Json(text)); }

void JsonWriter::value(const Json& value) {
  beforeValue();
  std::string text = jsonText(value);
  put(text.data(), text.size());
}

void JsonWriter::endLine() { put('\n'); }

void JsonWriter::flush() {
  if (used_ != 0) fwrite(buffer_, 1, used_, out_);
  used_ = 0;
}
