// zkrinfo: lists what a ZKR archive holds, or checks it against its layout.
// It only ever reads the archive.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "info/archive_info.h"
#include "info/info_command.h"
#include "platform/file_ops.h"

namespace {

int usageError(const std::string& problem) {
  fprintf(stderr, "Error: %s\n%s\n", problem.c_str(), kInfoUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A listing of every sound ID is many short lines; large writes keep the
  // system calls out of its time.
  static char outputBuffer[1 << 20];
  setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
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
