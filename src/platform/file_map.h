// Fast paths for moving file bytes: a read-only mapping of a whole file for
// reads at scattered places, and a copy between two files that the system
// does without passing the bytes through the program.
#ifndef ZKRUPDATE_PLATFORM_FILE_MAP_H_
#define ZKRUPDATE_PLATFORM_FILE_MAP_H_

#include <cstdint>
#include <cstdio>
#include <string>

struct FileMap {
  const unsigned char* bytes = nullptr;
  uint64_t length = 0;
  void* mapping = nullptr;  // the system's handle for it, where it has one
};

// Maps the whole file open in `stream` for reading, advised for random
// access. An empty file gives an empty map. The file must not shrink while
// it is mapped.
bool mapForReading(FILE* stream, const std::string& path, FileMap* map,
                   std::string* err);
void unmapFile(FileMap* map);

enum RangeCopyResult {
  kRangeCopied,       // all of it
  kRangeUnsupported,  // the system cannot copy between these files
  kRangeTargetFull,   // no room on the target: *error holds the reason
  kRangeFailed,       // anything else: *error holds the system's number,
                      // which cannot say which of the two files failed
  kRangeSourceEnded,  // the source ended before `count` bytes
};

// Copies `count` bytes from `fromOffset` in `from` to `toOffset` in `to`,
// ignoring and keeping both streams' positions; `to` must have been flushed.
// Unless kRangeCopied, *copied says how many bytes did go through.
RangeCopyResult copyFileRange(FILE* from, uint64_t fromOffset, FILE* to,
                              uint64_t toOffset, uint64_t count,
                              uint64_t* copied, int* error);

#endif  // ZKRUPDATE_PLATFORM_FILE_MAP_H_
