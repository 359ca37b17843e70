// The Windows file calls. They take the path as main received it, in the
// process code page (UTF-8, which the embedded manifest asks for), and pass
// it to the wide calls as an absolute \\?\ path, so that no length limit of
// the old calls applies. Messages name the path as it was given.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "platform/file_ops.h"
#include "platform/file_ops_win32.h"
#include "platform/interrupt.h"

namespace {

// Virus scanners, search indexers and sync clients open a new file for a
// moment; a delete or rename that meets their handle is tried again. The
// time is one budget for the whole run, not per call: a file held for good
// must not make each rename and each cleanup wait again.
DWORD gRetryLeftMs = 5000;

std::wstring widened(const std::string& path) {
  int length = MultiByteToWideChar(CP_ACP, 0, path.data(),
                                   static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                        &wide[0], length);
  return wide;
}

}  // namespace

// Device and already-prefixed paths (\\.\pipe\..., \\?\...) are left as
// they are.
std::wstring systemPath(const std::string& path) {
  std::wstring wide = widened(path);
  if (wide.empty() || wide.rfind(L"\\\\.\\", 0) == 0 ||
      wide.rfind(L"\\\\?\\", 0) == 0)
    return wide;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // NUL, CON and the like
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

bool heldByAnother(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Runs `call` until it succeeds, fails for another reason than a handle
// someone else holds, the run's retry time is spent, or the user asks to
// stop; GetLastError() then tells why.
template <typename Call>
bool retried(Call call) {
  DWORD pause = 10;
  for (;;) {
    if (call()) return true;
    DWORD error = GetLastError();
    if (!heldByAnother(error) || gRetryLeftMs == 0 || interruptRequested()) {
      SetLastError(error);
      return false;
    }
    pause = std::min(pause, gRetryLeftMs);
    Sleep(pause);
    gRetryLeftMs -= pause;
    pause = std::min<DWORD>(pause * 2, 500);
  }
}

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

FileStatus openExisting(const std::string& path, DWORD access,
                        FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot open " + path;
  std::wstring wide = systemPath(path);
  HANDLE handle = CreateFileW(wide.c_str(), access, kShared, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FileStatus status = lastSystemFailure(what);
    if (isFolder(wide)) status = plainFailure(what, "it is a folder");
    return status;
  }
  // A pipe or a device such as NUL has no length to check reads against.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return plainFailure(what, "not a regular file");
  }
  *stream = streamFromHandle(handle, _O_RDONLY | _O_BINARY, "rb");
  return *stream ? FileStatus() : streamFailure(what);
}

}  // namespace

FileStatus openForReading(const std::string& path, FILE** stream) {
  return openExisting(path, GENERIC_READ, stream);
}

FileStatus openToReplace(const std::string& path, FILE** stream) {
  // Asking for delete access is refused at once when another program holds
  // the file without sharing that, as the rename at the end would be.
  return openExisting(path, GENERIC_READ | DELETE, stream);
}

FileStatus createNewFile(const std::string& path, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot create " + path;
  std::wstring wide = systemPath(path);
  // Read access too: the run reads its body file back through this handle.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              kShared, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FileStatus status = lastSystemFailure(what);
    // A folder of that name gives "access denied", not "exists".
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
      status.kind = FileStatus::kAlreadyExists;
    return status;
  }
  *stream = streamFromHandle(handle, _O_RDWR | _O_BINARY, "w+b");
  if (*stream) return FileStatus();
  FileStatus status = streamFailure(what);
  DeleteFileW(wide.c_str());
  return status;
}

FileStatus matchAccessRights(FILE*, FILE*, const std::string&) {
  return FileStatus();
}

FileStatus matchAttributes(const std::string& model,
                           const std::string& target) {
  // The archive bit is left as the system set it on the new file.
  const DWORD carried =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  std::wstring wideTarget = systemPath(target);
  DWORD from = GetFileAttributesW(systemPath(model).c_str());
  DWORD to = GetFileAttributesW(wideTarget.c_str());
  if (from == INVALID_FILE_ATTRIBUTES || to == INVALID_FILE_ATTRIBUTES)
    return lastSystemFailure("cannot read the attributes of " + model +
                             " and " + target);
  if ((from & carried) == 0) return FileStatus();
  if (!SetFileAttributesW(wideTarget.c_str(),
                          (to & ~FILE_ATTRIBUTE_NORMAL) | (from & carried)))
    return lastSystemFailure("cannot set the attributes of " + target);
  return FileStatus();
}

FileStatus fileLength(FILE* stream, const std::string& path,
                      uint64_t* length) {
  HANDLE handle = handleOf(stream);
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
    return lastSystemFailure("cannot read " + path);
  *length = static_cast<uint64_t>(size.QuadPart);
  return FileStatus();
}

// fseek takes a long, which is 32 bits on Windows.
FileStatus seekTo(FILE* stream, const std::string& path, uint64_t position) {
  if (position <= static_cast<uint64_t>(INT64_MAX) &&
      _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0)
    return FileStatus();
  return streamFailure("cannot seek in " + path);
}

FileStatus tellPosition(FILE* stream, const std::string& path,
                        uint64_t* position) {
  __int64 at = _ftelli64(stream);
  if (at < 0) return streamFailure("cannot seek in " + path);
  *position = static_cast<uint64_t>(at);
  return FileStatus();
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
FileStatus writeFailure(FILE* stream, const std::string& what) {
  FileStatus status = streamFailure(what);
  HANDLE handle = handleOf(stream);
  if (!status.targetFull() && handle != INVALID_HANDLE_VALUE &&
      diskIsFull(handle))
    return systemFailure(what, ERROR_DISK_FULL);
  return status;
}

FileStatus syncToDisk(FILE* stream, const std::string& path) {
  HANDLE handle = handleOf(stream);
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle))
    return FileStatus();
  return lastSystemFailure("cannot write " + path + " to the disk");
}

FileStatus checkNameFree(const std::string& path) {
  if (GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return systemFailure(path + " exists", ERROR_ALREADY_EXISTS);
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return FileStatus();
  return systemFailure("cannot look for " + path, static_cast<int>(error));
}

FileStatus deleteFile(const std::string& path) {
  std::wstring wide = systemPath(path);
  if (retried([&] { return DeleteFileW(wide.c_str()) != 0; }))
    return FileStatus();
  return lastSystemFailure("cannot delete " + path);
}

FileStatus renameNoReplace(const std::string& from, const std::string& to) {
  std::wstring wideFrom = systemPath(from);
  std::wstring wideTo = systemPath(to);
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken
  // name, in one step: there is no window between a check and the move.
  if (retried([&] {
        return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                           MOVEFILE_WRITE_THROUGH) != 0;
      }))
    return FileStatus();
  return lastSystemFailure("cannot rename " + from + " to " + to);
}

FileStatus syncFolderOf(const std::string&) { return FileStatus(); }
