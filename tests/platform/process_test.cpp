// The process: requests to stop, each delivered as the system delivers it
// in a process of its own, and the file arguments as the user meant them.
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/process_win32.h"
#endif

#include "platform/process.h"
#include "test_support.h"

namespace {

// Inside a death test: exits with `code` unless the run is going on, then
// unless a request has stopped it, as the passes see it.
void expectGoingOn(int code) {
  if (interruptRequested() || !keepGoing().ok()) std::_Exit(code);
}
void expectStopped(int code) {
  Status status = keepGoing();
  if (!interruptRequested() || status.kind != Status::kStopped ||
      status.message != "the run was stopped")
    std::_Exit(code);
}

TEST(Process, ASignalIsRecordedAndEndsTheRunByThatSignal) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows asks a run to stop through console events";
#else
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          catchInterrupts();
          expectGoingOn(1);
          raise(signal);  // recorded, not the end of the process
          expectStopped(2);
          exitInterrupted();
        },
        ::testing::KilledBySignal(signal), "");
  }
#endif
}

TEST(Process, CtrlCAndCtrlBreakAreRecordedAndEndAsInterrupted) {
#ifndef _WIN32
  GTEST_SKIP() << "console events are Windows'";
#else
  const int kInterruptedExit = static_cast<int>(kStatusControlCExit);
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(event);
    EXPECT_EXIT(
        {
          catchInterrupts();
          expectGoingOn(1);
          // Handled: the system must not end the process itself.
          if (!onConsoleEvent(event)) ExitProcess(2);
          expectStopped(3);
          exitInterrupted();
        },
        ::testing::ExitedWithCode(kInterruptedExit), "");
  }
#endif
}

// A closing window ends the process once the handler returns: the handler
// must hold on until the run has cleaned up.
TEST(Process, AClosingConsoleWaitsForTheCleanup) {
#ifndef _WIN32
  GTEST_SKIP() << "console events are Windows'";
#else
  const int kInterruptedExit = static_cast<int>(kStatusControlCExit);
  EXPECT_EXIT(
      {
        catchInterrupts();
        std::thread closing([] {
          onConsoleEvent(CTRL_CLOSE_EVENT);
          ExitProcess(4);  // returned before the cleanup was done
        });
        while (!interruptRequested()) Sleep(1);
        Sleep(200);  // the cleanup
        exitInterrupted();
      },
      ::testing::ExitedWithCode(kInterruptedExit), "");
#endif
}

TEST(Process, WildcardsInFileArgumentsAreExpandedWhereNoShellDidIt) {
  ScratchDir dir;
  for (const char* name : {"b.zkr", "A.ZKR", "c.txt"})
    ASSERT_TRUE(writeFileBytes(dir.file(name), textBytes("x")));
  const std::vector<std::string> given = {
      dir.file("*.zkr"), dir.file("c.t?t"), dir.file("none*.zkr"),
      dir.file("b.zkr")};
#ifdef _WIN32
  // In any case, in name order; a pattern that matches nothing stays.
  EXPECT_EQ((std::vector<std::string>{dir.file("A.ZKR"), dir.file("b.zkr"),
                                      dir.file("c.txt"), dir.file("none*.zkr"),
                                      dir.file("b.zkr")}),
            expandPathArguments(given));
#else
  EXPECT_EQ(given, expandPathArguments(given));
#endif
}

// Twenty stars against a name of 60 letters that they almost fit: each
// star that a later part fails to follow gives up one more letter, and the
// match goes back no further than the last star.
TEST(Process, ManyStarsGoBackNoFurtherThanTheLastStar) {
  ScratchDir dir;
  const std::string letters(60, 'a');
  for (const std::string& name : {letters + ".zkr", std::string("abcabd.zkr")})
    ASSERT_TRUE(writeFileBytes(dir.file(name), textBytes("x")));
  std::string stars;
  for (int i = 0; i < 20; ++i) stars += "*a";
  const struct {
    std::string pattern;
    std::vector<std::string> names;  // none: the pattern stays as typed
  } cases[] = {
      {stars + ".zkr", {letters + ".zkr"}},
      {stars + "b*.zkr", {}},
      {stars + "?.ZKR", {letters + ".zkr"}},
      {stars + "*", {letters + ".zkr"}},
      {std::string(60, '?') + ".zkr", {letters + ".zkr"}},
      {std::string(61, '?') + ".zkr", {}},
      {"*ab?.zkr", {"abcabd.zkr"}},  // the first "ab" is not the one
      {"A*D.zkr", {"abcabd.zkr"}},
      {"*", {letters + ".zkr", "abcabd.zkr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::vector<std::string> given = {dir.file(c.pattern)};
    std::vector<std::string> expected;
    for (const std::string& name : c.names) expected.push_back(dir.file(name));
#ifdef _WIN32
    EXPECT_EQ(expected.empty() ? given : expected, expandPathArguments(given));
#else
    EXPECT_EQ(given, expandPathArguments(given));
#endif
  }
}

}  // namespace
