// The Windows file-system calls. They take the path as main received it and
// pass it to the wide calls as systemPath() makes it; messages name the path
// as it was given.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/file_system_win32.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace {

// Virus scanners, search indexers and sync clients open a new file for a
// moment; a delete or rename that meets their handle is tried again. The
// time is one budget for the whole run, not per call: a file held for good
// must not make each rename and each cleanup wait again.
const DWORD kRetryBudgetMs = 5000;
DWORD gRetryLeftMs = kRetryBudgetMs;

std::wstring widened(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        &wide[0], length);
  return wide;
}

std::string narrowed(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], size, nullptr, nullptr);
  return out;
}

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

// Empty when the call fails.
template <typename Call>
std::wstring grown(Call call) {
  DWORD needed = call(nullptr, 0);
  if (needed == 0) return L"";
  std::wstring text(needed, L'\0');
  DWORD length = call(&text[0], needed);
  if (length == 0 || length >= needed) return L"";
  text.resize(length);
  return text;
}

std::wstring fullPathOf(const std::wstring& path) {
  return grown([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
}

// Whether `name` names a file even where the old calls see a device in it:
// "CON.zkr", "nul.tmp" and "con .zkr" are files that only the \\?\ form
// reaches, while a bare "NUL" or "CON." is the device a user meant.
bool namesAFile(const std::wstring& name) {
  size_t end = name.find_last_not_of(L". ");
  return end != std::wstring::npos && name.find(L'.') < end;
}

// The full path of a file whose last part the old calls take for a device:
// the folder made full, with the name as it was given. Empty when the folder
// cannot be made full.
std::wstring fullPathOfFileNamedAsDevice(const std::wstring& path) {
  size_t separator = path.find_last_of(L"\\/:");
  std::wstring name =
      separator == std::wstring::npos ? path : path.substr(separator + 1);
  if (!namesAFile(name)) return L"";
  std::wstring folder = separator == std::wstring::npos
                            ? fullPathOf(L".")
                            : fullPathOf(path.substr(0, separator + 1));
  if (folder.empty() || folder.rfind(L"\\\\.\\", 0) == 0) return L"";
  if (folder.back() != L'\\') folder += L'\\';
  return folder + name;
}

}  // namespace

// Device and already-prefixed paths (\\.\pipe\..., \\?\...) are left as
// they are.
std::wstring systemPath(const std::string& path) {
  std::wstring wide = widened(path);
  if (wide.empty() || wide.rfind(L"\\\\.\\", 0) == 0 ||
      wide.rfind(L"\\\\?\\", 0) == 0)
    return wide;
  std::wstring full = fullPathOf(wide);
  if (full.empty()) return wide;
  if (full.rfind(L"\\\\.\\", 0) == 0) {  // NUL, CON and the like
    std::wstring file = fullPathOfFileNamedAsDevice(wide);
    if (file.empty()) return full;
    full = file;
  }
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

Status renameNoReplace(const std::string& from, const std::string& to) {
  std::wstring wideFrom = systemPath(from);
  std::wstring wideTo = systemPath(to);
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken
  // name, in one step: there is no window between a check and the move.
  if (retried([&] {
        return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                           MOVEFILE_WRITE_THROUGH) != 0;
      }))
    return Status();
  return lastSystemFailure("cannot rename " + from + " to " + to);
}

void startRetryBudget() { gRetryLeftMs = kRetryBudgetMs; }

Status deleteFile(const std::string& path) {
  std::wstring wide = systemPath(path);
  if (retried([&] { return DeleteFileW(wide.c_str()) != 0; }))
    return Status();
  return lastSystemFailure("cannot delete " + path);
}

Status checkNameFree(const std::string& path) {
  if (GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return systemFailure(path + " exists", ERROR_ALREADY_EXISTS);
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return Status();
  return systemFailure("cannot look for " + path, static_cast<int>(error));
}

Status syncFolderOf(const std::string&) { return Status(); }

bool freeSpaceFor(const std::string& path, uint64_t* bytes) {
  std::wstring full = systemPath(path);
  size_t separator = full.find_last_of(L'\\');
  if (separator == std::wstring::npos) return false;
  std::wstring folder = full.substr(0, separator + 1);
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
    return false;
  *bytes = available.QuadPart;
  return true;
}

// FindFirstFileW looks in the containing folder alone, which it needs only
// the right to list; the name it finds is the one the folder holds, in its
// own case, whether the short or the long name was given. It takes "<", ">"
// and '"' for patterns as well as "*" and "?": a name holding any of them
// would find another file, and is left for the open to refuse.
std::string withLongFileName(const std::string& path) {
  size_t nameStart = path.find_last_of("\\/:") + 1;  // npos + 1 is 0
  if (nameStart >= path.size() || path.rfind("\\\\.\\", 0) == 0 ||
      path.find_first_of("*?<>\"", nameStart) != std::string::npos)
    return path;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(systemPath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  std::wstring longName = found.cFileName;
  if (longName.empty()) return path;
  return path.substr(0, nameStart) + narrowed(longName);
}

Status checkMayCreate(const std::string& path, std::string* leftOver) {
  leftOver->clear();
  // Closing the handle deletes the file: nothing of it is left behind. It
  // has a name of its own: under the work file's, another run starting at
  // the same moment would give way to it, and each of two runs could give
  // way to the other's, leaving the archive to none.
  const std::string probePath =
      path + "." + std::to_string(GetCurrentProcessId());
  const std::wstring wideProbe = systemPath(probePath);
  HANDLE probe = CreateFileW(wideProbe.c_str(),
                             GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY |
                                 FILE_FLAG_DELETE_ON_CLOSE,
                             nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    // A folder may let files in and none out (under Wine, a Linux folder
    // marked append-only): the close then deletes nothing, and says so to
    // nobody.
    auto there = [&] {
      return GetFileAttributesW(wideProbe.c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    if (there()) {
      DeleteFileW(wideProbe.c_str());
      if (there()) *leftOver = probePath;
    }
    return Status();
  }
  DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT)
    return Status();
  return systemFailure("cannot create " + path, static_cast<int>(error));
}

// Windows has no sticky folders: the access lists that decide a rename are
// the ones that decide the creation checkMayCreate tries.
bool onlyItsOwnerMayRename(const std::string&) { return false; }

FileMark renameBlockingMark(const std::string&) { return FileMark::kNone; }

FileMark folderMarkOf(const std::string&) { return FileMark::kNone; }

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

Status symbolicLinkTarget(const std::string& path, std::string* target) {
  target->clear();
  std::wstring wide = systemPath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Status();
  const std::string what = "cannot follow the symbolic link " + path;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Other reparse points (a file kept in the cloud, a deduplicated one) are
  // the file itself, under its own name.
  HANDLE link = CreateFileW(
      wide.c_str(), 0, share, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) return lastSystemFailure(what);
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  BOOL known = GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag,
                                            sizeof tag);
  DWORD error = GetLastError();
  CloseHandle(link);
  if (!known) return systemFailure(what, static_cast<int>(error));
  if (tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) return Status();

  HANDLE file = CreateFileW(wide.c_str(), 0, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return Status();  // leads nowhere: the open names the link
    return systemFailure(what, static_cast<int>(error));
  }
  std::wstring resolved = grown([&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(file, buffer, size,
                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  error = GetLastError();
  CloseHandle(file);
  if (resolved.empty()) return systemFailure(what, static_cast<int>(error));
  // The plain form where it names the same file: people read the name.
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    if (resolved.size() - 6 < MAX_PATH) resolved = L"\\\\" + resolved.substr(8);
  } else if (resolved.rfind(L"\\\\?\\", 0) == 0 &&
             resolved.size() - 4 < MAX_PATH) {
    resolved = resolved.substr(4);
  }
  *target = narrowed(resolved);
  return Status();
}

namespace {

// The tag of the reparse point `path` is, or 0 where the system does not
// say (Wine).
DWORD reparseTagOf(const std::wstring& path) {
  HANDLE handle = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                    sizeof tag))
    tag.ReparseTag = 0;
  CloseHandle(handle);
  return tag.ReparseTag;
}

}  // namespace

// A reparse point that is no name for another (a folder kept in the cloud,
// a deduplicated one) is the folder itself, to be walked. Wine shows a Unix
// link as a reparse point in the attributes alone, with no tag; its handles
// lead to the target.
FolderMet meetFolder(const std::string& path) {
  FolderMet met;
  const std::wstring wide = systemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const DWORD tag = reparseTagOf(wide);
    met.link = tag == 0 || IsReparseTagNameSurrogate(tag);
  }
  HANDLE folder = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return met;
  // The 128-bit ID where the drive has one (ReFS numbers files beyond 64
  // bits), else the index every drive gives.
  FILE_ID_INFO id = {};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandleEx(folder, FileIdInfo, &id, sizeof id)) {
    met.known = true;
    met.volume = id.VolumeSerialNumber;
    std::memcpy(&met.fileLow, id.FileId.Identifier, 8);
    std::memcpy(&met.fileHigh, id.FileId.Identifier + 8, 8);
  } else if (GetFileInformationByHandle(folder, &info)) {
    met.known = true;
    met.volume = info.dwVolumeSerialNumber;
    met.fileLow = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  CloseHandle(folder);
  return met;
}

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// path::u8string() throws for such a name, and would end a walk.
bool folderEntryName(const std::filesystem::path& name, std::string* utf8,
                     std::string* shown) {
  const std::wstring& wide = name.native();
  const int length = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                 length, nullptr, 0, nullptr, nullptr);
  const bool whole = size > 0 || wide.empty();
  // Without the flag each lone half becomes U+FFFD.
  if (!whole)
    size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0,
                               nullptr, nullptr);
  std::string converted(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, whole ? WC_ERR_INVALID_CHARS : 0, wide.data(),
                        length, &converted[0], size, nullptr, nullptr);
  *(whole ? utf8 : shown) = std::move(converted);
  return whole;
}
