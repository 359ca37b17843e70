// The state of one conversion run, shared by the front end and the passes.
#ifndef ZKRUPDATE_MIGRATION_CONVERSION_JOB_H_
#define ZKRUPDATE_MIGRATION_CONVERSION_JOB_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/zkr_records.h"

// Where sample record i was in the source and where its converted form lies
// in the body file. The entry after the last record holds only newOffset:
// the length of the converted sample area.
struct SampleRelocation {
  uint32_t oldOffset;
  uint32_t newOffset;
  uint32_t newSize;
};

// v150 offsets are 32-bit words read back through a signed 32-bit file
// position, so no converted archive may be longer than this.
const uint64_t kMaxArchiveLength = 2147483647;

struct ConversionJob {
  std::string sourcePath;
  std::string outputPath;  // stem + ".new"
  std::string bodyPath;    // stem + ".tmp"
  std::string backupPath;  // source path + ".bak"

  FILE* source = nullptr;
  uint64_t sourceLength = 0;  // bounds every read of the source
  std::vector<char> sourceBuffer;

  ZKRheader header = {};
  uint32_t sourceVersion = 0;

  std::vector<SampleRelocation> relocations;

  // The first failure; once set, every later pass does nothing.
  std::string error;

  // Set once the system has refused an in-kernel copy between the work
  // files, so that later runs of bytes go through the streams at once.
  bool kernelCopyUnsupported = false;

  // Where the fast paths start. Only the fuzz target changes them, so that
  // small inputs also take the kernel copy and both ways of reading heads.
  struct FastPaths {
    // Shorter runs of bytes go through the streams: the in-kernel copy
    // needs a flush and two seeks, and the seek throws away the source's
    // buffer, which then refills.
    uint64_t kernelCopyMinimum = 1 << 16;
    // The system's copy fills whole pages of the target much faster than
    // parts of two pages each, so the bytes up to a boundary of this size
    // go through the streams first.
    uint64_t copyAlignment = 4096;
    // Heads are read from a mapping of the body file when its records
    // average less than this; see assemble_archive.cpp.
    uint64_t mapHeadsBelowRecordBytes = 4096;
  } fastPaths;

  // Work files this run created and has not yet handed over; the cleanup
  // after a failure removes exactly these.
  bool bodyToRemove = false;
  bool outputToRemove = false;
};

// Fills the paths: the stem is the source path without its last four
// characters. The caller has checked that the path ends in ".zkr".
ConversionJob makeConversionJob(const std::string& sourcePath);

// Records a failure; the first one is the one reported.
void failJob(ConversionJob& job, const std::string& message);
inline bool jobFailed(const ConversionJob& job) { return !job.error.empty(); }

// Closes what is still open and removes the work files this run created, so
// that a failed run leaves the directory as it found it.
void cleanUpAfterFailure(ConversionJob& job);

// Fails the job unless `count` bytes from `position` lie inside the source.
// `what` names the piece, as in "sample record 12's data".
bool needSourceBytes(ConversionJob& job, uint64_t position, uint64_t count,
                     const std::string& what);

// Fails the job unless `count` items of `itemSize` bytes could fit between
// `position` and the end of the source: checked before anything is sized by
// a count the file claims.
bool checkSourceCount(ConversionJob& job, uint64_t count, uint32_t itemSize,
                      uint64_t position, const char* items);

// Fails the job with what went wrong on a stream, read from its error flags.
void failStream(ConversionJob& job, FILE* stream, const std::string& path,
                bool writing);

// Fails the job after copyBytes fell short, blaming whichever side failed.
void failCopy(ConversionJob& job, FILE* from, const std::string& fromPath,
              FILE* to, const std::string& toPath);

// The size of a work file's stream buffer. Each pass keeps its buffer in
// static storage: a run converts one archive, and a fresh megabyte for every
// stream would cost more than converting a small archive.
const size_t kWorkFileBufferSize = 1 << 20;

// Creates a work file writing through `buffer`, of kWorkFileBufferSize
// bytes. Never empties an existing file: a file in the way fails the job.
FILE* createWorkFile(ConversionJob& job, const std::string& path,
                     char* buffer);

// Closes a written file, failing the job if the last write-back fails.
void closeWrittenFile(ConversionJob& job, FILE*& stream,
                      const std::string& path);
void closeReadFile(FILE*& stream);

// The source's buffer: large enough to read records in few calls, small
// enough that the refill after each seek past a long copy costs little.
void useSourceBuffer(FILE* stream, std::vector<char>& storage);

// Copies `count` bytes between the current positions of two binary streams,
// leaving both just past them. False when a read or write fell short.
bool copyBytes(FILE* from, FILE* to, uint32_t count);

// Moves `count` bytes from `fromPosition`, where `from` stands, to
// `toPosition`, where `to` stands, and leaves both streams just past them;
// fails the job, naming the file at fault, when that goes wrong. Long runs
// are copied by the system where it can, without passing through the
// program.
bool moveBytes(ConversionJob& job, FILE* from, const std::string& fromPath,
               uint64_t fromPosition, FILE* to, const std::string& toPath,
               uint64_t toPosition, uint64_t count);

#endif  // ZKRUPDATE_MIGRATION_CONVERSION_JOB_H_
