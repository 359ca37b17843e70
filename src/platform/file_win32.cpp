// File on a HANDLE, read and written at explicit offsets through OVERLAPPED,
// so that no file pointer is shared between its users. Paths are taken as
// main received them and passed to the wide calls as systemPath() makes
// them; messages name the path as it was given.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/file.h"

#include <utility>

#include "platform/file_system_win32.h"
#include "platform/run_mark.h"
#include "platform/system_error.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Others may read the file meanwhile, and even move or delete it, so that
// our own handles never stand in the way of our renames and deletes. Not
// sharing writes is what marks a work file as a live run's.
const DWORD kShared = FILE_SHARE_READ | FILE_SHARE_DELETE;

// ReadFile and WriteFile take a DWORD count.
const DWORD kLargestCall = 1u << 30;

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.known = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified = static_cast<int64_t>(
      (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  identity.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.names = info.nNumberOfLinks;
  return identity;
}

// The identity with the change time, which only the basic information
// holds. A filesystem that keeps none leaves it 0 on both sides.
bool identityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *identity = identityFrom(info);
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                   sizeof basic))
    identity->changed = basic.ChangeTime.QuadPart;
  return true;
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status openFailure(const std::string& what, const std::wstring& path) {
  Status status = lastSystemFailure(what);
  if (isFolder(path)) status = plainFailure(what, "it is a folder");
  return status;
}

// Whether the volume that holds the file has less room than `needed`, or
// than a megabyte: a write that failed then ran out of room, whatever
// reason the system gave.
bool lacksRoom(HANDLE handle, uint64_t needed) {
  if (needed < (1u << 20)) needed = 1u << 20;
  wchar_t path[MAX_PATH * 4];
  DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4,
                                           FILE_NAME_NORMALIZED);
  if (length == 0 || length >= MAX_PATH * 4) return false;
  wchar_t volume[MAX_PATH * 4];
  ULARGE_INTEGER available;
  return GetVolumePathNameW(path, volume, MAX_PATH * 4) &&
         GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr) &&
         available.QuadPart < needed;
}

}  // namespace

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    native_ = other.native_;
    length_ = other.length_;
    identity_ = other.identity_;
    other.native_ = nullptr;
  }
  return *this;
}

bool File::isOpen() const { return native_ != nullptr; }

Status File::open(const std::string& path, bool toReplace) {
  close();
  const std::string what = "cannot open " + path;
  std::wstring wide = systemPath(path);
  // Asking for delete access is refused at once when another program holds
  // the file without sharing that, as the rename at the end would be. The
  // handle kept holds no delete access, so that a program that opens the
  // file to read it meanwhile, without sharing deletion, still may; only the
  // rename takes that access again.
  DWORD access = toReplace ? GENERIC_READ | DELETE : GENERIC_READ;
  HANDLE handle = CreateFileW(wide.c_str(), access, kShared, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return openFailure(what, wide);
  // A pipe or a device such as NUL has no length to check reads against.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return plainFailure(what, "not a regular file");
  }
  if (toReplace) {
    // The same file, whatever has its name by now.
    HANDLE reading = ReOpenFile(handle, GENERIC_READ, kShared, 0);
    if (reading == INVALID_HANDLE_VALUE) {
      Status status = lastSystemFailure(what);
      CloseHandle(handle);
      return status;
    }
    CloseHandle(handle);
    handle = reading;
  }
  FileIdentity identity;
  LARGE_INTEGER size;
  if (!identityOf(handle, &identity) || !GetFileSizeEx(handle, &size)) {
    Status status = lastSystemFailure(what);
    CloseHandle(handle);
    return status;
  }
  path_ = path;
  native_ = handle;
  identity_ = identity;
  length_ = static_cast<uint64_t>(size.QuadPart);
  return Status();
}

Status File::openForReading(const std::string& path) {
  return open(path, false);
}

Status File::openToReplace(const std::string& path) {
  return open(path, true);
}

Status File::createNew(const std::string& path) {
  close();
  const std::string what = "cannot create " + path;
  std::wstring wide = systemPath(path);
  // Read access too: the run reads its body file back through this handle.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              kShared, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Status status = lastSystemFailure(what);
    // A folder of that name gives "access denied", not "exists".
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
      status.kind = Status::kAlreadyExists;
    return status;
  }
  // Marked before anything else can fail; until then, another run's look
  // gives an empty new file a moment.
  markAsLiveRuns(handle);
  path_ = path;
  native_ = handle;
  length_ = 0;
  if (!identityOf(handle, &identity_)) return lastSystemFailure(what);
  return Status();
}

Status File::currentIdentity(FileIdentity* identity) const {
  if (!identityOf(native_, identity))
    return lastSystemFailure("cannot read " + path_);
  return Status();
}

Status File::reopenForReading(File* reader) const {
  reader->close();
  // A new open of the file this handle holds: a duplicated handle shares
  // this open, and with it what a driver keeps per open; through fusefat,
  // which reads and writes where the open last left off, the body was read
  // back from the wrong place. Shares all the writer holds, deletion too.
  HANDLE handle = ReOpenFile(native_, GENERIC_READ, kShareAll, 0);
  FileIdentity reopened;
  if (handle != INVALID_HANDLE_VALUE &&
      (!identityOf(handle, &reopened) || !sameFile(reopened, identity_))) {
    // Wine reopens by the name the file was opened with, which another
    // file may have taken since.
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // The same open then, with read access only.
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, native_, process, &handle, GENERIC_READ,
                         FALSE, 0))
      return lastSystemFailure("cannot read back " + path_);
  }
  reader->path_ = path_;
  reader->native_ = handle;
  reader->identity_ = identity_;
  reader->length_ = length_;
  return Status();
}

Status File::readAt(uint64_t offset, void* to, size_t count,
                    size_t* got) const {
  *got = 0;
  char* into = static_cast<char*>(to);
  while (*got < count) {
    size_t left = count - *got;
    DWORD want = left < kLargestCall ? static_cast<DWORD>(left) : kLargestCall;
    OVERLAPPED overlapped = at(offset + *got);
    DWORD n = 0;
    if (!ReadFile(native_, into + *got, want, &n, &overlapped)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return lastSystemFailure("cannot read " + path_);
    }
    if (n == 0) break;
    *got += n;
  }
  return Status();
}

Status File::readExactlyAt(uint64_t offset, void* to, size_t count) const {
  size_t got = 0;
  Status status = readAt(offset, to, count, &got);
  if (status.ok() && got < count)
    return failureAt(Status::kTruncated, offset + got,
                     path_ + " ended while it was being read; was it "
                             "changed during the run?");
  return status;
}

Status File::writeAt(uint64_t offset, const void* from, size_t count) {
  const std::string what = "cannot write to " + path_;
  const char* bytes = static_cast<const char*>(from);
  size_t done = 0;
  while (done < count) {
    size_t left = count - done;
    DWORD want = left < kLargestCall ? static_cast<DWORD>(left) : kLargestCall;
    OVERLAPPED overlapped = at(offset + done);
    DWORD n = 0;
    if (!WriteFile(native_, bytes + done, want, &n, &overlapped)) {
      Status status = lastSystemFailure(what);
      if (!status.targetFull() && lacksRoom(native_, left))
        return systemFailure(what, ERROR_DISK_FULL);
      return status;
    }
    // A write that took nothing without a reason: the disk had no room.
    if (n == 0) return systemFailure(what, ERROR_DISK_FULL);
    done += n;
  }
  if (offset + count > length_) length_ = offset + count;
  return Status();
}

// Windows has no copy between two open files that skips the program; the
// caller then moves the bytes through its own buffers.
Status File::copyTo(uint64_t, File& to, uint64_t, uint64_t,
                    uint64_t* copied) const {
  *copied = 0;
  return systemFailure("cannot copy " + path_ + " to " + to.path_,
                       ERROR_NOT_SUPPORTED);
}

Status File::sync() {
  if (FlushFileBuffers(native_)) return Status();
  return lastSystemFailure("cannot write " + path_ + " to the disk");
}

Status File::close() {
  if (native_ == nullptr) return Status();
  HANDLE handle = native_;
  native_ = nullptr;
  if (!CloseHandle(handle))
    return lastSystemFailure("cannot finish writing " + path_);
  return Status();
}

Status identityOfPath(const std::string& path, FileIdentity* identity) {
  *identity = FileIdentity();
  // Only the attributes asked for, and everything shared: no other handle
  // stands in the way, and none is disturbed.
  HANDLE handle = CreateFileW(
      systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return Status();
    return systemFailure("cannot look for " + path, static_cast<int>(error));
  }
  Status status;
  if (!identityOf(handle, identity)) {
    *identity = FileIdentity();
    status = lastSystemFailure("cannot look for " + path);
  }
  CloseHandle(handle);
  return status;
}
