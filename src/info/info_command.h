// The command line of zkrinfo.
#ifndef ZKRUPDATE_INFO_INFO_COMMAND_H_
#define ZKRUPDATE_INFO_INFO_COMMAND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "info/archive_info.h"

extern const char kInfoUsage[];

struct InfoCommand {
  bool help = false;
  bool check = false;
  uint64_t limit = kDefaultListingLimit;  // 0 lists every sound ID
  std::string path;
};

// Reads the arguments after the program's name. False, with what is wrong
// in *err, for anything but one archive and the options that fit it.
bool parseInfoCommand(const std::vector<std::string>& args,
                      InfoCommand* command, std::string* err);

#endif  // ZKRUPDATE_INFO_INFO_COMMAND_H_
