// One open file, owned: its descriptor (POSIX) or HANDLE (Windows), read and
// written by position, with no cursor shared between its users. Closed when
// it goes away. Every failure is a Status whose message names the call and
// the file.
#ifndef ZKRUPDATE_PLATFORM_FILE_H_
#define ZKRUPDATE_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"

// Which file a name or an open file is, and when it last changed, so that a
// run can tell its own files from files that took their names meanwhile.
struct FileIdentity {
  bool known = false;
  // Device and inode (POSIX); volume serial number and file ID (Windows).
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own units
  // When the file's data or metadata last changed (POSIX st_ctim; Windows
  // ChangeTime). A rewrite in place can put the modification time back but
  // not this one on POSIX; on Windows the run's handle keeps writers out.
  int64_t changed = 0;
  bool folder = false;
  uint64_t names = 1;  // hard links: the folder entries that lead to it
};

// The same file, whatever was written to it.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

// The same file, with the same length, and neither written nor otherwise
// changed since.
inline bool unchanged(const FileIdentity& a, const FileIdentity& b) {
  return sameFile(a, b) && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

class File {
 public:
#ifdef _WIN32
  using Native = void*;  // HANDLE
#else
  using Native = int;
#endif

  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading and notes its length and
  // identity. A folder, a pipe or a device is refused: a run needs a length
  // to hold its reads against.
  Status openForReading(const std::string& path);

  // The same for a file that the run will rename at its end. On Windows,
  // fails as inUse() at once when another program holds the file in a way
  // that would make that rename fail; once open, others may still open it
  // to read, but not to write.
  Status openToReplace(const std::string& path);

  // Creates a file for writing and reading back, marked as a live run's
  // from the moment its name can be seen until it is closed (POSIX: an
  // exclusive flock and a byte-range lock on a byte far past any length;
  // Windows: the handle's sharing mode and a lock on such a byte). Fails as
  // alreadyExists() if anything has the name: a work file never empties a
  // file this run did not create.
  Status createNew(const std::string& path);

  bool isOpen() const;
  const std::string& path() const { return path_; }
  // The run has renamed the open file: its messages use the new name.
  void renamed(const std::string& path) { path_ = path; }
  Native native() const { return native_; }

  // The length when it was opened, grown by every write past it.
  uint64_t length() const { return length_; }
  // The file as it was when it was opened or created.
  const FileIdentity& identity() const { return identity_; }
  // The file as it is now.
  Status currentIdentity(FileIdentity* identity) const;

  // Opens this same file again, for reading only, as `reader`: a reader of
  // its own, which sees what was written as any later reader will (some
  // FUSE drivers give a writing handle zeros for what it wrote itself).
  Status reopenForReading(File* reader) const;

  // Reads up to `count` bytes at `offset`; *got is short only where the
  // file ends.
  Status readAt(uint64_t offset, void* to, size_t count, size_t* got) const;
  // Reads exactly `count` bytes at `offset`; a file that ends first fails
  // as kTruncated.
  Status readExactlyAt(uint64_t offset, void* to, size_t count) const;

  // Writes all `count` bytes at `offset`.
  Status writeAt(uint64_t offset, const void* from, size_t count);
  // Writes all `count` bytes at the end, as length() knows it.
  Status append(const void* from, size_t count) {
    return writeAt(length_, from, count);
  }

  // Copies `count` bytes at `fromOffset` of this file to `toOffset` of
  // `to`, without passing them through the program, where the system can.
  // *copied says how many went through; ok() with *copied < count: this
  // file ended first. notSupported(): the system cannot copy between these
  // files, and nothing was copied.
  Status copyTo(uint64_t fromOffset, File& to, uint64_t toOffset,
                uint64_t count, uint64_t* copied) const;

  // Writes what the system holds of the file to the disk, so that a file
  // renamed into place afterwards is whole even after a power cut.
  Status sync();

  // Closes the file; reports the last write-back that fails.
  Status close();

 private:
  Status open(const std::string& path, bool toReplace);

  std::string path_;
#ifdef _WIN32
  Native native_ = nullptr;
#else
  Native native_ = -1;
#endif
  uint64_t length_ = 0;
  FileIdentity identity_;
};

// Not found: ok(), with identity->known false.
Status identityOfPath(const std::string& path, FileIdentity* identity);

// What a name leads to now, judged by a file the run holds open: that very
// file, nothing, or anything else (a folder, a link, another file, a name
// that cannot be looked at). A run knows its own files this way on every
// drive, whether or not the drive keeps a file's number across a rename. A
// closed file is judged by its identity when it was opened.
enum class NameHolds { kNothing, kThisFile, kAnotherFile };
NameHolds whatIsAt(const File& held, const std::string& path);

#endif  // ZKRUPDATE_PLATFORM_FILE_H_
