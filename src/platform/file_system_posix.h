#ifndef ZKRUPDATE_PLATFORM_FILE_SYSTEM_POSIX_H_
#define ZKRUPDATE_PLATFORM_FILE_SYSTEM_POSIX_H_

#include <string>

#include "platform/file_system.h"

// The fallback of renameNoReplace, exposed so that it can be tested on
// filesystems that do support the no-replace rename.
Status renameByLink(const std::string& from, const std::string& to);

#endif  // ZKRUPDATE_PLATFORM_FILE_SYSTEM_POSIX_H_
