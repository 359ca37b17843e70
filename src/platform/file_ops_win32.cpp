// The Windows file calls. Paths are passed to the -A calls as they are: the
// embedded manifest makes the process code page UTF-8, so the bytes main
// received from the command line name the same file here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/file_ops.h"
#include "platform/win32_error.h"

std::string win32ErrorText(unsigned long error) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (length != 0 && text) result.assign(text, length);
  if (text) LocalFree(text);
  // The system's texts end in "\r\n"; the message goes on one line.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' '))
    result.pop_back();
  if (result.empty()) result = "system error " + std::to_string(error);
  return result;
}

namespace {

std::string failure(const char* action, const std::string& path,
                    DWORD error) {
  return std::string("cannot ") + action + " " + path + ": " +
         win32ErrorText(error);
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

}  // namespace

std::string systemErrorText(int errorNumber) {
  return strerror(errorNumber);
}

FILE* openForReading(const std::string& path, std::string* err) {
  // Others may read the file meanwhile, but nobody may change or move it.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      *err = "cannot open " + path + ": it is a folder";
    else
      *err = failure("open", path, error);
    return nullptr;
  }
  // A pipe or a device such as NUL has no length to check reads against.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    *err = "cannot open " + path + ": not a regular file";
    return nullptr;
  }
  FILE* stream = streamFromHandle(handle, _O_RDONLY | _O_BINARY, "rb");
  if (!stream) *err = "cannot open " + path + ": " + systemErrorText(errno);
  return stream;
}

FILE* createNewFile(const std::string& path, bool* exists, std::string* err) {
  *exists = false;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder of that name gives "access denied", not "exists".
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
              GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    *err = failure("create", path, error);
    return nullptr;
  }
  FILE* stream = streamFromHandle(handle, _O_WRONLY | _O_BINARY, "wb");
  if (!stream) {
    int error = errno;
    DeleteFileA(path.c_str());
    *err = "cannot create " + path + ": " + systemErrorText(error);
  }
  return stream;
}

bool matchAccessRights(FILE*, FILE*, const std::string&, std::string*) {
  return true;
}

bool fileLength(FILE* stream, uint64_t* length) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
    return false;
  *length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

// fseek takes a long, which is 32 bits on Windows.
bool seekTo(FILE* stream, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(stream, static_cast<__int64>(position), SEEK_SET) == 0;
}

bool syncToDisk(FILE* stream, const std::string& path, std::string* err) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle)) return true;
  *err = "cannot write " + path + " to the disk: " +
         win32ErrorText(GetLastError());
  return false;
}

bool deleteFile(const std::string& path, std::string* err) {
  if (DeleteFileA(path.c_str())) return true;
  *err = failure("delete", path, GetLastError());
  return false;
}

RenameResult renameNoReplace(const std::string& from, const std::string& to,
                             std::string* err) {
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken
  // name, in one step: there is no window between a check and the move.
  if (MoveFileExA(from.c_str(), to.c_str(), 0)) return kRenamed;
  DWORD error = GetLastError();
  *err = failure("rename", from + " to " + to, error);
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
             ? kRenameTargetExists
             : kRenameFailed;
}
