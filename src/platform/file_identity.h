// Which file a name or an open file is, and whether it changed, so that a
// run can tell its own files from files that took their names meanwhile.
#ifndef ZKRUPDATE_PLATFORM_FILE_IDENTITY_H_
#define ZKRUPDATE_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_status.h"

struct FileIdentity {
  bool known = false;
  // Device and inode (POSIX); volume serial number and file ID (Windows).
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own units
  bool folder = false;
};

FileStatus identityOfStream(FILE* stream, const std::string& path,
                            FileIdentity* identity);

// Not found: ok(), with identity->known false.
FileStatus identityOfPath(const std::string& path, FileIdentity* identity);

// The same file, whatever was written to it.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

// The same file, with the same length and modification time.
inline bool unchanged(const FileIdentity& a, const FileIdentity& b) {
  return sameFile(a, b) && a.size == b.size && a.modified == b.modified;
}

#endif  // ZKRUPDATE_PLATFORM_FILE_IDENTITY_H_
