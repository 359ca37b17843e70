// Reading an archive to look at it rather than convert it. Every read is held
// against the file's length first, so a count, size or offset that the file
// cannot back fails with the byte offset where it went wrong, and nothing is
// allocated on a count's word alone. Files are only ever opened for reading,
// and read through a read-only mapping: a check visits a million scattered
// record heads, which a seek and a read each would make slower than the
// conversion it checks.
#ifndef ZKRUPDATE_INFO_ARCHIVE_READER_H_
#define ZKRUPDATE_INFO_ARCHIVE_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/zkr_records.h"
#include "platform/open_file.h"

// What went wrong with an archive: the whole sentence that reports it, and
// the byte offset it names, where it names one.
struct Failure {
  std::string path;
  bool hasOffset = false;
  uint64_t offset = 0;
  std::string text;
};

// Opens the archive and maps it; where the system cannot map it, reads go
// through the stream.
bool openArchive(const std::string& path, OpenFile* file,
                     Failure* err);

// "PATH: offset N: what", at that offset.
Failure faultAt(const OpenFile& file, uint64_t offset, const std::string& what);

// A failure that names no offset; `text` is the whole sentence.
Failure failureOf(const std::string& path, const std::string& text);

// Fails unless `count` bytes from `offset` lie inside the file; `what` names
// the piece, as in "sample record 3's data".
bool needBytes(const OpenFile& file, uint64_t offset, uint64_t count,
               const std::string& what, Failure* err);

// Copies `count` bytes from `offset`, which the caller has held against the
// file's length; a failure names the file, the offset and the reason.
bool readBytesAt(const OpenFile& file, uint64_t offset, void* to,
                 size_t count, Failure* err);
bool readWordAt(const OpenFile& file, uint64_t offset, uint32_t* word,
                Failure* err);

// "v140" for 0x140: the hexadecimal digits of the word.
std::string versionLabel(uint32_t version);
std::string hexWord(uint32_t word);  // "0x00000140"
// "1 entry", "2 entries".
std::string counted(uint64_t count, const char* one, const char* many);

bool readArchiveHeader(const OpenFile& file, ZKRheader* header,
                       Failure* err);

// Fail unless every entry of the table lies inside the file.
bool idTableFits(const OpenFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, Failure* err);
bool foleyTableFits(const OpenFile& file, const ZKRheader& header,
                    const ArchiveLayout& layout, uint64_t start,
                    Failure* err);

// One sample record as it lies in the file.
struct RecordInfo {
  uint64_t offset = 0;
  ZKRsampleHeader header = {};
  bool hasFlag = false;  // false for format code 100
  uint32_t extensionFlag = 0;
  bool hasExtension = false;
  uint32_t extensionLength = 0;
  uint64_t length = 0;
};

// Reads record `index` at `offset`; every piece must lie inside the file.
bool readRecord(const OpenFile& file, uint64_t offset, uint64_t index,
                RecordInfo* record, Failure* err);

struct SampleArea {
  bool located = false;  // a beta archive with no records or Foley has none
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<uint32_t> starts;  // one per record, in file order
  // Every kStartsPerBlock-th start: a search through this small table
  // stays in the cache and leaves one short block of `starts` to search.
  std::vector<uint32_t> blockFirsts;
  uint64_t format100Count = 0;
};

const size_t kStartsPerBlock = 32;

// Finds the sample area as the layout places it: after the v150 ID table,
// or where the first beta ID entry points (read only when there are records
// or Foley entries to find).
bool locateSampleArea(const OpenFile& file, const ZKRheader& header,
                      const ArchiveLayout& layout, SampleArea* area,
                      Failure* err);

// Walks the header's `sampleCount` records from the located start. With
// `refuseFormat100`, a record of format code 100 is a fault.
bool walkSampleArea(const OpenFile& file, const ZKRheader& header,
                    bool refuseFormat100, SampleArea* area, Failure* err);

// Index of the record that starts at `offset`, or -1.
long long recordStartingAt(const SampleArea& area, uint32_t offset);
uint64_t recordLength(const SampleArea& area, size_t index);

// Where the Foley table starts: the header's word in v150, right after the
// sample area in a beta archive.
uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         const SampleArea& area);

// Sound-ID entries a batch at a time, each with the index of the record
// that starts where it points (or -1), whose head is already on its way
// from memory: the entries name records in any order, and waiting for each
// head in turn is most of a check's time.
const size_t kIdBatchSize = 64;
struct IdBatch {
  size_t count = 0;
  ZKRidEntry entries[kIdBatchSize];
  long long records[kIdBatchSize];
};

// Reads the entries from index `first`, at most up to `end` (exclusive).
bool readIdBatch(const OpenFile& file, const ZKRheader& header,
                 const ArchiveLayout& layout, const SampleArea& area,
                 uint64_t first, uint64_t end, IdBatch* batch,
                 Failure* err);

#endif  // ZKRUPDATE_INFO_ARCHIVE_READER_H_
