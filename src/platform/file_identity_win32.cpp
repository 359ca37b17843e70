/*
 * Reads a file's volume serial number, file index, size, last write time and folder flag from
 * Windows, through an open stream or by path. Both routes end in one handle query whose result
 * identityFrom converts, so the two results can be compared field by field.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include "platform/file_identity.h"
#include "platform/file_ops_win32.h"

namespace {

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.known = true;
  identity.device = info.dwVolumeSerialNumber;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 2
  // give 0x100000002.
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified = static_cast<int64_t>(
      (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  identity.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return identity;
}

}  // namespace

FileStatus identityOfStream(FILE* stream, const std::string& path,
                            FileIdentity* identity) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandle(handle, &info))
    return lastSystemFailure("cannot read " + path);
  *identity = identityFrom(info);
  return FileStatus();
}

// The backup flag lets a folder be opened, and the reparse flag describes a link itself, not its
// target.
FileStatus identityOfPath(const std::string& path, FileIdentity* identity) {
  *identity = FileIdentity();
  // No access asked for, and everything shared: no other handle stands in
  // the way, and none is disturbed.
  HANDLE handle = CreateFileW(
      systemPath(path).c_str(), 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A missing name is no failure: the caller gets an ok status and the default identity set
    // above.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return FileStatus();
    return systemFailure("cannot look for " + path, static_cast<int>(error));
  }
  BY_HANDLE_FILE_INFORMATION info;
  FileStatus status;
  if (GetFileInformationByHandle(handle, &info))
    *identity = identityFrom(info);
  else
    status = lastSystemFailure("cannot look for " + path);
  // Closed last, because CloseHandle could change the error that the status is built from.
  CloseHandle(handle);
  return status;
}
