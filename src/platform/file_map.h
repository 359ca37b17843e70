// A read-only mapping of a whole file, for reads at scattered places that
// would otherwise cost a system call each.
#ifndef ZKRUPDATE_PLATFORM_FILE_MAP_H_
#define ZKRUPDATE_PLATFORM_FILE_MAP_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_status.h"

struct FileMap {
  const unsigned char* bytes = nullptr;
  uint64_t length = 0;
  void* mapping = nullptr;  // the system's handle for it, where it has one
};

// Maps the whole file open in `stream` for reading, advised for random
// access. An empty file gives an empty map. The file must not shrink while
// it is mapped.
FileStatus mapForReading(FILE* stream, const std::string& path, FileMap* map);
void unmapFile(FileMap* map);

#endif  // ZKRUPDATE_PLATFORM_FILE_MAP_H_
