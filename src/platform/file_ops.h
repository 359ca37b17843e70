// The few file operations whose behaviour differs between platforms. Each
// failure comes back as a sentence that names the call's file and the
// system's reason, ready to follow "Error: ".
#ifndef ZKRUPDATE_PLATFORM_FILE_OPS_H_
#define ZKRUPDATE_PLATFORM_FILE_OPS_H_

#include <cstdint>
#include <cstdio>
#include <string>

// Opens an existing file for binary reading.
FILE* openForReading(const std::string& path, std::string* err);

// Creates a file for binary writing, failing if anything already has the
// name: a work file must never empty a file this run did not create.
// Sets *exists when that was the reason.
FILE* createNewFile(const std::string& path, bool* exists, std::string* err);

// Gives the new file `target` the access rights of the open file `model`,
// so that a converted archive is no more open to others than its source.
// On Windows a new file takes its folder's rights, as a copied file does,
// and this does nothing.
bool matchAccessRights(FILE* model, FILE* target, const std::string& targetPath,
                       std::string* err);

// Length of a file open for reading, and an absolute seek, both 64-bit wide.
bool fileLength(FILE* stream, uint64_t* length);
bool seekTo(FILE* stream, uint64_t position);

// Writes what the system still holds of a flushed stream's file to the
// disk, so that a file renamed over into place afterwards is whole even
// after a power cut.
bool syncToDisk(FILE* stream, const std::string& path, std::string* err);

bool deleteFile(const std::string& path, std::string* err);

enum RenameResult { kRenamed, kRenameTargetExists, kRenameFailed };

// Renames without ever replacing an existing target.
RenameResult renameNoReplace(const std::string& from, const std::string& to,
                             std::string* err);

// The system's wording of an error number, for the stream errors that the
// passes report themselves.
std::string systemErrorText(int errorNumber);

#endif  // ZKRUPDATE_PLATFORM_FILE_OPS_H_
