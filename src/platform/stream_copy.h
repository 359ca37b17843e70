// A second stream on a file that is already open, for reading it with a
// buffer of another size without opening it again by name.
#ifndef ZKRUPDATE_PLATFORM_STREAM_COPY_H_
#define ZKRUPDATE_PLATFORM_STREAM_COPY_H_

#include <cstdio>
#include <string>

#include "platform/file_status.h"

// Opens a read stream on a duplicate of `stream`'s descriptor. The two share
// their position: seek the new one before reading.
FileStatus duplicateForReading(FILE* stream, const std::string& path,
                               FILE** copy);

#endif  // ZKRUPDATE_PLATFORM_STREAM_COPY_H_
