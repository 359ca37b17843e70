// The archive a run converts: its file, its main header as read, and the
// layout of its version. Every read of it is held against its length.
#ifndef ZKRUPDATE_MIGRATION_SOURCE_H_
#define ZKRUPDATE_MIGRATION_SOURCE_H_

#include <cstdint>
#include <string>

#include "archive/zkr_records.h"
#include "base/status.h"
#include "platform/file.h"
#include "runfiles/run_names.h"

struct Source {
  File file;
  ZKRheader header = {};
  // The table for header.version; null for a version before v130.
  const ArchiveLayout* layout = nullptr;
};

// Opens the archive at `path` to be replaced at the end of the run.
Status openSource(const std::string& path, Source* source);

// Reads the main header and picks the layout by its version.
Status readSourceHeader(Source* source);

// The refusal text for a version that is not converted, or nullptr. 0x130
// and every other value above it but 0x150 are converted.
const char* versionRefusal(uint32_t version);

// Whether `count` bytes from `position` lie inside the source.
inline bool sourceHolds(const Source& source, uint64_t position,
                        uint64_t count) {
  const uint64_t length = source.file.length();
  return position <= length && count <= length - position;
}

// Why they do not, for a sentence about the source: "ends inside WHAT: it
// needs N bytes at offset P, only R remain", or "ends 2 bytes before WHAT,
// which needs N bytes" when it ends before P. `what` names the piece, as
// in "sample record 12's data".
std::string endsInside(const Source& source, uint64_t position, uint64_t count,
                       const std::string& what);

// Whether `count` items of `itemSize` bytes could fit between `position`
// and the end of the source: checked before anything is sized by a count
// the file claims.
bool sourceCouldHold(const Source& source, uint64_t count, uint32_t itemSize,
                     uint64_t position);

// Why they could not: "claims C ITEMS, but the B bytes from offset P to its
// end hold at most M" (or "hold none"), or "claims C ITEMS, which would
// begin past its end (it is L bytes long)".
std::string claimsTooMany(const Source& source, uint64_t count,
                          uint32_t itemSize, uint64_t position,
                          const char* items);

// A version word that a beta archive has (v130, v140): tables that do not
// fit in such a file mean it was cut short, as a download can be; other
// words mean it is most likely no archive at all.
bool knownBetaVersion(const Source& source);

#endif  // ZKRUPDATE_MIGRATION_SOURCE_H_
