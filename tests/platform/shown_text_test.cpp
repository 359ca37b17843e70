// How both programs show a text that holds names: what a screen would act
// on is written out, and no two names look alike.
#include "platform/shown_text.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(ShownText, WritesOutWhatAScreenWouldActOnAndKeepsTheRest) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"music.zkr: Permission denied", "music.zkr: Permission denied"},
      {"\xC3\x9C" "berschall \xE9\x9F\xB3 \xF0\x9F\x8E\xB5 \xD7\xA9\xD7\x9C",
       "\xC3\x9C" "berschall \xE9\x9F\xB3 \xF0\x9F\x8E\xB5 \xD7\xA9\xD7\x9C"},
      {"line\nend\rtab\t", "line\\nend\\rtab\\t"},
      // A name that would forge the last line of a run.
      {"x\x1b[2K\rDone! ZKR file has been updated to latest version.\x1b[8m",
       "x\\x1b[2K\\rDone! ZKR file has been updated to latest version."
       "\\x1b[8m"},
      {std::string("\x01\x1b[2K\x7f\0", 7), "\\x01\\x1b[2K\\x7f\\x00"},
      // The C1 controls in their UTF-8 form, and U+00A0 just past them.
      {"\xC2\x80 \xC2\x9B" "31m \xC2\x9D" "0;t \xC2\x9F \xC2\xA0",
       "\\u0080 \\u009b31m \\u009d0;t \\u009f \xC2\xA0"},
      // Bytes that are no UTF-8, among them a lone C1 byte.
      {"\x9B" "31m \xFF\xFE", "\\x9b31m \\xff\\xfe"},
      {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE9\x9F",
       "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe9\\x9f"},
      {"\xE9\x9F" "x \xF0\x9F\x8E", "\\xe9\\x9fx \\xf0\\x9f\\x8e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.shown, shownText(c.text));
  }
}

// The backslash that begins every escape is escaped itself where a name
// may hold it; on Windows it parts folders, and stays as it is.
TEST(ShownText, TheBackslashIsShownApartFromAnEscape) {
  if (onWindows()) {
    EXPECT_EQ("C:\\Users\\me\\music.zkr", shownText("C:\\Users\\me\\music.zkr"));
    EXPECT_EQ("C:\\a\\x01.zkr", shownText("C:\\a\x01.zkr"));
    return;
  }
  EXPECT_EQ("a\\\\x01.zkr", shownText("a\\x01.zkr"));
  EXPECT_EQ("a\\x01.zkr", shownText("a\x01.zkr"));
  EXPECT_EQ("\\\\\\\\", shownText("\\\\"));
}

}  // namespace
