// Where the ID pass reads the record heads that v150 sound-ID entries copy:
// a mapping of the body file when its records are small, else the body's
// stream.
#ifndef ZKRUPDATE_MIGRATION_RECORD_HEADS_H_
#define ZKRUPDATE_MIGRATION_RECORD_HEADS_H_

#include <cstdint>
#include <string>

#include "archive/zkr_records.h"
#include "migration/run_file.h"
#include "platform/file_map.h"

class HeadSource {
 public:
  // Maps `body` when `tryMapping`; the mapping only saves time, so when the
  // system refuses it (no address space left, a filesystem without
  // mappings) the heads come from the stream.
  HeadSource(RunFile& body, bool tryMapping);
  ~HeadSource();
  HeadSource(const HeadSource&) = delete;
  HeadSource& operator=(const HeadSource&) = delete;

  bool mapped() const { return body_.file().mapped(); }

  // Reads the record head at `bodyPosition` of the body file. Fails when the
  // file no longer holds it: another program cut the file short under the
  // run.
  bool read(uint32_t bodyPosition, RecordHead* head, std::string* err);

  // Starts loading the head at `bodyPosition` from a mapping, so that the
  // reads of a batch of heads wait for memory together.
  void prefetch(uint32_t bodyPosition) const {
    const FileMap& map = body_.file().mapping();
    if (uint64_t{bodyPosition} + kRecordHeadSize <= map.length)
      prefetchFromMap(map, bodyPosition);
  }

 private:
  RunFile& body_;
};

#endif  // ZKRUPDATE_MIGRATION_RECORD_HEADS_H_
