#include "console/console.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/shown_text.h"

namespace {

// Totals above this show progress at once; smaller ones once they have
// taken half a second.
const uint64_t kLargeTotal = uint64_t{64} << 20;
const std::chrono::milliseconds kSlowAfter(500);
const std::chrono::milliseconds kRedrawEvery(100);
// The clock is read once per this many bytes of progress.
const uint64_t kStep = uint64_t{1} << 20;

void writeLine(FILE* stream, const std::string& line) {
  writeText(stream, line.data(), line.size());
  fflush(stream);
}

// A message names files, and a name may hold anything: it is shown, not
// obeyed.
void writeMessage(FILE* stream, const char* kind, const std::string& message) {
  writeLine(stream, kind + shownText(message) + "\n");
}

// A terminal that cannot take the cursor back to the start of its line.
bool isDumbTerminal() {
  const char* term = getenv("TERM");
  return term && strcmp(term, "dumb") == 0;
}

// How much of a line fits without wrapping: a terminal may wrap one that
// fills its width, and each redraw would then start a line of its own.
int fitting(int width) {
  int columns = terminalWidth(stderr);
  return columns > 0 && width >= columns ? columns - 1 : width;
}

// The question goes to standard output, where a file or pipe keeps it as it
// always has. Only the terminal of standard input can answer it, so when
// standard output goes elsewhere that terminal shows it as well: on POSIX
// the terminal device that standard input reads, on Windows the console,
// whichever of the other streams go there. (A pipe that shows standard
// output on the same screen, such as tee, shows it twice.)
bool promptOnInputTerminal() {
  return !isTerminal(stdout) && isTerminal(stdin);
}

}  // namespace

ConsoleObserver::ConsoleObserver() { hideTypedKeys(); }

ConsoleObserver::~ConsoleObserver() { showTypedKeys(); }

// Takes the progress line off the screen, leaving the cursor at its start.
void ConsoleObserver::erase() {
  if (shownWidth_ == 0) return;
  fprintf(stderr, "\r%*s\r", fitting(shownWidth_), "");
  fflush(stderr);
  shownWidth_ = 0;
}

void ConsoleObserver::draw() {
  nextLook_ = done_ + kStep;
  Clock::time_point now = Clock::now();
  if (shownWidth_ == 0 && total_ <= kLargeTotal && now - started_ < kSlowAfter)
    return;
  if (shownWidth_ != 0 && now - drawnAt_ < kRedrawEvery) return;
  uint64_t done = done_ < total_ ? done_ : total_;
  unsigned percent =
      total_ == 0 ? 100 : static_cast<unsigned>(done * 100 / total_);
  char text[80];
  int width = snprintf(text, sizeof text, "  %3u%%  %" PRIu64 " of %" PRIu64
                       " MiB",
                       percent, done >> 20, (total_ + (1 << 20) - 1) >> 20);
  if (fitting(width) < width)
    width = snprintf(text, sizeof text, "  %3u%%", percent);
  if (fitting(width) < width) return;
  int clear = fitting(shownWidth_);
  fprintf(stderr, "\r%s%*s", text, clear > width ? clear - width : 0, "");
  fflush(stderr);
  if (width > shownWidth_) shownWidth_ = width;
  drawnAt_ = now;
}

void ConsoleObserver::stage(const char* text) {
  erase();
  printLine(text);
}

void ConsoleObserver::warning(const std::string& message) {
  erase();
  printWarning(message);
}

void ConsoleObserver::startPass(uint64_t total) {
  endPass();
  if (!isTerminal(stderr) || isDumbTerminal()) return;
  active_ = true;
  total_ = total;
  done_ = 0;
  nextLook_ = 0;
  started_ = Clock::now();
}

void ConsoleObserver::bytesMoved(uint64_t count) {
  if (!active_) return;
  done_ += count;
  if (done_ >= nextLook_) draw();
}

void ConsoleObserver::endPass() {
  erase();
  active_ = false;
}

void printLine(const char* text) {
  writeLine(stdout, std::string(text) + "\n");
}

void printPrompt(const char* text) {
  // Keys pressed while the run worked were not meant as the answer.
  showTypedKeys();
  discardTypeAhead();
  writeLine(stdout, text);
  if (promptOnInputTerminal()) writeToInputTerminal(text, strlen(text));
}

void printError(const std::string& message) {
  writeMessage(stderr, "Error: ", message);
}

void printWarning(const std::string& message) {
  writeMessage(stderr, "Warning: ", message);
}

void printNote(const std::string& message) {
  writeMessage(stderr, "", message);
}

void printStopped(const std::string& message) {
  writeMessage(stderr, "Stopped: ", message);
}

void waitForEnter() {
  if (!waitForInput(stdin) || getchar() != EOF || !feof(stdin)) return;
  writeLine(stdout, "\n");
  if (promptOnInputTerminal()) writeToInputTerminal("\n", 1);
}
