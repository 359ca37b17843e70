#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/run_mark.h"

#include <string>

#include "platform/file_system_win32.h"

namespace {

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// The byte whose lock marks a live run's work file: far past any length a
// file of the run reaches, so that no lock another program takes on the
// file's contents meets it, and no read or write of the run's does.
const uint64_t kRunMark = uint64_t{1} << 62;

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A run's own handles share reading and deletion but not writing, so an
// open for writing that others would allow fails on a sharing violation.
bool writersShutOut(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// A file on its way out refuses every open, even one for its attributes,
// which a file merely closed to us by its rights, or a folder, allows.
bool beingDeleted(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

enum class Probe { kGone, kUnheld, kLiveRun, kAnotherProgram };

// One look at the file: its length and creation go to *info when it opens.
Probe probe(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return Probe::kGone;
    // A run always shares reading.
    if (error == ERROR_SHARING_VIOLATION) return Probe::kAnotherProgram;
    // A run deletes its files while it still holds them.
    if (error == ERROR_ACCESS_DENIED && beingDeleted(path))
      return Probe::kLiveRun;
    return Probe::kUnheld;
  }
  if (!GetFileInformationByHandle(handle, info)) *info = {};
  OVERLAPPED mark = at(kRunMark);
  Probe found;
  if (LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &mark)) {
    UnlockFileEx(handle, 0, 1, 0, &mark);
    found = writersShutOut(path) ? Probe::kAnotherProgram : Probe::kUnheld;
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    found = Probe::kLiveRun;
  } else {  // no byte-range locks here: the sharing alone tells
    found = writersShutOut(path) ? Probe::kLiveRun : Probe::kUnheld;
  }
  CloseHandle(handle);
  return found;
}

// A file created or written a moment ago: a run's file is seen for a moment
// before its mark, and where a deleted file lasts until its last handle
// goes (as under Wine), a moment after the run let go of it.
bool justWritten(const BY_HANDLE_FILE_INFORMATION& info) {
  auto ticks = [](const FILETIME& time) {
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) |
                                time.dwLowDateTime);
  };
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const int64_t twoSeconds = 20000000;  // in 100 ns
  for (const FILETIME* time : {&info.ftCreationTime, &info.ftLastWriteTime}) {
    const int64_t age = ticks(now) - ticks(*time);
    if (ticks(*time) != 0 && age < twoSeconds && age > -twoSeconds)
      return true;
  }
  return false;
}

// Whether two looks met the same file; a look that could not open the
// file knows nothing to tell them apart by.
bool sameFileSeen(const BY_HANDLE_FILE_INFORMATION& a,
                  const BY_HANDLE_FILE_INFORMATION& b) {
  auto known = [](const BY_HANDLE_FILE_INFORMATION& info) {
    return info.nFileIndexLow != 0 || info.nFileIndexHigh != 0 ||
           info.ftCreationTime.dwLowDateTime != 0 ||
           info.ftCreationTime.dwHighDateTime != 0;
  };
  return !known(a) || !known(b) ||
         (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
          a.nFileIndexLow == b.nFileIndexLow &&
          a.nFileIndexHigh == b.nFileIndexHigh &&
          a.ftCreationTime.dwLowDateTime == b.ftCreationTime.dwLowDateTime &&
          a.ftCreationTime.dwHighDateTime == b.ftCreationTime.dwHighDateTime);
}

}  // namespace

// Marks the file as a live run's work file, so that another run tells it
// from another program's. A filesystem without byte-range locks leaves the
// file unmarked.
void markAsLiveRuns(File::Native handle) {
  OVERLAPPED mark = at(kRunMark);
  LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
             0, &mark);
}

Holder holderOf(const std::string& path) {
  const std::wstring wide = systemPath(path);
  const ULONGLONG settled = GetTickCount64() + 200;
  BY_HANDLE_FILE_INFORMATION first = {};
  for (bool looked = false;; looked = true) {
    BY_HANDLE_FILE_INFORMATION info = {};
    Probe found = probe(wide, &info);
    if (found == Probe::kLiveRun) return Holder::kLiveRun;
    if (found == Probe::kGone) return Holder::kNoFile;
    // Another file has the name than at the first look: the name came and
    // went, as a run's work file does.
    if (looked && !sameFileSeen(first, info)) return Holder::kNoFile;
    if (!looked) first = info;
    if (justWritten(info) && GetTickCount64() < settled) {
      Sleep(5);
      continue;
    }
    return found == Probe::kAnotherProgram ? Holder::kAnotherProgram
                                           : Holder::kNobody;
  }
}
