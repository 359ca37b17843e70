// The owner of a converted file.
#ifndef ZKRUPDATE_PLATFORM_FILE_OWNER_H_
#define ZKRUPDATE_PLATFORM_FILE_OWNER_H_

#include <cstdio>
#include <string>

#include "platform/file_status.h"

// Gives the new file `target` the owner and group of the open file `model`
// where they differ, so that root converting a user's archive leaves it the
// user's. Fails where the process may not set them. Nothing to do on
// Windows, where a new file takes its folder's rights.
FileStatus matchOwner(FILE* model, FILE* target,
                      const std::string& targetPath);

#endif  // ZKRUPDATE_PLATFORM_FILE_OWNER_H_
