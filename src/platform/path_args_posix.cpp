/*
 * Hands back a copy of the arguments, in order, without expansion.
 */
#include "platform/path_args.h"

std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths) {
  return paths;
}
