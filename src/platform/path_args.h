// File arguments as the user meant them. A POSIX shell expands "*" and "?"
// before the program starts; cmd.exe passes them through, so on Windows the
// program expands them itself.
#ifndef ZKRUPDATE_PLATFORM_PATH_ARGS_H_
#define ZKRUPDATE_PLATFORM_PATH_ARGS_H_

#include <string>
#include <vector>

// On Windows, a path whose last part holds "*" or "?" becomes the names in
// its folder that match, in any case, in name order; one that matches
// nothing is kept as it is, so that opening it reports the problem.
// Elsewhere the paths come back unchanged. Paths are UTF-8.
std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths);

#endif  // ZKRUPDATE_PLATFORM_PATH_ARGS_H_
