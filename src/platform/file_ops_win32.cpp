// The Windows file calls. Paths are passed to the -A calls as they are: the
// embedded manifest makes the process code page UTF-8, so the bytes main
// received from the command line name the same file here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/file_ops.h"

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

}  // namespace

FileStatus openForReading(const std::string& path, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot open " + path;
  // Others may read the file meanwhile, but nobody may change or move it.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FileStatus status = lastSystemFailure(what);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      status.message = what + ": it is a folder";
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

FileStatus createNewFile(const std::string& path, FILE** stream) {
  *stream = nullptr;
  const std::string what = "cannot create " + path;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FileStatus status = lastSystemFailure(what);
    // A folder of that name gives "access denied", not "exists".
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      status.kind = FileStatus::kAlreadyExists;
    return status;
  }
  *stream = streamFromHandle(handle, _O_WRONLY | _O_BINARY, "wb");
  if (*stream) return FileStatus();
  FileStatus status = streamFailure(what);
  DeleteFileA(path.c_str());
  return status;
}

FileStatus matchAccessRights(FILE*, FILE*, const std::string&) {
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

FileStatus syncToDisk(FILE* stream, const std::string& path) {
  HANDLE handle = handleOf(stream);
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle))
    return FileStatus();
  return lastSystemFailure("cannot write " + path + " to the disk");
}

FileStatus checkNameFree(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    return systemFailure(path + " exists", ERROR_ALREADY_EXISTS);
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return FileStatus();
  return systemFailure("cannot look for " + path, static_cast<int>(error));
}

FileStatus deleteFile(const std::string& path) {
  if (DeleteFileA(path.c_str())) return FileStatus();
  return lastSystemFailure("cannot delete " + path);
}

FileStatus renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken
  // name, in one step: there is no window between a check and the move.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
    return FileStatus();
  return lastSystemFailure("cannot rename " + from + " to " + to);
}

FileStatus syncFolderOf(const std::string&) { return FileStatus(); }
