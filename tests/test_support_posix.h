// POSIX-only helpers: runs that a signal stops, and runs on a terminal.
#ifndef ZKRUPDATE_TESTS_TEST_SUPPORT_POSIX_H_
#define ZKRUPDATE_TESTS_TEST_SUPPORT_POSIX_H_

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

// Runs zkrupdate with standard input held open, and sends it `signal` as
// soon as `text` has appeared on its standard output.
RunResult runAndSignal(const std::vector<std::string>& args,
                       const std::string& text, int signal);

// Runs zkrupdate with Enter typed ahead, stops it (SIGSTOP) as soon as
// `text` has appeared on its standard output, calls `whilePaused`, lets it
// go on (SIGCONT) and collects the result.
RunResult runPausedAt(const std::vector<std::string>& args,
                      const std::string& text,
                      const std::function<void()>& whilePaused);

// Runs zkrupdate on a pseudo-terminal, with Enter typed ahead, and returns
// everything it wrote there: standard output and error, as a person's
// screen would receive them.
RunResult runOnTerminal(const std::vector<std::string>& args);

// What a screen shows once carriage returns, overwrites and line ends of
// `output` have been applied, each line without trailing spaces.
std::string screenOf(const std::string& output);

#endif  // ZKRUPDATE_TESTS_TEST_SUPPORT_POSIX_H_
