#include "platform/file_map.h"

#include <sys/mman.h>
#include <sys/stat.h>

FileStatus mapForReading(FILE* stream, const std::string& path, FileMap* map) {
  *map = FileMap();
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return lastSystemFailure("cannot map " + path);
  if (info.st_size == 0) return FileStatus();  // mmap refuses a length of 0
  size_t length = static_cast<size_t>(info.st_size);
  void* bytes = mmap(nullptr, length, PROT_READ, MAP_SHARED, fileno(stream), 0);
  if (bytes == MAP_FAILED) return lastSystemFailure("cannot map " + path);
  // Only the advice fails here, and it changes nothing but speed.
  madvise(bytes, length, MADV_RANDOM);
  map->bytes = static_cast<const unsigned char*>(bytes);
  map->length = length;
  return FileStatus();
}

void unmapFile(FileMap* map) {
  if (map->bytes)
    munmap(const_cast<unsigned char*>(map->bytes),
           static_cast<size_t>(map->length));
  *map = FileMap();
}
