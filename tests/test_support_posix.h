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

// Sets or clears a file attribute (FS_IMMUTABLE_FL, FS_APPEND_FL) on `path`,
// a file or a folder; false where the filesystem has none or the account
// may not.
bool setFileMark(const std::string& path, int mark, bool on);

// Empty when strace can trace a program here; else why not, for a skip.
std::string whyStraceCannotTrace();

// A pseudo-terminal for runOnTerminal, set as a person's terminal is.
struct TerminalOptions {
  unsigned short columns = 80;
  // TERM for the run: a person's terminal, whatever the suite runs under
  // (a CI job or a chroot may have TERM=dumb, which turns progress off).
  const char* term = "xterm";
  bool echo = true;            // the terminal shows what is typed
  std::string outputFile;      // standard output goes there when set
  // Enter is typed while the run is held (SIGSTOP) with this text just
  // shown, as a key pressed while it works.
  std::string typeAheadAt;
  int stopSignal = 0;          // sent at typeAheadAt instead of the key
  std::string answer = "\n";   // typed at the prompt; "\x04" ends the input
  bool zkrinfo = false;        // runs zkrinfo instead, which asks nothing
};

struct TerminalRun {
  RunResult run;  // `out`: all that reached the screen
  // Still running a second after its prompt showed on the screen or in
  // `outputFile`, before the answer was typed.
  bool waitedForAnswer = false;
  // The prompt had already shown when the run was held to type ahead.
  bool typedTooLate = false;
  // The terminal shows what is typed once the program has ended.
  bool echoesAtTheEnd = false;
};

// Runs zkrupdate on a pseudo-terminal, answers its prompt once it shows,
// and returns everything it wrote there: standard output and error, as a
// person's screen would receive them.
TerminalRun runOnTerminal(const std::vector<std::string>& args,
                          const TerminalOptions& options);
// The same without echo, so that the screen holds the program's own texts.
RunResult runOnTerminal(const std::vector<std::string>& args);

// A small tmpfs mounted at `folder` (which exists) for the scope of the
// object, with mount `options` such as "size=1m"; only root may. When
// mounted() is false, errno says why.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& folder, const char* options);
  // Any file system: an overlay, given its layers in `options`.
  TmpfsMount(const std::string& folder, const char* type,
             const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// What a screen shows once carriage returns, overwrites and line ends of
// `output` have been applied, each line without trailing spaces.
std::string screenOf(const std::string& output);

#endif  // ZKRUPDATE_TESTS_TEST_SUPPORT_POSIX_H_
