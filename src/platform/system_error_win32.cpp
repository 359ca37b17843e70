/*
 * Builds a Status from a Win32 error code. The code is classified into a kind and put into words
 * separately, and the number itself is kept so that nameNotFound can compare it later.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

Status::Kind kindOfWin32(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return Status::kAlreadyExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return Status::kTargetFull;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return Status::kNotSupported;
    // Another handle's sharing mode or byte-range lock refused the access.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Status::kInUse;
    default:
      return Status::kFailed;
  }
}

// The system's wording of a Win32 error code, in the process code page like
// the paths it is printed with, on one line.
std::string win32ErrorText(unsigned long error) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the pointer argument, hence the cast; the buffer must go back through LocalFree.
  // Inserts are ignored because no arguments are passed for them.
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
  // Also reached when the system has no text for the code, so the reason is never empty.
  if (result.empty()) result = "system error " + std::to_string(error);
  return result;
}

}  // namespace

Status systemFailure(const std::string& what, int systemCode) {
  Status status;
  status.kind = kindOfWin32(static_cast<DWORD>(systemCode));
  status.systemCode = systemCode;
  status.reason = win32ErrorText(static_cast<DWORD>(systemCode));
  status.message = what + ": " + status.reason;
  return status;
}

// Call it right after the failed call, as a later system call may replace the thread's last error.
Status lastSystemFailure(const std::string& what) {
  return systemFailure(what, static_cast<int>(GetLastError()));
}


bool nameNotFound(const Status& status) {
  // Both codes fall under kFailed, so the kind alone could not tell them from other failures.
  return status.systemCode == ERROR_FILE_NOT_FOUND ||
         status.systemCode == ERROR_PATH_NOT_FOUND;
}
