// The console side of a run: every text goes to standard output and is
// flushed at once, so it is visible before the program waits or fails.
#ifndef ZKRUPDATE_CONSOLE_CONSOLE_H_
#define ZKRUPDATE_CONSOLE_CONSOLE_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "migration/run_observer.h"

void printLine(const char* text);
// The run's last question. It keeps the cursor on its line, and is asked
// afresh: keys pressed before it do not answer it. When standard output
// goes to a file or pipe and standard input is a terminal, that terminal
// shows the question too, so the person who can answer it sees it.
void printPrompt(const char* text);
// One line on standard error, each name in it shown with shownText().
void printError(const std::string& message);
void printWarning(const std::string& message);
// One line on standard error, without a kind.
void printNote(const std::string& message);
// What a stopped run left behind, on standard error.
void printStopped(const std::string& message);
// Reads one character; the end of input ends the wait as well, so a run
// with a closed standard input never hangs, and so does a request to stop.
// At the end of input the prompt's line is ended, as an Enter would have
// ended it, so that what comes next does not join it.
void waitForEnter();

// Shows a run on the console: its stage lines on standard output, its
// warnings on standard error and, while standard error is a terminal, how
// far a long pass has gone: a percentage and MiB of its total, on the line
// below the current stage text. The progress line shows only for a large
// total or once half a second has passed, is rewritten in place at most ten
// times a second, is cut short to stay within the terminal's width, and is
// erased before any text is printed, so that the screen ends showing just
// the texts. A terminal that cannot redraw a line (TERM=dumb) shows none.
// Keys typed meanwhile do not show, as their echo would break into the
// texts.
class ConsoleObserver : public RunObserver {
 public:
  ConsoleObserver();
  ~ConsoleObserver() override;
  ConsoleObserver(const ConsoleObserver&) = delete;
  ConsoleObserver& operator=(const ConsoleObserver&) = delete;

  void stage(const char* text) override;
  void warning(const std::string& message) override;
  void startPass(uint64_t total) override;
  // Cheap enough for every record: the clock is read only once a step of
  // bytes has passed.
  void bytesMoved(uint64_t count) override;
  void endPass() override;

 private:
  using Clock = std::chrono::steady_clock;

  void erase();
  void draw();

  bool active_ = false;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  uint64_t nextLook_ = 0;
  Clock::time_point started_;
  Clock::time_point drawnAt_;
  int shownWidth_ = 0;  // 0: nothing on the screen now
};

#endif  // ZKRUPDATE_CONSOLE_CONSOLE_H_
