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
  // Asked of the folder's handle: by the volume's name, Wine reads the
  // drive's boot sector for its label, and says on standard error that it
  // may not.
  const std::wstring wide = systemPath(path);
  const size_t end = wide.find_last_of(L'\\');
  if (end == std::wstring::npos) return true;
  HANDLE folder = CreateFileW(
      wide.substr(0, end + 1).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return true;
  DWORD longest = 0;
  if (GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, &longest,
                                    nullptr, nullptr, 0) &&
      longest != 0)
    name->limit = longest;
  CloseHandle(folder);
  return true;
}
