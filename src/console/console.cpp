#include "console/console.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Totals above this show progress at once; smaller ones once they have
// taken half a second.
const uint64_t kLargeTotal = uint64_t{64} << 20;
const Clock::duration kSlowAfter = std::chrono::milliseconds(500);
const Clock::duration kRedrawEvery = std::chrono::milliseconds(100);
// The clock is read once per this many bytes of progress.
const uint64_t kStep = uint64_t{1} << 20;

struct Progress {
  bool active = false;
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t nextLook = 0;
  Clock::time_point started;
  Clock::time_point drawnAt;
  int shownWidth = 0;  // 0: nothing on the screen now
};

Progress gProgress;

// Takes the progress line off the screen, leaving the cursor at its start.
void eraseProgress() {
  if (gProgress.shownWidth == 0) return;
  fprintf(stderr, "\r%*s\r", gProgress.shownWidth, "");
  fflush(stderr);
  gProgress.shownWidth = 0;
}

void drawProgress() {
  Progress& p = gProgress;
  p.nextLook = p.done + kStep;
  Clock::time_point now = Clock::now();
  if (p.shownWidth == 0 && p.total <= kLargeTotal &&
      now - p.started < kSlowAfter)
    return;
  if (p.shownWidth != 0 && now - p.drawnAt < kRedrawEvery) return;
  uint64_t done = p.done < p.total ? p.done : p.total;
  unsigned percent =
      p.total == 0 ? 100 : static_cast<unsigned>(done * 100 / p.total);
  char text[80];
  int width = snprintf(text, sizeof text, "  %3u%%  %" PRIu64 " of %" PRIu64
                       " MiB",
                       percent, done >> 20, (p.total + (1 << 20) - 1) >> 20);
  fprintf(stderr, "\r%s%*s", text,
          p.shownWidth > width ? p.shownWidth - width : 0, "");
  fflush(stderr);
  if (width > p.shownWidth) p.shownWidth = width;
  p.drawnAt = now;
}

void writeLine(FILE* stream, const std::string& line) {
  writeText(stream, line.data(), line.size());
  fflush(stream);
}

}  // namespace

void startProgress(uint64_t total) {
  endProgress();
  if (!isTerminal(stderr)) return;
  gProgress.active = true;
  gProgress.total = total;
  gProgress.done = 0;
  gProgress.nextLook = 0;
  gProgress.started = Clock::now();
}

void addProgress(uint64_t bytes) {
  if (!gProgress.active) return;
  gProgress.done += bytes;
  if (gProgress.done >= gProgress.nextLook) drawProgress();
}

void endProgress() {
  eraseProgress();
  gProgress.active = false;
}

void printLine(const char* text) {
  eraseProgress();
  writeLine(stdout, std::string(text) + "\n");
}

void printPrompt(const char* text) {
  endProgress();
  writeLine(stdout, text);
}

void printError(const std::string& message) {
  endProgress();
  writeLine(stderr, "Error: " + message + "\n");
}

void printWarning(const std::string& message) {
  eraseProgress();
  writeLine(stderr, "Warning: " + message + "\n");
}

void printStopped(const std::string& message) {
  endProgress();
  writeLine(stderr, "Stopped: " + message + "\n");
}

void waitForEnter() {
  if (waitForInput(stdin)) getchar();
}
