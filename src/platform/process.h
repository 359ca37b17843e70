// The process and its surroundings: the standard streams it was started
// with, the signals and console events that ask it to stop, the terminal or
// console it writes to, and the file arguments it was given.
#ifndef ZKRUPDATE_PLATFORM_PROCESS_H_
#define ZKRUPDATE_PLATFORM_PROCESS_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"

// Standard streams and signals, settled before the program opens any file.

// Puts the null device on each standard stream that the program was started
// without, so that no file the program opens later becomes one: a text
// meant for the console would go into it.
void reserveStandardStreams();

// A reader that went away, or a file-size limit, makes the write fail with
// a reason instead of ending the process unannounced (POSIX: SIGPIPE and
// SIGXFSZ are ignored; nothing to do on Windows).
void ignoreWriteSignals();

// A request to stop, from the user or the system, turned from an abrupt
// end into a flag that the run looks at between pieces of work, so that a
// stopped run can remove its work files first.

// From here on, SIGINT, SIGTERM and SIGHUP (POSIX), or Ctrl+C, Ctrl+Break,
// closing the console window, logoff and shutdown (Windows) only record the
// request.
void catchInterrupts();

// Whether a request has arrived. Cheap: a load of one flag.
bool interruptRequested();

// Fails as kStopped once a request has arrived. Looked at between records
// and between chunks of long copies, never during the swap.
inline Status keepGoing() {
  if (!interruptRequested()) return Status();
  return failure(Status::kStopped, "the run was stopped");
}

// Waits until `stream` has something to read, or its end, or a request to
// stop, including one that came just before the wait; false for a stop.
// For the run's last wait, with nothing left to clean up: on Windows, where
// a console read goes on past Ctrl+C, a stop from then on ends the process
// at once.
bool waitForInput(FILE* stream);

// Ends the process as the platform ends an interrupted program: by the same
// signal with its default action (POSIX), or with STATUS_CONTROL_C_EXIT
// (Windows). Call it once the cleanup is done; a closing console window
// waits for it.
[[noreturn]] void exitInterrupted();

// The terminal or console.

// Whether a stream goes to a person's screen rather than to a file or pipe.
bool isTerminal(FILE* stream);

// Writes UTF-8 text, "\n" for each line end, to `stream`. A Windows console
// is given the characters themselves (the C library would hand it the bytes
// one by one, which it shows garbled); a file or a pipe gets the bytes.
void writeText(FILE* stream, const char* text, size_t length);

// The system's number for the error that the last failed write to a
// stream met, as systemFailure() takes it: errno on POSIX; on Windows the
// system's own code, since the C library's errno reads "Invalid argument"
// for a pipe whose reader has gone. Taken at once after the write.
int lastWriteError();

// For text that code writes with the C library's own calls: a stream that
// a Windows console shows as writeText() would. For a file, a pipe or any
// POSIX stream, file() is the stream itself. drain() returns once all that
// was written so far is on the screen, so that a line written another way
// comes after it; the end of the object drains it too.
class ConsoleStream {
 public:
  explicit ConsoleStream(FILE* stream);
  ~ConsoleStream();
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

  FILE* file() const { return file_; }
  void drain();

  struct Pump;  // what carries the text to the console

 private:
  FILE* file_;
  Pump* pump_ = nullptr;
};

// For the rest of the run, a console shows the program's UTF-8 texts as
// UTF-8 whatever code page it had; the old one is restored at exit (Windows;
// elsewhere the terminal's own setting holds).
void useUtf8Console();

// Columns of the terminal or console that `stream` writes to: a line of
// that many characters or more may wrap. 0 when unknown.
int terminalWidth(FILE* stream);

// Keys typed on the terminal of standard input show nowhere from now until
// showTypedKeys(), though they are still kept for a read, so that what is
// typed during a run does not break into its texts on the screen (POSIX:
// the terminal's echo is off meanwhile, and back on at exit and when a
// stop ends the process; nothing to do on Windows, where a console shows
// keys only as a read takes them).
// Neither touches a terminal that the process shares in the background.
void hideTypedKeys();
void showTypedKeys();

// Throws away what was typed on the terminal or console of standard input
// and not yet read, so that a key pressed earlier cannot answer a question
// asked from now on. Nothing when standard input is no terminal.
void discardTypeAhead();

// Shows text on the screen of the terminal or console that standard input
// reads from, for a question asked while standard output goes elsewhere.
// Nothing when standard input is no terminal.
void writeToInputTerminal(const char* text, size_t length);

// Whether the program's console window was opened for it alone, as when
// Explorer starts it for a dropped file or a double-click, so that the
// window closes the moment the program ends. Never for a terminal, which
// outlives the programs run in it.
bool ownsConsole();

// File arguments as the user meant them. A POSIX shell expands "*" and "?"
// before the program starts; cmd.exe passes them through, so on Windows a
// path whose last part holds "*" or "?" becomes the names in its folder
// that match, in any case, in name order; one that matches nothing is kept
// as it is, so that opening it reports the problem. Elsewhere the paths
// come back unchanged. Paths are UTF-8. A name in the folder that has no
// UTF-8 form (see folderEntryName) is left out, and told in `unreadable`
// with the folder as it was typed ("." for none).
struct UnreadableName {
  std::string folder;
  std::string shown;  // with U+FFFD where it cannot be written
};
std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths,
    std::vector<UnreadableName>* unreadable = nullptr);

#endif  // ZKRUPDATE_PLATFORM_PROCESS_H_
