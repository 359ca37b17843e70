// zkrinfo's two jobs on one archive: a listing for people, and a check of
// the archive against its layout. Both only read the file.
#ifndef ZKRUPDATE_INFO_ARCHIVE_INFO_H_
#define ZKRUPDATE_INFO_ARCHIVE_INFO_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "info/archive_reader.h"
#include "info/json_writer.h"

const uint64_t kDefaultListingLimit = 50;

// Writes the version, the header words, one row per sound-ID entry (at most
// `limit` of them; 0 for all) and summaries of the sample area and the Foley
// table to `out`. False, with *err naming the file and the offset, when the
// archive cannot be read that far. `before` goes out ahead of the listing,
// if any of it is written, which *headed then tells: it parts one listing
// from the one before.
bool listArchive(const std::string& path, uint64_t limit, FILE* out,
                 Failure* err, const char* before = "",
                 bool* headed = nullptr);

// The same listing as one JSON object, written to `out` whatever happens;
// a failure is its "error" member, and also returned in *err.
bool listArchiveJson(const std::string& path, uint64_t limit, JsonWriter& w,
                     Failure* err);

enum Verdict { kBroken, kConsistentV150, kConvertibleBeta };

// What a check found. The header's words are reported once the header could
// be read, even for a broken archive.
struct CheckResult {
  Verdict verdict = kBroken;
  bool opened = false;
  bool headerRead = false;
  uint32_t version = 0;
  uint32_t idCount = 0;
  uint32_t sampleCount = 0;
  uint32_t foleyCount = 0;
  uint64_t dangling = 0;
  uint64_t length = 0;           // the file's
  uint64_t convertedLength = 0;  // a beta archive's v150 form
  Failure problem;               // the first inconsistency, when broken
};

// Receives each warning: the offset it names and the whole sentence, which
// starts with the archive's name.
using WarningSink =
    std::function<void(uint64_t offset, const std::string& text)>;

// Checks the archive against its layout: a v150 archive in full, a v130 or
// v140 one for what the converter needs.
void checkArchiveFile(const std::string& path, const WarningSink& warn,
                      CheckResult* result);

// The one-line summary of an archive that passed, with its line end.
std::string checkOkLine(const std::string& path, const CheckResult& result);

// checkArchiveFile for one archive as the program has always printed it:
// the "OK" line to `out` and warnings to `warnings`; false with the first
// inconsistency, naming the file and its offset, in *err.
bool checkArchive(const std::string& path, FILE* out, FILE* warnings,
                  std::string* err);

#endif  // ZKRUPDATE_INFO_ARCHIVE_INFO_H_
