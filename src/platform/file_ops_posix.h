#ifndef ZKRUPDATE_PLATFORM_FILE_OPS_POSIX_H_
#define ZKRUPDATE_PLATFORM_FILE_OPS_POSIX_H_

#include <string>

#include "platform/file_ops.h"

// The fallback of renameNoReplace, exposed so that it can be tested on
// filesystems that do support the no-replace rename.
FileStatus renameByLink(const std::string& from, const std::string& to);

#endif  // ZKRUPDATE_PLATFORM_FILE_OPS_POSIX_H_
