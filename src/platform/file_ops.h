// The file calls whose behaviour differs between systems. Each reports a
// FileStatus whose message names the call and the file.
#ifndef ZKRUPDATE_PLATFORM_FILE_OPS_H_
#define ZKRUPDATE_PLATFORM_FILE_OPS_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_status.h"

// Opens an existing regular file for binary reading. A folder, a pipe or a
// device is refused: a run needs a length to hold its reads against.
FileStatus openForReading(const std::string& path, FILE** stream);

// Opens for reading an existing file that the run will rename at its end.
// On Windows, fails as inUse() at once when another program holds the file
// in a way that would make that rename fail.
FileStatus openToReplace(const std::string& path, FILE** stream);

// Creates a file for binary writing and reading back. Fails, as alreadyExists(), if anything
// already has the name: a work file must never empty a file this run did
// not create.
FileStatus createNewFile(const std::string& path, FILE** stream);

// Gives the new file `target` the access rights of the open file `model`,
// so that a converted archive is no more open to others than its source.
// On Windows a new file takes its folder's rights, as a copied file does,
// and this does nothing.
FileStatus matchAccessRights(FILE* model, FILE* target,
                             const std::string& targetPath);

// Gives `target` the read-only, hidden and system attributes that `model` has
// (Windows; elsewhere the access rights already carry this).
FileStatus matchAttributes(const std::string& model, const std::string& target);

// The length of an open file, and 64-bit positions of its stream.
FileStatus fileLength(FILE* stream, const std::string& path,
                      uint64_t* length);
FileStatus seekTo(FILE* stream, const std::string& path, uint64_t position);
FileStatus tellPosition(FILE* stream, const std::string& path,
                        uint64_t* position);

// Why a write to `stream` failed, as streamFailure() tells it; but on
// Windows a write that the disk cut short leaves the C library no reason of
// its own, so a disk with no room left is reported as full.
FileStatus writeFailure(FILE* stream, const std::string& what);

// Writes what the system still holds of a flushed stream's file to the
// disk, so that a file renamed into place afterwards is whole even after a
// power cut.
FileStatus syncToDisk(FILE* stream, const std::string& path);

// Ok when nothing has the name; alreadyExists() when anything does.
FileStatus checkNameFree(const std::string& path);

// On Windows a delete or rename that another program's handle blocks is
// tried again, from one budget of about five seconds for the whole run, and
// not once a stop has been asked for.
FileStatus deleteFile(const std::string& path);

// Renames without ever replacing an existing target: a taken name fails as
// alreadyExists() and leaves both files as they were. On Windows the rename
// is on the disk when it returns.
FileStatus renameNoReplace(const std::string& from, const std::string& to);

// Writes the folder that holds `path` to the disk, so that renames in it
// survive a power cut. Nothing to do on Windows, whose renames write through.
// notSupported(): the folder could not be opened for that (no right to read
// it); the renames themselves are done.
FileStatus syncFolderOf(const std::string& path);

#endif  // ZKRUPDATE_PLATFORM_FILE_OPS_H_
