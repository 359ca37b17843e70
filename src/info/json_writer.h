// zkrinfo's one way of writing JSON: a document written as it goes, into a
// buffer that goes out in large writes. Members keep the order they are
// written in. Text that is not valid UTF-8 (a POSIX file name may be any
// bytes) is written with U+FFFD in place of each bad sequence, so the
// document always parses.
#ifndef ZKRUPDATE_INFO_JSON_WRITER_H_
#define ZKRUPDATE_INFO_JSON_WRITER_H_

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
  // False once a write of the document has failed.
  bool writable() const { return !ferror(out_); }
  // A member's name, which the next value belongs to: a fixed ASCII name.
  JsonWriter& key(const char* name) {
    beforeValue();
    put('"');
    put(name, strlen(name));
    put("\":", 2);
    afterKey_ = true;
    return *this;
  }
  void number(uint64_t value) {
    beforeValue();
    char digits[20];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(digits, static_cast<size_t>(end - digits));
  }
  void null() {
    beforeValue();
    put("null", 4);
  }
  void string(const std::string& text);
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
      if (hasValue_.back()) put(',');
      hasValue_.back() = 1;
    }
  }
  // The buffer is a plain array: a million rows of a dozen small pieces
  // each through std::string's appends cost more than reading the
  // archive.
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void put(const char* text, size_t n) {
    if (n > sizeof buffer_ - used_) {
      putLarge(text, n);
      return;
    }
    memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void putLarge(const char* text, size_t n);

  FILE* out_;
  size_t used_ = 0;
  char buffer_[1 << 16];
  std::vector<unsigned char> hasValue_;  // one per open object or array
  bool afterKey_ = false;
};

#endif  // ZKRUPDATE_INFO_JSON_WRITER_H_
