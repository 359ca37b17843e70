#include "info/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "test_support.h"

namespace {

// What the library writes for `text` when told to replace what is not
// UTF-8, with DEL and the C1 controls (U+0080 to U+009F) escaped, which
// the library leaves for a terminal to act on: the same string once read.
std::string libraryText(const std::string& text) {
  const std::string dumped = nlohmann::json(text).dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  static const char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (size_t i = 0; i < dumped.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(dumped[i]);
    const unsigned char next =
        i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    if (c == 0x7F) {
      escaped += "\\u007f";
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      escaped += std::string("\\u00") + kHex[next >> 4] + kHex[next & 0xF];
      ++i;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

std::string written(const std::string& text) {
  FILE* out = tmpfile();
  {
    // The inner scope ends the writer before the file is read, so anything its destructor writes
    // is included.
    JsonWriter w(out);
    w.string(text);
  }
  Bytes bytes = contentsOf(out);
  fclose(out);
  return std::string(bytes.begin(), bytes.end());
}

TEST(JsonWriter, StringsReadAsTheLibraryWritesThem) {
  const std::string cases[] = {
      "",
      "plain/path.zkr",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f end"),
      std::string("nul \0 inside", 12),
      "\xC3\x9C"
      "ber \xE9\x9F\xB3 \xF0\x9F\x8E\xB5",  // two, three, four bytes
      "bad\xFF\xFE name",
      "\xC0\xAF overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 too high",
      "\xE9\x9F cut short then text",
      "cut short at the end \xF0\x9F\x8E",
      "\xC3",
      "\x80\x80 lone continuations",
      "\xE0\x80\x80 \xF0\x80\x80\x80 \xF5\x80 \xC2\x7F",
      "C1 controls \xC2\x80 \xC2\x9B[31m \xC2\x9D title, lone \x9B, "
      "and \xC2\xA0 after them",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(libraryText(text));
    EXPECT_EQ(libraryText(text), written(text));
  }
}

// Random bytes, weighted towards the ones UTF-8 is made of, find the
// sequences no list thinks of.
TEST(JsonWriter, AnyBytesReadAsTheLibraryWritesThem) {
  // The fixed seed repeats the same strings on every run, so the index printed on failure finds
  // the string again.
  std::mt19937 random(22);
  const unsigned char alphabet[] = {
      0x00, 0x0A, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
      0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 12, '\0');
    for (char& c : text)
      c = static_cast<char>(random() % 4 == 0
                                ? random() % 256
                                : alphabet[random() % sizeof alphabet]);
    ASSERT_EQ(libraryText(text), written(text)) << i;
  }
}

// A document shown on a terminal must not drive it, yet a reader gets
// the very name back.
TEST(JsonWriter, ControlsATerminalActsOnAreEscapedAndReadBackExactly) {
  const std::string name = "a\x1b]0;title\x07 \x7f \xC2\x9B" "2J \xC2\x9D .zkr";
  const std::string text = written(name);
  EXPECT_EQ("\"a\\u001b]0;title\\u0007 \\u007f \\u009b2J \\u009d .zkr\"", text);
  EXPECT_EQ(name, nlohmann::json::parse(text).get<std::string>());
}

TEST(JsonWriter, MembersAndElementsArePartedByCommas) {
  FILE* out = tmpfile();
  {
    JsonWriter w(out);
    w.beginObject();
    // 0 and UINT64_MAX are the ends of the number range, and the empty containers show that a
    // closed one still gets a comma after it.
    w.key("a").number(0);
    w.key("b");
    w.beginArray();
    w.number(UINT64_MAX);
    w.null();
    w.beginObject();
    w.endObject();
    w.beginArray();
    w.endArray();
    w.string("x");
    w.endArray();
    w.key("c").numberOrNull(false, 5);
    w.key("d").numberOrNull(true, 5);
    w.endObject();
    w.endLine();
  }
  Bytes bytes = contentsOf(out);
  fclose(out);
  EXPECT_EQ(
      "{\"a\":0,\"b\":[18446744073709551615,null,{},[],\"x\"],"
      "\"c\":null,\"d\":5}\n",
      std::string(bytes.begin(), bytes.end()));
}

}  // namespace
