// The state of one conversion run, shared by the passes.
#ifndef ZKRUPDATE_MIGRATION_CONVERSION_JOB_H_
#define ZKRUPDATE_MIGRATION_CONVERSION_JOB_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zkr_records.h"
#include "migration/copy_bytes.h"
#include "migration/run_file.h"
#include "migration/run_observer.h"

// Where sample record i was in the source and where its converted form lies
// in the body file. The entry after the last record holds only newOffset:
// the length of the converted sample area.
struct SampleRelocation {
  uint32_t oldOffset;
  uint32_t newOffset;
  uint32_t newSize;
};

// Where things go in the v150 archive.
struct V150Layout {
  // The end of the v150 ID table, from the source's ID count.
  uint64_t sampleAreaStart = 0;
  // One entry per record the body pass converted, and one more.
  std::vector<SampleRelocation> relocations;
};

// Where the fast paths start. Only the fuzz target changes them, so that
// small inputs also take the kernel copy and both ways of reading heads.
struct FastPaths {
  ByteMover mover;
  // Heads are read from a mapping of the body file when its records average
  // less than this; see assemble_archive.cpp.
  uint64_t mapHeadsBelowRecordBytes = 4096;
};

struct ConversionJob {
  // Fills the paths: the stem is the source path without its last four
  // characters. The caller has checked that the path ends in ".zkr".
  ConversionJob(const std::string& sourcePath, RunObserver& observer);

  std::string sourcePath;
  std::string outputPath;  // stem + ".new"
  std::string bodyPath;    // stem + ".tmp"
  std::string backupPath;  // source path + ".bak"

  RunObserver& observer;

  RunFile source;
  uint64_t sourceLength = 0;  // bounds every read of the source
  ZKRheader sourceHeader = {};  // as read
  // The table for sourceHeader.version; null for a version before v130.
  const ArchiveLayout* sourceLayout = nullptr;
  // Where the source's first sound-ID entry says its sample area starts;
  // found by the body pass.
  uint64_t sourceSampleAreaStart = 0;

  // The converted archive's header, filled in by the body pass.
  ZKRheader v150Header = {};
  V150Layout v150;

  RunFile body;
  RunFile output;

  FastPaths fastPaths;
};

// The size of a work file's stream buffer while it is written: none, since
// the passes write through their own WriteBuffer, and a buffered stream
// that is also read refills its buffer from the file at every seek.
const size_t kWorkFileBufferSize = 0;

// Fails unless `count` bytes from `position` lie inside the source.
// `what` names the piece, as in "sample record 12's data". The reason reads
// "ends inside ...", for the caller to put after the file's name.
bool needSourceBytes(const ConversionJob& job, uint64_t position,
                     uint64_t count, const std::string& what,
                     std::string* err);

// Fails unless `count` items of `itemSize` bytes could fit between
// `position` and the end of the source: checked before anything is sized by
// a count the file claims. The reason reads "claims ...", for the caller to
// put after the file's name.
bool checkSourceCount(const ConversionJob& job, uint64_t count,
                      uint32_t itemSize, uint64_t position, const char* items,
                      std::string* err);

// Fails when the name of a work file is taken: checked before the work, so
// that a run does not fail at its end for what it could have seen at once.
// A file that another live run is writing is told apart from leftovers.
bool workFileNamesFree(const ConversionJob& job, std::string* err);

// Everything else the run can know before the work: the backup's name is
// free, no name of the run is longer than the filesystem allows, and the
// filesystem has room for the `bytesToWrite` that the run will write.
bool readyForTheWork(const ConversionJob& job, uint64_t bytesToWrite,
                     std::string* err);

// Creates one of the run's work files, with the source's access rights and,
// where the process may set them, its owner. A file already there is left
// alone and fails the run: it could be someone's, or left by a run that was
// killed.
bool createWorkFile(const ConversionJob& job, RunFile& file,
                    std::string* err);

// Removes the work files the run created and has not handed over, so that
// a failed run leaves the directory as it found it. Returns what could not
// be removed, as "; music.tmp could not be removed: REASON; delete it before
// the next run", to follow the message that ends the run.
std::string removeWorkFiles(ConversionJob& job);

// Fails once the user or the system has asked the run to stop. Looked at
// between records and between chunks of long copies, never during the swap.
bool keepGoing(std::string* err);

#endif  // ZKRUPDATE_MIGRATION_CONVERSION_JOB_H_
