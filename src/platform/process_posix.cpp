#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // ppoll
#endif

#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

void reserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as those below it are open.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void ignoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The signal that asked to stop, or 0.
std::atomic<int> gRequest{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch a lock-free flag");

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

extern "C" void onSignal(int signal) {
  int none = 0;
  gRequest.compare_exchange_strong(none, signal);
}

}  // namespace

void catchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART, so that no call waits on after a request. A read or
  // write that the signal cuts short fails, and the run then sees the
  // request before it reports the failure.
  action.sa_flags = 0;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

bool interruptRequested() {
  return gRequest.load(std::memory_order_relaxed) != 0;
}

bool waitForInput(FILE* stream) {
  // The signals stay blocked but for the wait itself, which unblocks them
  // in the same step: a request cannot slip in between the look at the flag
  // and the wait.
  sigset_t stops = stopSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &stops, &old);
  struct pollfd input = {fileno(stream), POLLIN, 0};
  bool stopped = interruptRequested();
  while (!stopped) {
    int ready = ppoll(&input, 1, nullptr, &old);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    stopped = interruptRequested();
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return !stopped;
}

void exitInterrupted() {
  showTypedKeys();
  int signal = gRequest.load();
  if (signal == 0) signal = SIGINT;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the signal did not end the process
}

bool isTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void writeText(FILE* stream, const char* text, size_t length) {
  fwrite(text, 1, length, stream);
}

int lastWriteError() { return errno; }

int terminalWidth(FILE* stream) {
  struct winsize size = {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

namespace {

// The terminal's settings before hideTypedKeys(), to put back.
struct termios gShownKeys;
bool gKeysHidden = false;

// A background job that changes its terminal is stopped (SIGTTOU), and the
// change would be made under the job in the foreground.
bool inputTerminalIsOurs() {
  return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

}  // namespace

void hideTypedKeys() {
  if (gKeysHidden || !inputTerminalIsOurs()) return;
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  gShownKeys = settings;
  // The line is still edited and kept; ECHONL would show its end alone.
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) return;
  gKeysHidden = true;
  static bool atExit = atexit(showTypedKeys) == 0;
  (void)atExit;
}

void showTypedKeys() {
  if (!gKeysHidden) return;
  gKeysHidden = false;
  if (inputTerminalIsOurs()) tcsetattr(STDIN_FILENO, TCSANOW, &gShownKeys);
}

void discardTypeAhead() {
  if (inputTerminalIsOurs()) tcflush(STDIN_FILENO, TCIFLUSH);
}

// Standard input may be open for reading only: the terminal is opened again
// by its name for the text.
void writeToInputTerminal(const char* text, size_t length) {
  if (isatty(STDIN_FILENO) != 1) return;
  const char* name = ttyname(STDIN_FILENO);
  if (!name) return;
  int terminal = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return;
  while (length > 0) {
    ssize_t written = write(terminal, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text += written;
    length -= static_cast<size_t>(written);
  }
  close(terminal);
}

// A terminal takes the bytes as they are.
ConsoleStream::ConsoleStream(FILE* stream) : file_(stream) {}
ConsoleStream::~ConsoleStream() {}
void ConsoleStream::drain() {}

void useUtf8Console() {}

bool ownsConsole() { return false; }

// The shell has expanded them already.
std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths, std::vector<UnreadableName>*) {
  return paths;
}
