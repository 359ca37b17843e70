#include "info/info_command.h"

#include <charconv>
#include <utility>

const char kInfoUsage[] =
    "usage: zkrinfo [--json] [--limit N] PATH...  |  "
    "zkrinfo --check [--json] PATH...";

namespace {

Status wrongUsage(std::string problem) {
  return failure(Status::kInvalid, std::move(problem));
}

// Digits only; a limit beyond any table's size simply shows them all.
bool parseLimit(const std::string& text, uint64_t* limit) {
  if (text.empty() || text.size() > 18) return false;
  const char* end = text.data() + text.size();
  auto parsed = std::from_chars(text.data(), end, *limit);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

}  // namespace

Status parseInfoCommand(const std::vector<std::string>& args,
                        InfoCommand* command) {
  *command = InfoCommand();
  bool limitGiven = false;
  // After "--" every argument is a path, so that a name that begins with
  // '-' (as "*.zkr" may give) is an archive and not an option.
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded) {
      if (arg.empty()) return wrongUsage("the archive's name is empty");
      command->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "/?" is how Windows programs are asked for help.
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      command->help = true;
      return Status();
    }
    if (arg == "--version") {
      command->version = true;
      return Status();
    }
    if (arg == "--check") {
      command->check = true;
    } else if (arg == "--json") {
      command->json = true;
    } else if (arg == "--limit") {
      if (i + 1 == args.size()) {
        return wrongUsage("--limit needs a number");
      }
      if (!parseLimit(args[++i], &command->limit)) {
        return wrongUsage("--limit needs a whole number of rows, not \"" +
                          args[i] + "\"");
      }
      limitGiven = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrongUsage("unknown option " + arg);
    } else if (arg.empty()) {
      return wrongUsage("the archive's name is empty");
    } else {
      command->paths.push_back(arg);
    }
  }
  if (command->check && limitGiven) {
    return wrongUsage("--limit caps the listing's rows; --check lists none");
  }
  if (command->paths.empty()) {
    return wrongUsage("no archive given");
  }
  return Status();
}
