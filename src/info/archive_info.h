// zkrinfo's two jobs on one archive: a listing for people, and a check of
// the archive against its layout. Both only read the file.
#ifndef ZKRUPDATE_INFO_ARCHIVE_INFO_H_
#define ZKRUPDATE_INFO_ARCHIVE_INFO_H_

#include <cstdint>
#include <functional>
#include <string>

#include "archive/sample_area.h"
#include "archive/zkr_records.h"
#include "base/status.h"

const uint64_t kDefaultListingLimit = 50;

// Where a listing goes as it is read, in this order: the archive opened,
// with its header where that could be read (`layout` null for a version
// zkrinfo cannot read); then, once the file is found to hold everything the
// listing describes, the ID table, its rows and the summaries; then the
// end, with the problem that stopped the listing, if one did.
class ListingSink {
 public:
  virtual ~ListingSink() = default;
  virtual void opened(const std::string& path, uint64_t length,
                      const ZKRheader* header, const ArchiveLayout* layout) = 0;
  virtual void idTable(const ZKRheader& header, const ArchiveLayout& layout,
                       uint64_t length, uint64_t shown) = 0;
  // One sound-ID entry's head and the record at its sampleOffset, if one
  // starts there.
  virtual void row(uint64_t index, const ZKRidHeader& id,
                   const RecordShape* record) = 0;
  virtual void rowsEnd(bool complete) = 0;
  struct Summary {
    bool located;  // whether the archive places a sample area
    uint64_t sampleAreaStart;
    uint64_t sampleAreaBytes;
    uint64_t format100Records;
    uint64_t foleyTableStart;
  };
  virtual void summaries(const ZKRheader& header, const ArchiveLayout& layout,
                         const Summary& summary) = 0;
  virtual void finished(const Status& status) = 0;
  // False once a write has failed (a reader that went away, a full disk):
  // the rows stop there, since none of the rest can reach anyone.
  virtual bool writable() const = 0;
};

// Lists the version, the header words, one row per sound-ID entry (at most
// `limit` of them; 0 for all) and summaries of the sample area and the
// Foley table into `sink`; the status says why it stopped short.
Status listArchive(const std::string& path, uint64_t limit, ListingSink& sink);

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
  Status problem;                // the first inconsistency, when broken
  // A convertible beta archive: what keeps zkrupdate from converting it
  // where it lies, as it would say before the work.
  Status notHere;
};

// Receives each warning, at the offset it names.
using WarningSink = std::function<void(const Status& warning)>;

// Checks the archive against its layout: a v150 archive in full, a v130 or
// v140 one for what the converter needs.
void checkArchiveFile(const std::string& path, const WarningSink& warn,
                      CheckResult* result);

// Whether the check found the archive convertible, yet zkrupdate would
// refuse it where it lies.
inline bool blockedHere(const CheckResult& result) {
  return result.verdict == kConvertibleBeta && !result.notHere.ok();
}

// Why, in a sentence about the archive at `path`.
std::string notHereText(const std::string& path, const CheckResult& result);

// The one-line summary of an archive that passed, with its line end.
std::string checkOkLine(const std::string& path, const CheckResult& result);

#endif  // ZKRUPDATE_INFO_ARCHIVE_INFO_H_
