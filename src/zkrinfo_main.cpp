// zkrinfo: lists what ZKR archives hold, or checks them against their
// layout. It only ever reads the archives.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "info/archive_paths.h"
#include "info/info_command.h"
#include "info/info_run.h"
#include "platform/shown_text.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace {

// A usage text that could not be written is a failure of its own: the
// caller would otherwise take the silence for success, or for the refusal.
int usageError(const std::string& problem) {
  const std::string text =
      "Error: " + shownText(problem) + "\n" + kInfoUsage + "\n";
  writeText(stderr, text.data(), text.size());
  if (ferror(stderr) || fflush(stderr) != 0) return 1;
  return 2;
}

// `error` as lastWriteError() gave it.
int writeFailure(int error) {
  const std::string text =
      "Error: " +
      systemFailure("cannot write to standard output", error).message + "\n";
  writeText(stderr, text.data(), text.size());
  fflush(stderr);
  return 1;
}

// Started by a double-click, with nothing dropped on it.
bool startedWithNothing(int argc) {
  return argc < 2 && ownsConsole() && isTerminal(stdin);
}

// Whether the run was asked for JSON, for the document that memory running
// out before the run began still owes.
enum class JsonAsked { kNo, kCheck, kList };
JsonAsked gJsonAsked = JsonAsked::kNo;

int run(int argc, char** argv) {
  if (startedWithNothing(argc)) {
    printf("Drop archives or folders onto zkrinfo.exe to list them. From a "
           "command prompt:\n%s\n",
           kInfoUsage);
    return 0;
  }
  InfoCommand command;
  Status parsed = parseInfoCommand(
      std::vector<std::string>(argv + 1, argv + argc), &command);
  if (!parsed.ok()) return usageError(parsed.message);
  if (command.help) {
    if (printf("%s\n\n%s\n", kInfoUsage, kInfoHelp) < 0 ||
        fflush(stdout) != 0)
      return writeFailure(lastWriteError());
    return 0;
  }
  if (command.version) {
    if (printf("zkrinfo %s\n", ZKR_VERSION) < 0 || fflush(stdout) != 0)
      return writeFailure(lastWriteError());
    return 0;
  }

  if (command.json)
    gJsonAsked = command.check ? JsonAsked::kCheck : JsonAsked::kList;

  std::vector<UnreadableName> unreadable;
  std::vector<std::string> expanded =
      expandPathArguments(command.paths, &unreadable);
  std::vector<FoundPath> paths;
  for (const UnreadableName& name : unreadable)
    paths.push_back(
        {name.folder, unreadableNameText(name.folder, name.shown), ""});
  for (const std::string& path : expanded) paths.push_back({path, "", ""});
  // One file named reports as zkrinfo always has; more, or a folder, end a
  // check with a summary.
  bool many = paths.size() > 1 || namesAFolder(paths);
  int writeError = 0;
  gJsonAsked = JsonAsked::kNo;  // the run's own document says it from here
  int status = runInfo(command, paths, many, stdout, stderr, &writeError);
  if (writeError != 0 || ferror(stdout)) return writeFailure(writeError);
  return status;
}

// Started by a drop or a double-click, the program has a window of its own
// that closes as it ends: it waits for Enter so that its lines can be read.
// Input from a file or a pipe means another program started it, on a
// console no one may see or type into.
void waitIfAlone() {
  if (!ownsConsole() || !isTerminal(stdin)) return;
  printf("Press [enter key] to exit.");
  fflush(stdout);
  int c;
  do {
    c = getchar();
  } while (c != '\n' && c != EOF);
}

}  // namespace

int main(int argc, char** argv) {
  reserveStandardStreams();  // before any archive is opened
  // Into a file or a pipe, every report builds its text whole before it
  // writes it, and a listing fills buffers of its own: a buffer here would
  // copy all of it once more. A console keeps the buffer: how a text is cut
  // into writes can show there (a Windows console then puts a blank line
  // after a line as wide as the window).
  static char outputBuffer[1 << 20];
  if (isTerminal(stdout))
    setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  else
    setvbuf(stdout, nullptr, _IONBF, 0);

  int status;
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before the run's own report began; nothing here builds a string.
    if (gJsonAsked != JsonAsked::kNo) {
      fputs(noMemoryDocument(gJsonAsked == JsonAsked::kCheck), stdout);
      fflush(stdout);
    } else {
      fputs("Error: ", stderr);
      fputs(kNoMemoryText, stderr);
      fputs("\n", stderr);
      fflush(stderr);
    }
    status = 1;
  }
  waitIfAlone();
  return status;
}
