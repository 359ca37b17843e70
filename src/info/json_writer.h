// zkrinfo's one way of writing JSON: a document written as it goes, into a
// buffer that goes out in large writes. Members keep the order they are
// written in. Strings and any other values go through nlohmann, which
// writes text that is not valid UTF-8 (a POSIX file name may be any bytes)
// with U+FFFD in place of the bad bytes, so the document always parses.
#ifndef ZKRUPDATE_INFO_JSON_WRITER_H_
#define ZKRUPDATE_INFO_JSON_WRITER_H_

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "info/json_text.h"

class JsonWriter {
 public:
  explicit JsonWriter(FILE* out) : out_(out) {}
  ~JsonWriter() { flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // The small steps are inline: a listing writes a dozen values a row, for
  // a million rows.
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // A member's name, which the next value belongs to: a fixed ASCII name.
  JsonWriter& key(const char* name) {
    beforeValue();
    buffer_ += '"';
    buffer_ += name;
    buffer_ += "\":";
    afterKey_ = true;
    return *this;
  }
  void number(uint64_t value) {
    beforeValue();
    char digits[20];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  void null() {
    beforeValue();
    buffer_ += "null";
  }
  void string(const std::string& text);
  void value(const Json& value);
  // A number, or null when it is absent.
  void numberOrNull(bool present, uint64_t value) {
    if (present)
      number(value);
    else
      null();
  }
  // Ends the document's line.
  void endLine();

  // Hands what is buffered to the stream.
  void flush();

 private:
  // The comma between two values of one object or array.
  void beforeValue() {
    if (afterKey_) {
      afterKey_ = false;
    } else if (!hasValue_.empty()) {
      if (hasValue_.back()) buffer_ += ',';
      hasValue_.back() = 1;
    }
  }
  void flushWhenFull();

  FILE* out_;
  std::string buffer_;
  std::vector<unsigned char> hasValue_;  // one per open object or array
  bool afterKey_ = false;
};

#endif  // ZKRUPDATE_INFO_JSON_WRITER_H_
