// The progress line a long run draws on a terminal: within the terminal's
// width, so that a redraw never wraps onto a line of its own, and none on a
// terminal that cannot redraw a line.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "test_support_posix.h"
#endif

#include "test_support.h"

namespace {

#ifndef _WIN32
// The pieces of the screen's bytes between carriage returns and line ends
// that the progress line wrote: its text and the blanks that rub it out.
std::vector<std::string> progressPieces(const std::string& screen) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : screen + "\r") {
    if (c != '\r' && c != '\n') {
      piece += c;
      continue;
    }
    bool blank = !piece.empty() &&
                 piece.find_first_not_of(' ') == std::string::npos;
    if (blank || piece.find('%') != std::string::npos) pieces.push_back(piece);
    piece.clear();
  }
  return pieces;
}
#endif

TEST(ZkrupdateProgressLine, FitsTheTerminalAndIsOffWhereItCannotRedraw) {
#ifdef _WIN32
  GTEST_SKIP() << "the pseudo-terminal here is POSIX's";
#else
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  struct {
    const char* name;
    unsigned short columns;
    const char* term;
    const char* firstDrawn;  // null: no progress at all
  } cases[] = {
      {"wide", 80, "xterm", "    0%  0 of 101 MiB"},
      {"one column too narrow", 20, "xterm", "    0%"},
      {"narrow", 12, "vt100", "    0%"},
      {"narrower than a percentage", 6, "xterm", nullptr},
      {"dumb", 80, "dumb", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeLongArchive(path, 100u << 20);
    std::filesystem::remove(dir.file("music.zkr.bak"));
    TerminalOptions options;
    options.columns = c.columns;
    options.term = c.term;
    options.echo = false;
    TerminalRun session = runOnTerminal({path}, options);
    EXPECT_EQ(0, session.run.exitStatus);
    EXPECT_EQ(conversionTranscript(false), screenOf(session.run.out));
    std::vector<std::string> pieces = progressPieces(session.run.out);
    if (!c.firstDrawn) {
      EXPECT_TRUE(pieces.empty()) << session.run.out;
      continue;
    }
    ASSERT_FALSE(pieces.empty()) << session.run.out;
    EXPECT_EQ(c.firstDrawn, pieces.front());
    for (const std::string& piece : pieces)
      EXPECT_LT(piece.size(), c.columns) << piece;
  }
#endif
}

}  // namespace
