/*
 * Measures a name by the UTF-16 units it converts to, and asks the system for the room left to the
 * calling user, quotas included.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/file_ops_win32.h"
#include "platform/volume_limits.h"

namespace {

size_t lastSeparator(const std::string& path) {
  return path.find_last_of("\\/");
}

}  // namespace

bool nameLengthLimit(const std::string& path, uint64_t* length,
                     uint64_t* limit) {
  size_t separator = lastSeparator(path);
  // Without an output buffer, MultiByteToWideChar converts nothing and returns the length needed.
  std::string name =
      separator == std::string::npos ? path : path.substr(separator + 1);
  *length = static_cast<uint64_t>(
      MultiByteToWideChar(CP_ACP, 0, name.data(),
                          static_cast<int>(name.size()), nullptr, 0));
  *limit = 255;  // NTFS, FAT32 and exFAT alike
  return true;
}

bool freeSpaceFor(const std::string& path, uint64_t* bytes) {
  std::wstring full = systemPath(path);
  size_t separator = full.find_last_of(L'\\');
  if (separator == std::wstring::npos) return false;
  // The backslash stays on: a UNC share needs it, and "C:" alone would mean the drive's current
  // folder.
  std::wstring folder = full.substr(0, separator + 1);
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
    return false;
  *bytes = available.QuadPart;
  return true;
}
