// zkrinfo started by a drop or a double-click gets a console window of its
// own, which would close with the program: it must wait for Enter there,
// and only there. The runs here get a console that no window shows, and the
// test reads its screen and types into it as a user would.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "archive_builder.h"
#include "test_console_win32.h"
#include "test_support.h"
#include "test_support_win32.h"

namespace {

const char kUsage[] =
    "usage: zkrinfo [--json] [--limit N] PATH...  |  zkrinfo --check [--json] "
    "PATH...";
const char kPrompt[] = "Press [enter key] to exit.";

// Reading the screen means joining the console, and a console joined
// before the program looks counts two processes, as under a command prompt:
// it rightly does not wait then. So the test joins late, and later again
// when it came too early.
TEST(ZkrinfoConsoleWin32, AloneOnItsConsoleItWaitsForEnter) {
  for (DWORD delay : {300, 1500, 6000}) {
    SCOPED_TRACE("joined after " + std::to_string(delay) + " ms");
    OwnConsoleRun run("\"" + programPath(ZKRINFO_NAME) + "\" /?");
    ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
    Sleep(delay);
    ConsoleOf console(run.id());
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(console.attach() &&
             console.screen().find(kPrompt) != std::string::npos) &&
           run.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!run.running()) continue;
    ASSERT_TRUE(console.attach()) << windowsErrorText(GetLastError());

    // The help below the usage line, then the wait, on the window it owns.
    const std::string screen = console.screen();
    EXPECT_EQ(0u, screen.find(std::string(kUsage) + "\n\n")) << screen;
    EXPECT_NE(std::string::npos, screen.find("  --version")) << screen;
    const std::string end = std::string("\n") + kPrompt + "\n";
    EXPECT_EQ(screen.size() - end.size(), screen.rfind(end)) << screen;
    EXPECT_TRUE(console.pressEnter());
    EXPECT_EQ(0, run.exitStatusWithin(20000));
    return;
  }
  FAIL() << "it ended without waiting for Enter";
}

// Run from a command prompt, the console is the prompt's and stays open:
// the program ends at once. A wait would hang here, with nobody to type.
// Its usage error's status shows that it ran.
TEST(ZkrinfoConsoleWin32, FromACommandPromptItEndsAtOnce) {
  char shell[MAX_PATH] = "cmd.exe";
  GetEnvironmentVariableA("ComSpec", shell, sizeof shell);
  OwnConsoleRun run("\"" + std::string(shell) + "\" /s /c \"\"" +
                    programPath(ZKRINFO_NAME) + "\"\"");
  ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
  EXPECT_EQ(2, run.exitStatusWithin(20000));
}

// Double-clicked, with no archive, zkrinfo says what it is for and waits;
// Enter ends it with 0, as nothing went wrong.
TEST(ZkrinfoConsoleWin32, DoubleClickedItIntroducesItselfAndWaits) {
  for (DWORD delay : {300, 1500, 6000}) {
    SCOPED_TRACE("joined after " + std::to_string(delay) + " ms");
    OwnConsoleRun run("\"" + programPath(ZKRINFO_NAME) + "\"");
    ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
    Sleep(delay);
    ConsoleOf console(run.id());
    if (!joinOnceShown(run, console, kPrompt)) continue;

    EXPECT_EQ(std::string("Drop archives or folders onto zkrinfo.exe to list "
                          "them. From a command prompt:\n") +
                  kUsage + "\n" + kPrompt + "\n",
              console.screen());
    EXPECT_TRUE(console.pressEnter());
    EXPECT_EQ(0, run.exitStatusWithin(20000));
    return;
  }
  FAIL() << "it ended without waiting for Enter";
}

std::string utf8Of(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], size, nullptr, nullptr);
  return out;
}

// On its console, zkrinfo shows a name beyond ASCII as its characters, as
// zkrupdate does: in a check's OK and Error lines, over a folder and for
// one file, and in listings, in order with the errors between them.
TEST(ZkrinfoConsoleWin32, NamesBeyondAsciiShowRightOnTheConsole) {
  ScratchDir dir;
  // "música" and "Über", "звук" in Cyrillic.
  const std::string good = "m\xC3\xBAsica-\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.zkr";
  const std::string bad = "\xC3\x9C" "ber.zkr";
  ASSERT_TRUE(writeFileBytes(dir.file(good),
                             buildBetaArchive(sampleArchivePlan(0x140))));
  ASSERT_TRUE(writeFileBytes(dir.file(bad), textBytes("not an archive")));
  struct {
    const char* name;
    std::string arguments;
    std::vector<std::wstring> shown;  // in this order
  } cases[] = {
      {"a check of the folder",
       "--check \"" + dir.path() + "\"",
       {L"OK: ",
        L"\\m\u00FAsica-\u0437\u0432\u0443\u043A.zkr is a v140 archive",
        L"Error: ", L"\\\u00DCber.zkr: offset 0: the file ends inside",
        L"Checked 2 archives: 0 consistent v150, 1 convertible beta"}},
      {"listings, and an error between them",
       "--limit 1 \"" + dir.file(good) + "\" \"" + dir.file(bad) + "\" \"" +
           dir.file(good) + "\"",
       {L"m\u00FAsica-\u0437\u0432\u0443\u043A.zkr: v140 archive",
        L"Foley table: 2 entries", L"Error: ", L"\u00DCber.zkr: offset 0: ",
        L"the file ends inside the 24-byte main header, which needs 24 bytes; "
        L"only 14 remain",
        L"m\u00FAsica-\u0437\u0432\u0443\u043A.zkr: v140 archive"}},
      {"an error", "\"" + dir.file(bad) + "\"",
       {L"\u00DCber.zkr: offset 0: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnConsoleRun run("\"" + programPath(ZKRINFO_NAME) + "\" " + c.arguments);
    ASSERT_TRUE(run.started()) << windowsErrorText(GetLastError());
    Sleep(300);
    ConsoleOf console(run.id());
    ASSERT_TRUE(joinOnceShown(run, console, kPrompt)) << console.screen();
    const std::wstring screen = console.wideScreen();
    size_t at = 0;
    for (const std::wstring& text : c.shown) {
      at = screen.find(text, at);
      ASSERT_NE(std::wstring::npos, at) << utf8Of(text) << "\n"
                                        << utf8Of(screen);
      at += text.size();
    }
    EXPECT_TRUE(console.pressEnter());
    run.exitStatusWithin(20000);
  }
}

}  // namespace
