// A copy between two files that the system does without passing the bytes
// through the program.
#ifndef ZKRUPDATE_PLATFORM_KERNEL_COPY_H_
#define ZKRUPDATE_PLATFORM_KERNEL_COPY_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_status.h"

// One side of a copy: an open stream, its file's name, and where the bytes
// start in it.
struct CopyEnd {
  FILE* stream;
  const std::string& path;
  uint64_t offset;
};

// Copies `count` bytes between the two offsets, ignoring and keeping both
// streams' positions; `to` must have been flushed. *copied says how many
// bytes went through. ok() with *copied < count: the source ended first.
// notSupported(): the system cannot copy between these files. targetFull():
// no room on the target. Any other failure cannot say which file failed.
FileStatus copyFileRange(const CopyEnd& from, const CopyEnd& to,
                         uint64_t count, uint64_t* copied);

#endif  // ZKRUPDATE_PLATFORM_KERNEL_COPY_H_
