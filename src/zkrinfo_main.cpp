// zkrinfo: lists what a ZKR archive holds, or checks it against its layout.
// It only ever reads the archive.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "info/archive_info.h"
#include "info/info_command.h"
#include "platform/console_owner.h"
#include "platform/file_status.h"
#include "platform/terminal.h"

namespace {

int usageError(const std::string& problem) {
  fprintf(stderr, "Error: %s\n%s\n", problem.c_str(), kInfoUsage);
  return 2;
}

int run(int argc, char** argv) {
  InfoCommand command;
  std::string err;
  if (!parseInfoCommand(std::vector<std::string>(argv + 1, argv + argc),
                        &command, &err))
    return usageError(err);
  if (command.help) {
    printf("%s\n", kInfoUsage);
    return 0;
  }

  bool ok = command.check
                ? checkArchive(command.path, stdout, stderr, &err)
                : listArchive(command.path, command.limit, stdout, &err);
  // What was printed goes out before the error that ends it.
  bool written = fflush(stdout) == 0 && !ferror(stdout);
  int writeError = errno;
  if (!ok) {
    fprintf(stderr, "Error: %s\n", err.c_str());
    return 1;
  }
  if (!written) {
    fprintf(stderr, "Error: cannot write to standard output: %s\n",
            systemErrorText(writeError).c_str());
    return 1;
  }
  return 0;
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
  int status = run(argc, argv);
  waitIfAlone();
  return status;
}
