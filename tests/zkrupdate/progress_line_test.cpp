// The progress line a long run draws on a terminal: within the terminal's
// width, so that a redraw never wraps onto a line of its own, and none on a
// terminal that cannot redraw a line.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_console_win32.h"
#include "test_support_win32.h"
#else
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

// A console as narrow as a full progress line: the run shows the percentage
// alone, so no redraw wraps and the screen ends with just the texts, as
// the console wraps them.
TEST(ZkrupdateProgressLine, FitsANarrowConsole) {
#ifndef _WIN32
  GTEST_SKIP() << "a Windows console; on a terminal: "
                  "FitsTheTerminalAndIsOffWhereItCannotRedraw";
#else
  const SHORT kColumns = 20;
  ScratchDir dir;
  const std::string path = dir.file("music.zkr");
  writeLongArchive(path, 100u << 20);
  // cmd waits at "pause" while the test narrows the console, then starts
  // the run on it, on a line of its own.
  char shell[MAX_PATH] = "cmd.exe";
  GetEnvironmentVariableA("ComSpec", shell, sizeof shell);
  OwnConsoleRun run("\"" + std::string(shell) + "\" /s /c \"pause & echo. & \"" +
                    programPath(ZKRUPDATE_NAME) + "\" \"" + path + "\"\"");
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  Sleep(300);
  ConsoleOf console(run.id());
  ASSERT_TRUE(joinOnceShown(run, console, "Press")) << console.screen();
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, screen);
  SMALL_RECT window = {0, 0, kColumns - 1, 24};
  SetConsoleWindowInfo(screen, TRUE, &window);
  bool narrowed = SetConsoleScreenBufferSize(screen, COORD{kColumns, 300});
  DWORD error = GetLastError();
  CloseHandle(screen);
  EXPECT_TRUE(console.pressEnter());  // ends the pause
  if (!narrowed) {
    console.pressEnter();
    run.exitStatusWithin(60000);
    GTEST_SKIP() << "this console cannot be narrowed: "
                 << windowsErrorText(error);
  }
  // A loaded machine may take a while over the work.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (console.screen().find("exit.") == std::string::npos &&
         run.running() && std::chrono::steady_clock::now() < deadline)
    Sleep(50);
  std::string text = console.screen();
  bool shown = text.find("exit.") != std::string::npos;
  EXPECT_TRUE(console.pressEnter());
  EXPECT_EQ(0, run.exitStatusWithin(60000));
  ASSERT_TRUE(shown) << text;

  // The transcript as the console wraps it, after the pause's lines.
  std::string wrapped;
  std::string transcript = conversionTranscript(false) + "\n";
  for (size_t start = 0, end; start < transcript.size(); start = end + 1) {
    end = transcript.find('\n', start);
    std::string line = transcript.substr(start, end - start);
    for (size_t at = 0; at < line.size(); at += kColumns) {
      std::string row = line.substr(at, kColumns);
      row.erase(row.find_last_not_of(' ') + 1);  // as the screen is read
      wrapped += row + "\n";
    }
  }
  size_t from = text.find("Reading");
  ASSERT_NE(std::string::npos, from) << text;
  EXPECT_EQ(wrapped, text.substr(from)) << text;
#endif
}

}  // namespace
