#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // ppoll
#endif

#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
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

void useUtf8Console() {}

bool ownsConsole() { return false; }

// The shell has expanded them already.
std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths) {
  return paths;
}
