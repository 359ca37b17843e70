// One open file, its stream's buffer and, optionally, a read-only mapping
// of the whole of it, owned together: all are released when the owner
// goes, on every way out of a function.
#ifndef ZKRUPDATE_PLATFORM_OPEN_FILE_H_
#define ZKRUPDATE_PLATFORM_OPEN_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/file_map.h"
#include "platform/legacy_streams.h"

class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Opens the existing regular file `path` for reading (openForReading)
  // and notes its length.
  Status openForReading(const std::string& path);

  // Takes over `stream`, open on `path`, releasing whatever it held. False,
  // with errno set, when closing the stream it held failed.
  bool adopt(FILE* stream, const std::string& path);

  // Gives the stream a full buffer of `size` bytes, held here; none for 0,
  // for a file read and written in large blocks by its user.
  void setBuffer(size_t size);

  // Maps the whole file for reading (mapForReading); read it through
  // copyMapped. A failure leaves the file open and unmapped.
  Status map();
  void unmap();

  // Releases the mapping and closes the stream. False, with errno set,
  // when the close failed, as the last write-back of a written file may.
  bool close();

  const std::string& path() const { return path_; }
  FILE* stream() const { return stream_; }
  bool isOpen() const { return stream_ != nullptr; }
  // The file's length when openForReading opened it.
  uint64_t length() const { return length_; }
  bool mapped() const { return map_.bytes != nullptr; }
  const FileMap& mapping() const { return map_; }

  // copyFromMap on this file's mapping.
  bool copyMapped(uint64_t offset, void* to, size_t count) const {
    return copyFromMap(map_, offset, to, count);
  }

 private:
  std::string path_;
  FILE* stream_ = nullptr;
  uint64_t length_ = 0;
  std::unique_ptr<char[]> buffer_;
  FileMap map_;
};

#endif  // ZKRUPDATE_PLATFORM_OPEN_FILE_H_
