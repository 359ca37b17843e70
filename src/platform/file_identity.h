// Which file a name or an open file is, and whether it changed, so that a
// run can tell its own files from files that took their names meanwhile.
#ifndef ZKRUPDATE_PLATFORM_FILE_IDENTITY_H_
#define ZKRUPDATE_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/file_status.h"

FileStatus identityOfStream(FILE* stream, const std::string& path,
                            FileIdentity* identity);


#endif  // ZKRUPDATE_PLATFORM_FILE_IDENTITY_H_
