#include "info/info_command.h"

#include <charconv>

const char kInfoUsage[] =
    "usage: zkrinfo [--json] [--limit N] PATH...  |  "
    "zkrinfo --check [--json] PATH...";

namespace {

// Digits only; a limit beyond any table's size simply shows them all.
bool parseLimit(const std::string& text, uint64_t* limit) {
  if (text.empty() || text.size() > 18) return false;
  const char* end = text.data() + text.size();
  auto parsed = std::from_chars(text.data(), end, *limit);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

}  // namespace

bool parseInfoCommand(const std::vector<std::string>& args,
                      InfoCommand* command, std::string* err) {
  *command = InfoCommand();
  bool limitGiven = false;
  // After "--" every argument is a path, so that a name that begins with
  // '-' (as "*.zkr" may give) is an archive and not an option.
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded) {
      if (arg.empty()) {
        *err = "the archive's name is empty";
        return false;
      }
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
      return true;
    }
    if (arg == "--version") {
      command->version = true;
      return true;
    }
    if (arg == "--check") {
      command->check = true;
    } else if (arg == "--json") {
      command->json = true;
    } else if (arg == "--limit") {
      if (i + 1 == args.size()) {
        *err = "--limit needs a number";
        return false;
      }
      if (!parseLimit(args[++i], &command->limit)) {
        *err = "--limit needs a whole number of rows, not \"" + args[i] + "\"";
        return false;
      }
      limitGiven = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *err = "unknown option " + arg;
      return false;
    } else if (arg.empty()) {
      *err = "the archive's name is empty";
      return false;
    } else {
      command->paths.push_back(arg);
    }
  }
  if (command->check && limitGiven) {
    *err = "--limit caps the listing's rows; --check lists none";
    return false;
  }
  if (command->paths.empty()) {
    *err = "no archive given";
    return false;
  }
  return true;
}
