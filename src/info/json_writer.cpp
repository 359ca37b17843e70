#include "info/json_writer.h"

namespace {

// The writer's buffer goes out once it holds this much.
const size_t kFlushAt = 1 << 16;

}  // namespace

void JsonWriter::flushWhenFull() {
  if (buffer_.size() >= kFlushAt) flush();
}

void JsonWriter::beginObject() {
  beforeValue();
  buffer_ += '{';
  hasValue_.push_back(0);
}

void JsonWriter::endObject() {
  hasValue_.pop_back();
  buffer_ += '}';
  flushWhenFull();
}

void JsonWriter::beginArray() {
  beforeValue();
  buffer_ += '[';
  hasValue_.push_back(0);
}

void JsonWriter::endArray() {
  hasValue_.pop_back();
  buffer_ += ']';
  flushWhenFull();
}

void JsonWriter::string(const std::string& text) { value(Json(text)); }

void JsonWriter::value(const Json& value) {
  beforeValue();
  buffer_ += jsonText(value);
  flushWhenFull();
}

void JsonWriter::endLine() { buffer_ += '\n'; }

void JsonWriter::flush() {
  if (!buffer_.empty()) fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
}
