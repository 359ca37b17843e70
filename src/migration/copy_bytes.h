// Moving runs of opaque bytes between the run's files.
#ifndef ZKRUPDATE_MIGRATION_COPY_BYTES_H_
#define ZKRUPDATE_MIGRATION_COPY_BYTES_H_

#include <cstdint>
#include <cstdio>
#include <string>

class RunFile;
class RunObserver;

// Copies `count` bytes between the current positions of two binary streams,
// leaving both just past them. False when a read or write fell short.
bool copyBytes(FILE* from, FILE* to, uint32_t count);

// How moveBytes sends a run of bytes: short runs through the streams, long
// ones through the system's copy while the system takes them.
struct ByteMover {
  // Shorter runs go through the streams: the system's copy needs a flush
  // and two seeks, and the seek throws away the source's buffer.
  uint64_t kernelCopyMinimum = 1 << 16;
  // The system's copy fills whole pages of the target much faster than
  // parts of two pages each, so the bytes up to a boundary of this size go
  // through the streams first.
  uint64_t copyAlignment = 4096;
  // Set once the system has refused to copy between the run's files; the
  // streams then take every later run at once.
  bool kernelCopyRefused = false;
  // Told of every byte moved into a work file, whichever way it went.
  RunObserver* observer = nullptr;
};

// The one place where moved bytes are counted.
void countMoved(const ByteMover& mover, uint64_t count);

// Moves `count` bytes from where `from` stands to where `to` stands and
// leaves both just past them. A failure names the file at fault.
bool moveBytes(ByteMover& mover, RunFile& from, RunFile& to, uint64_t count,
               std::string* err);

#endif  // ZKRUPDATE_MIGRATION_COPY_BYTES_H_
