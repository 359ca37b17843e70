// Names in the file system: renaming without replacing, deleting, looking
// for a free name, writing a folder's renames to the disk, what a volume
// allows, the long form of a name and where a symbolic link leads. Each
// failure is a Status whose message names the call and the file.
#ifndef ZKRUPDATE_PLATFORM_FILE_SYSTEM_H_
#define ZKRUPDATE_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/status.h"

// Renames without ever replacing an existing target: a taken name fails as
// alreadyExists() and leaves both files as they were. On Windows the rename
// is on the disk when it returns.
Status renameNoReplace(const std::string& from, const std::string& to);

// On Windows a delete or rename that another program's handle blocks is
// tried again, from one budget of about five seconds for the whole run (see
// startRetryBudget), and
// not once a stop has been asked for.
Status deleteFile(const std::string& path);

// Gives the run that starts now a budget of its own for those retries, so
// that one run's waits do not shorten the next one's in the same process.
void startRetryBudget();

// Ok when nothing has the name; alreadyExists() when anything does.
Status checkNameFree(const std::string& path);

// Writes the folder that holds `path` to the disk, so that renames in it
// survive a power cut. Nothing to do on Windows, whose renames write through.
// notSupported(): the folder could not be opened for that (no right to read
// it); the renames themselves are done.
Status syncFolderOf(const std::string& path);

// The length of the last component of `path`, and the most its folder's
// drive allows for one name, in the units that drive counts: bytes on the
// filesystems of Linux, UTF-16 units on NTFS, FAT and exFAT (also through
// FUSE) and on Windows. False when the drive does not say.
struct NameLength {
  uint64_t length = 0;
  uint64_t limit = 0;
  const char* units = "bytes";  // or "UTF-16 units"
};
bool nameLengthLimit(const std::string& path, NameLength* name);

// The bytes the filesystem that holds `path`'s folder still lets this
// process write. False when it cannot say.
bool freeSpaceFor(const std::string& path, uint64_t* bytes);

// Whether renaming the file `path` in its folder makes the drive copy it
// whole first, which takes as much room again: a file in an overlay's
// lower layer is copied up into its upper layer (Linux). True there too
// when the upper layer cannot be looked into.
bool renameCopiesFile(const std::string& path);

// The path with its last part as the file system names the file in full: on
// Windows an 8.3 short name ("BACK~HZ4.ZKR") becomes the long name
// ("Background Music.zkr"), from which the names of the run's other files
// are made, and a name given in another case takes the case its folder
// holds. The folder part stays as given. A path that names nothing, and
// every path elsewhere, comes back unchanged.
std::string withLongFileName(const std::string& path);

// When the last part of `path` is a symbolic link: in *target, the absolute
// path of the file at the end of its chain, every link on the way followed,
// so that a run works where the archive lies. Empty when it is no link. On
// POSIX a link that leads nowhere still names where it would lead; on
// Windows it is left to the open to report.
Status symbolicLinkTarget(const std::string& path, std::string* target);

// What a run can ask before it writes a byte, one question each; each
// answers ok where the system does not say, and leaves the rest to the
// calls themselves.

// Whether this process may create the file `path` in its folder. A failure
// carries the system's reason: no right to write and search the folder, or
// a read-only drive. POSIX asks for the rights; Windows creates `path` and
// deletes it on the spot, since only that tells what its access lists and
// the drive allow (so `path` must be a name nothing has). Where that file
// could be made but not removed again, the folder lets no file out, and
// *leftOver names it; else it is left empty.
Status checkMayCreate(const std::string& path, std::string* leftOver);

// Whether the folder of `path` lets only a file's owner (or the folder's)
// rename it (the sticky bit) while this process is neither, nor exempt.
// Never on Windows.
bool onlyItsOwnerMayRename(const std::string& path);

// A mark that keeps a file from being renamed, or a folder's names from
// changing (Linux's file attributes; never on Windows).
enum class FileMark { kNone, kImmutable, kAppendOnly };
FileMark renameBlockingMark(const std::string& path);
FileMark folderMarkOf(const std::string& path);  // of the folder of `path`

// Gives the file `target` the read-only, hidden and system marks that
// `model` has (Windows; elsewhere the access rights carry them). Called once
// the target is in place: a read-only file could not be replaced or removed.
Status matchAttributes(const std::string& model, const std::string& target);

// A folder as a walk meets it. `link`: the name is a symbolic link (POSIX);
// on Windows a junction, a symbolic link or any reparse point that stands
// for another name, and under Wine a Unix link, which only the attributes
// show. A walk passes those by, since they may lead back up its tree. The
// identity is that of the folder the name leads to, unique among the
// mounted folders (device and inode; volume serial number and file ID),
// when `known`; a walk enters no folder twice by it.
struct FolderMet {
  bool link = false;
  bool known = false;
  uint64_t volume = 0;
  uint64_t fileHigh = 0;
  uint64_t fileLow = 0;
};
FolderMet meetFolder(const std::string& path);

// Whether `c` separates a path's parts rather than belonging to a name:
// '/' on POSIX, '\\' and '/' on Windows.
bool isPathSeparator(char c);

// One name from a folder's listing, as UTF-8. False for a Windows name that
// holds half of a UTF-16 pair alone, which NTFS allows and UTF-8 cannot
// write; `shown` is then the name with U+FFFD in that place, for the message
// that reports it. A POSIX name is its bytes, as they are.
bool folderEntryName(const std::filesystem::path& name, std::string* utf8,
                     std::string* shown);

#endif  // ZKRUPDATE_PLATFORM_FILE_SYSTEM_H_
