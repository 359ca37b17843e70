#include "platform/file_map.h"

#include <io.h>
#include <windows.h>

#include "platform/win32_error.h"

namespace {

std::string lastErrorText() { return win32ErrorText(GetLastError()); }

}  // namespace

bool mapForReading(FILE* stream, const std::string& path, FileMap* map,
                   std::string* err) {
  *map = FileMap();
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  LARGE_INTEGER size;
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
    *err = "cannot map " + path + ": " + lastErrorText();
    return false;
  }
  if (size.QuadPart == 0) return true;  // an empty file cannot be mapped
  HANDLE mapping =
      CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    *err = "cannot map " + path + ": " + lastErrorText();
    return false;
  }
  void* bytes = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!bytes) {
    *err = "cannot map " + path + ": " + lastErrorText();
    CloseHandle(mapping);
    return false;
  }
  map->bytes = static_cast<const unsigned char*>(bytes);
  map->length = static_cast<uint64_t>(size.QuadPart);
  map->mapping = mapping;
  return true;
}

void unmapFile(FileMap* map) {
  if (map->bytes) UnmapViewOfFile(map->bytes);
  if (map->mapping) CloseHandle(static_cast<HANDLE>(map->mapping));
  *map = FileMap();
}

// Windows has no copy between two open files that skips the program; the
// callers then move the bytes through their streams.
RangeCopyResult copyFileRange(FILE*, uint64_t, FILE*, uint64_t, uint64_t,
                              uint64_t* copied, int*) {
  *copied = 0;
  return kRangeUnsupported;
}
