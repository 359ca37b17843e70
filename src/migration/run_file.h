// One file of a conversion run, open through a buffered stream, and mapped
// when a pass asks, both owned by an OpenFile. It is closed when it goes
// away. A file this run created is then removed
// as well, unless the run has handed it over, so that every way out of a
// failed run leaves the directory as the run found it. A file that was
// already there is never removed.
#ifndef ZKRUPDATE_MIGRATION_RUN_FILE_H_
#define ZKRUPDATE_MIGRATION_RUN_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/legacy_streams.h"
#include "platform/open_file.h"

class RunFile {
 public:
  explicit RunFile(std::string path) : path_(std::move(path)) {}
  ~RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  const std::string& path() const { return path_; }
  FILE* stream() const { return file_.stream(); }
  // The open file itself, for a pass that maps it.
  OpenFile& file() { return file_; }
  const OpenFile& file() const { return file_; }

  // Opens the existing file for reading through a buffer of `bufferSize`
  // bytes; `toReplace` for a file that the run will rename at its end.
  FileStatus openForReading(size_t bufferSize, bool toReplace = false);

  // Creates the file for writing and reading back, with the access rights
  // of the open file `rightsFrom`, and marks it as a live run's. Fails as
  // alreadyExists() when anything has the name; from success on, the file
  // is this run's to remove.
  FileStatus create(size_t bufferSize, const RunFile& rightsFrom);

  // Ends the writing and goes on reading the same open file, from its start,
  // through a buffer of `bufferSize` bytes. The file is never opened again
  // by name: whatever took the name meanwhile is not read.
  FileStatus switchToReading(size_t bufferSize);

  // The file as it was when it was opened or created.
  const FileIdentity& identity() const { return identity_; }

  // Whether something other than this file now has its name: a file put
  // there by another program. A folder counts too, but the removal of a file
  // cannot touch one.
  bool replacedAtItsPath() const;

  // Writes what the stream and the system hold to the disk.
  FileStatus flushToDisk();

  // Closes a written file, reporting the last write-back that fails.
  FileStatus finishWriting();

  // Closes a file that was read; a read stream has nothing left to lose.
  void close();

  // Closes and deletes the file now.
  FileStatus remove();

  // Closes the file, and removes it if this run created it, has not handed
  // it over, and its name still names it; says when that removal fails.
  FileStatus discard();

  // The run has put the file where it belongs: keep it.
  void handOver() { removeWhenDone_ = false; }

 private:
  std::string path_;
  OpenFile file_;
  bool removeWhenDone_ = false;
  FileIdentity identity_;
};

// Fails with what went wrong on a run file's stream, read from its error
// flags; always returns false.
bool streamFailed(const RunFile& file, bool writing, std::string* err);

// A message or reason ready to be followed by "; ": the system's texts on
// Windows end in a full stop.
std::string clause(const std::string& text);

// Fails with `status`'s message unless it is ok().
bool succeeded(const FileStatus& status, std::string* err);

#endif  // ZKRUPDATE_MIGRATION_RUN_FILE_H_
