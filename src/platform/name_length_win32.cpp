// How long a name may be on the volume that would hold it: Windows counts
// UTF-16 units, and the volume says its limit (255 on NTFS, FAT and exFAT;
// a network share may say another).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/file_system.h"

#include <string>

#include "platform/file_system_win32.h"

bool nameLengthLimit(const std::string& path, NameLength* name) {
  const size_t separator = path.find_last_of("\\/:");
  const std::string last =
      separator == std::string::npos ? path : path.substr(separator + 1);
  name->length = static_cast<uint64_t>(
      MultiByteToWideChar(CP_ACP, 0, last.data(), static_cast<int>(last.size()),
                          nullptr, 0));
  name->units = "UTF-16 units";
  name->limit = 255;
  wchar_t volume[MAX_PATH + 1];
  DWORD longest = 0;
  if (GetVolumePathNameW(systemPath(path).c_str(), volume, MAX_PATH + 1) &&
      GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, nullptr,
                            nullptr, 0) &&
      longest != 0)
    name->limit = longest;
  return true;
}
