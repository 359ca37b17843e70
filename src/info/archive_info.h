// zkrinfo's two jobs on one archive: a listing for people, and a check of
// the archive against its layout. Both only read the file.
#ifndef ZKRUPDATE_INFO_ARCHIVE_INFO_H_
#define ZKRUPDATE_INFO_ARCHIVE_INFO_H_

#include <cstdint>
#include <cstdio>
#include <string>

const uint64_t kDefaultListingLimit = 50;

// Writes the version, the header words, one row per sound-ID entry (at most
// `limit` of them; 0 for all) and summaries of the sample area and the Foley
// table to `out`. False, with *err naming the file and the offset, when the
// archive cannot be read that far.
bool listArchive(const std::string& path, uint64_t limit, FILE* out,
                 std::string* err);

// Checks the archive against its layout: a v150 archive in full, a v130 or
// v140 one for what the converter needs. Writes the one-line "OK" summary
// to `out` and warnings to `warnings`; false with the first inconsistency,
// naming the file and its offset, in *err.
bool checkArchive(const std::string& path, FILE* out, FILE* warnings,
                  std::string* err);

#endif  // ZKRUPDATE_INFO_ARCHIVE_INFO_H_
