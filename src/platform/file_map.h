// A read-only mapping of a whole file, for reads at scattered places that
// would otherwise cost a system call each.
#ifndef ZKRUPDATE_PLATFORM_FILE_MAP_H_
#define ZKRUPDATE_PLATFORM_FILE_MAP_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/legacy_streams.h"

struct FileMap {
  const unsigned char* bytes = nullptr;
  uint64_t length = 0;
  void* mapping = nullptr;  // the system's handle for it, where it has one
};

// Maps the whole file open in `stream` for reading, all of it at once,
// sparing a page fault per page. An empty file gives an empty map. Read the bytes through copyFromMap: another program may shorten
// the file while it is mapped.
Status mapForReading(FILE* stream, const std::string& path, FileMap* map);
void unmapFile(FileMap* map);

// Copies `count` bytes from `offset` of `map`, a range the caller has held
// against map.length. False when those bytes are gone because the file was
// cut short under the mapping: touching them directly would stop the
// process (SIGBUS). The caller then reports mapChangedText(path).
bool copyFromMap(const FileMap& map, uint64_t offset, void* to, size_t count);

// Asks the processor to start loading the bytes at `offset` of `map`, a
// place held against map.length. A hint only: it never faults, even where
// the file was cut short.
inline void prefetchFromMap(const FileMap& map, uint64_t offset) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(map.bytes + offset);
#else
  (void)map;
  (void)offset;
#endif
}

inline std::string mapChangedText(const std::string& path) {
  return path + " changed while it was being read";
}

#endif  // ZKRUPDATE_PLATFORM_FILE_MAP_H_
