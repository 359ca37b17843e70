#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/file_ops_win32.h"

void holdWorkFile(FILE*) {}

// A run's own handles share reading and deletion but not writing, so an
// open for writing that others would allow fails on a sharing violation.
bool heldByLiveRun(const std::string& path) {
  HANDLE handle = CreateFileW(
      systemPath(path).c_str(), GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}
