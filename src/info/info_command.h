// The command line of zkrinfo.
#ifndef ZKRUPDATE_INFO_INFO_COMMAND_H_
#define ZKRUPDATE_INFO_INFO_COMMAND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "info/archive_info.h"

extern const char kInfoUsage[];

struct InfoCommand {
  bool help = false;
  bool version = false;
  bool check = false;
  bool json = false;
  uint64_t limit = kDefaultListingLimit;  // 0 lists every sound ID
  std::vector<std::string> paths;         // files and folders, as given
};

// Reads the arguments after the program's name. Fails, saying what is
// wrong, for no archive at all or options that do not fit together.
Status parseInfoCommand(const std::vector<std::string>& args,
                        InfoCommand* command);

#endif  // ZKRUPDATE_INFO_INFO_COMMAND_H_
