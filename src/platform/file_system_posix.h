#ifndef ZKRUPDATE_PLATFORM_FILE_SYSTEM_POSIX_H_
#define ZKRUPDATE_PLATFORM_FILE_SYSTEM_POSIX_H_

#include <string>

#include <sys/stat.h>

#include "platform/file_system.h"

// The fallbacks of renameNoReplace, exposed so that they can be tested on
// filesystems that do support the no-replace rename: a hard link and an
// unlink; where links are missing too, a placeholder.
Status renameByLink(const std::string& from, const std::string& to);
Status renameByPlaceholder(const std::string& from, const std::string& to);

// The placeholder's two steps. reserveName creates an empty file at `path`,
// failing as alreadyExists() where anything has the name.
// renameOntoPlaceholder renames `from` over it only while the name still
// holds that same empty file, and removes it when the rename fails; a file
// another program put there is left alone, and the rename fails as
// alreadyExists().
Status reserveName(const std::string& path, struct stat* placeholder);
Status renameOntoPlaceholder(const std::string& from, const std::string& to,
                             const struct stat& placeholder);

#endif  // ZKRUPDATE_PLATFORM_FILE_SYSTEM_POSIX_H_
