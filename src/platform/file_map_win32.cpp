#include "platform/file_map.h"

#include <io.h>
#include <string.h>
#include <windows.h>

Status mapForReading(FILE* stream, const std::string& path, FileMap* map) {
  *map = FileMap();
  const std::string what = "cannot map " + path;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  LARGE_INTEGER size;
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size))
    return lastSystemFailure(what);
  if (size.QuadPart == 0) return Status();  // an empty file cannot be mapped
  HANDLE mapping =
      CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return lastSystemFailure(what);
  void* bytes = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!bytes) {
    Status status = lastSystemFailure(what);
    CloseHandle(mapping);
    return status;
  }
  map->bytes = static_cast<const unsigned char*>(bytes);
  map->length = static_cast<uint64_t>(size.QuadPart);
  map->mapping = mapping;
  return Status();
}

void unmapFile(FileMap* map) {
  if (map->bytes) UnmapViewOfFile(map->bytes);
  if (map->mapping) CloseHandle(static_cast<HANDLE>(map->mapping));
  *map = FileMap();
}

// Windows refuses to shorten a file while a view of it is mapped
// (ERROR_USER_MAPPED_FILE), so the bytes of a mapping cannot go away under
// it the way they can on POSIX systems.
bool copyFromMap(const FileMap& map, uint64_t offset, void* to, size_t count) {
  memcpy(to, map.bytes + offset, count);
  return true;
}
