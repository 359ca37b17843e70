#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/file_system_win32.h"
#include "platform/legacy_streams.h"

namespace {

// Hands an open handle to a C stream; closes the handle if that fails.
FILE* streamFromHandle(HANDLE handle, int flags, const char* mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (!stream) _close(fd);
  return stream;
}

HANDLE handleOf(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Others may read the file meanwhile, and even move or delete it, so that
// our own handles never stand in the way of our renames and deletes.
const DWORD kShared = FILE_SHARE_READ | FILE_SHARE_DELETE;

Status openExisting(const std::string& path, DWORD access, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot open " + path;
  std::wstring wide = systemPath(path);
  HANDLE handle = CreateFileW(wide.c_str(), access, kShared, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Status status = lastSystemFailure(what);
    if (isFolder(wide)) status = plainFailure(what, "it is a folder");
    return status;
  }
  // A pipe or a device such as NUL has no length to check reads against.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return plainFailure(what, "not a regular file");
  }
  *stream = streamFromHandle(handle, _O_RDONLY | _O_BINARY, "rb");
  return *stream ? Status() : streamFailure(what);
}

}  // namespace

Status openForReading(const std::string& path, FILE** stream) {
  return openExisting(path, GENERIC_READ, stream);
}

Status openToReplace(const std::string& path, FILE** stream) {
  // Asking for delete access is refused at once when another program holds
  // the file without sharing that, as the rename at the end would be.
  return openExisting(path, GENERIC_READ | DELETE, stream);
}

Status createNewFile(const std::string& path, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot create " + path;
  std::wstring wide = systemPath(path);
  // Read access too: the run reads its body file back through this handle.
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShared, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Status status = lastSystemFailure(what);
    // A folder of that name gives "access denied", not "exists".
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
      status.kind = Status::kAlreadyExists;
    return status;
  }
  *stream = streamFromHandle(handle, _O_RDWR | _O_BINARY, "w+b");
  if (*stream) return Status();
  Status status = streamFailure(what);
  DeleteFileW(wide.c_str());
  return status;
}

Status matchAccessRights(FILE*, FILE*, const std::string&) {
  return Status();
}

Status matchAttributes(const std::string& model, const std::string& target) {
  // The archive bit is left as the system set it on the new file.
  const DWORD carried =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  std::wstring wideTarget = systemPath(target);
  DWORD from = GetFileAttributesW(systemPath(model).c_str());
  DWORD to = GetFileAttributesW(wideTarget.c_str());
  if (from == INVALID_FILE_ATTRIBUTES || to == INVALID_FILE_ATTRIBUTES)
    return lastSystemFailure("cannot read the attributes of " + model +
                             " and " + target);
  if ((from & carried) == 0) return Status();
  if (!SetFileAttributesW(wideTarget.c_str(),
                          (to & ~FILE_ATTRIBUTE_NORMAL) | (from & carried)))
    return lastSystemFailure("cannot set the attributes of " + target);
  return Status();
}

Status fileLength(FILE* stream, const std::string& path, uint64_t* length) {
  HANDLE handle = handleOf(stream);
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
    return lastSystemFailure("cannot read " + path);
  *length = static_cast<uint64_t>(size.QuadPart);
  return Status();
}

// fseek takes a long, which is 32 bits on Windows.
Status seekTo(FILE* stream, const std::string& path, uint64_t position) {
  if (position <= static_cast<uint64_t>(INT64_MAX) &&
      _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0)
    return Status();
  return streamFailure("cannot seek in " + path);
}

Status tellPosition(FILE* stream, const std::string& path, uint64_t* position) {
  __int64 at = _ftelli64(stream);
  if (at < 0) return streamFailure("cannot seek in " + path);
  *position = static_cast<uint64_t>(at);
  return Status();
}

namespace {

// A work file's stream writes up to a buffer of this size at once: a write
// that failed with less than that free on the disk ran out of room.
const ULONGLONG kFullBelowBytes = 1 << 20;

bool diskIsFull(HANDLE handle) {
  wchar_t path[MAX_PATH * 4];
  DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4,
                                           FILE_NAME_NORMALIZED);
  if (length == 0 || length >= MAX_PATH * 4) return false;
  wchar_t volume[MAX_PATH * 4];
  ULARGE_INTEGER available;
  return GetVolumePathNameW(path, volume, MAX_PATH * 4) &&
         GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr) &&
         available.QuadPart < kFullBelowBytes;
}

}  // namespace

// msvcrt takes a short WriteFile's reason from a stale GetLastError(), so
// the disk itself is asked.
Status writeFailure(FILE* stream, const std::string& what) {
  Status status = streamFailure(what);
  HANDLE handle = handleOf(stream);
  if (!status.targetFull() && handle != INVALID_HANDLE_VALUE &&
      diskIsFull(handle))
    return systemFailure(what, ERROR_DISK_FULL);
  return status;
}

Status syncToDisk(FILE* stream, const std::string& path) {
  HANDLE handle = handleOf(stream);
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle))
    return Status();
  return lastSystemFailure("cannot write " + path + " to the disk");
}

void holdWorkFile(FILE*) {}

namespace {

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
  return identity;
}

}  // namespace

Status identityOfStream(FILE* stream, const std::string& path,
                        FileIdentity* identity) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandle(handle, &info))
    return lastSystemFailure("cannot read " + path);
  *identity = identityFrom(info);
  return Status();
}

Status matchOwner(FILE*, FILE*, const std::string&) {
  return Status();
}

// Windows has no copy between two open files that skips the program; the
// callers then move the bytes through their streams.
Status copyFileRange(const CopyEnd& from, const CopyEnd& to, uint64_t,
                     uint64_t* copied) {
  *copied = 0;
  Status status = systemFailure("cannot copy " + from.path + " to " + to.path,
                                ERROR_NOT_SUPPORTED);
  return status;
}

Status duplicateForReading(FILE* stream, const std::string& path, FILE** copy) {
  *copy = nullptr;
  int fd = _dup(_fileno(stream));
  if (fd < 0) return streamFailure("cannot read " + path);
  *copy = _fdopen(fd, "rb");
  if (*copy) return Status();
  Status status = streamFailure("cannot read " + path);
  _close(fd);
  return status;
}
