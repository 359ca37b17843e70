// Legacy: the file calls on C streams that the converter and zkrinfo used
// before File. Nothing new uses them; each goes once its last user outside
// the platform has moved onto File.
#ifndef ZKRUPDATE_PLATFORM_LEGACY_STREAMS_H_
#define ZKRUPDATE_PLATFORM_LEGACY_STREAMS_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/status.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

// The status's name before there was one status for every layer.
using FileStatus = Status;

// Opens an existing regular file for binary reading. A folder, a pipe or a
// device is refused: a run needs a length to hold its reads against.
Status openForReading(const std::string& path, FILE** stream);

// Opens for reading an existing file that the run will rename at its end.
// On Windows, fails as inUse() at once when another program holds the file
// in a way that would make that rename fail.
Status openToReplace(const std::string& path, FILE** stream);

// Creates a file for binary writing and reading back. Fails, as
// alreadyExists(), if anything already has the name: a work file must never
// empty a file this run did not create.
Status createNewFile(const std::string& path, FILE** stream);

// Marks the open file as this run's until it is closed (POSIX: an exclusive
// flock; on Windows the handle's sharing mode already keeps writers out).
// A filesystem without locks leaves the file unmarked.
void holdWorkFile(FILE* stream);

// Gives the new file `target` the access rights of the open file `model`,
// so that a converted archive is no more open to others than its source.
// On Windows a new file takes its folder's rights, as a copied file does,
// and this does nothing.
Status matchAccessRights(FILE* model, FILE* target,
                         const std::string& targetPath);

// Gives the new file `target` the owner and group of the open file `model`
// where they differ, so that root converting a user's archive leaves it the
// user's. Fails where the process may not set them. Nothing to do on
// Windows, where a new file takes its folder's rights.
Status matchOwner(FILE* model, FILE* target, const std::string& targetPath);

// Gives `target` the read-only, hidden and system attributes that `model`
// has (Windows; elsewhere the access rights already carry this).
Status matchAttributes(const std::string& model, const std::string& target);

Status identityOfStream(FILE* stream, const std::string& path,
                        FileIdentity* identity);

// The length of an open file, and 64-bit positions of its stream.
Status fileLength(FILE* stream, const std::string& path, uint64_t* length);
Status seekTo(FILE* stream, const std::string& path, uint64_t position);
Status tellPosition(FILE* stream, const std::string& path,
                    uint64_t* position);

// Why a write to `stream` failed, as streamFailure() tells it; but on
// Windows a write that the disk cut short leaves the C library no reason of
// its own, so a disk with no room left is reported as full.
Status writeFailure(FILE* stream, const std::string& what);

// Writes what the system still holds of a flushed stream's file to the
// disk, so that a file renamed into place afterwards is whole even after a
// power cut.
Status syncToDisk(FILE* stream, const std::string& path);

// Opens a read stream on a duplicate of `stream`'s descriptor. The two share
// their position: seek the new one before reading.
Status duplicateForReading(FILE* stream, const std::string& path,
                           FILE** copy);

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
Status copyFileRange(const CopyEnd& from, const CopyEnd& to, uint64_t count,
                     uint64_t* copied);

#endif  // ZKRUPDATE_PLATFORM_LEGACY_STREAMS_H_
