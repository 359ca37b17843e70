// The body pass: the source's sample records and Foley table, converted to
// v150 and written to the body file, with what the ID pass needs to point
// the sound IDs at them.
#ifndef ZKRUPDATE_MIGRATION_CONVERT_BODY_H_
#define ZKRUPDATE_MIGRATION_CONVERT_BODY_H_

#include <cstdint>
#include <vector>

#include "archive/zkr_records.h"
#include "base/status.h"
#include "migration/bulk_io.h"
#include "migration/run_observer.h"
#include "migration/source.h"
#include "platform/file.h"

// What the source's header and length say before a record is read.
struct BodyPlan {
  // Where the source's first sound-ID entry says its sample area starts.
  uint64_t sourceSampleAreaStart = 0;
  // The end of the v150 ID table, from the source's ID count.
  uint64_t v150SampleAreaStart = 0;
  // What the body pass will write, at most: planBody counts a flag word for
  // every record and every byte to the file's end; measureBody what the
  // pass really writes.
  uint64_t bodyBytes = 0;
  // What the run will write: the v150 archive, whose body the body pass
  // writes in place.
  uint64_t bytesToWrite = 0;
};

// Holds everything the source header claims against the file's length and
// the format's limit before anything is created or allocated, so that a
// lying count fails at once.
Status planBody(const Source& source, BodyPlan* plan);

// Walks the record heads for what the run will really write: no byte after
// the Foley table, and a flag word only for the records that lack one. A
// pass over every record, worth it only where the bound does not fit on the
// disk. Keeps the bound where the walk meets a fault, which the body pass
// then reports.
void measureBody(const Source& source, BodyPlan* plan);

// Where sample record i was in the source, where its converted form lies
// in the body file, and its converted head, which the v150 ID entries that
// point at it copy.
struct SampleRelocation {
  uint32_t oldOffset;
  uint32_t newOffset;
  uint32_t newSize;
  RecordHead head;
};

struct ConvertedBody {
  // The source's header but for its version and the Foley table's offset.
  ZKRheader v150Header = {};
  // One entry per record converted, and one more that holds only
  // newOffset: the length of the converted sample area.
  std::vector<SampleRelocation> relocations;
};

// Writes the converted sample area and Foley table to `body` where the v150
// archive holds them, from plan.v150SampleAreaStart on: the header and the
// ID table go in front of them later, and the body is never copied.
Status convertBody(const Source& source, const BodyPlan& plan, File& body,
                   const FastPaths& paths, RunObserver& observer,
                   ConvertedBody* converted);

#endif  // ZKRUPDATE_MIGRATION_CONVERT_BODY_H_
