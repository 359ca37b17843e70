#include "migration/copy_bytes.h"

#include <algorithm>

#include "migration/conversion_job.h"
#include "migration/run_observer.h"
#include "platform/legacy_streams.h"

namespace {

// Long runs go in chunks of this size, each followed by a look at whether
// the run should stop, so that a stop is quick even on slow media.
const uint64_t kChunk = uint64_t{8} << 20;

// Blames whichever side of a short copy failed.
bool copyFailed(const RunFile& from, const RunFile& to, std::string* err) {
  if (ferror(to.stream())) return streamFailed(to, true, err);
  return streamFailed(from, false, err);
}

bool copyThroughStreams(const ByteMover& mover, RunFile& from, RunFile& to,
                        uint64_t count, std::string* err) {
  while (count > 0) {
    uint32_t part = static_cast<uint32_t>(std::min(count, kChunk));
    if (!copyBytes(from.stream(), to.stream(), part))
      return copyFailed(from, to, err);
    countMoved(mover, part);
    count -= part;
    if (count > 0 && !keepGoing(err)) return false;
  }
  return true;
}

// Copies in chunks through the system, from `fromPosition` and `toPosition`,
// until done, refused or stopped; *copied says how far it got. A refusal,
// or "nothing copied" (which some filesystems answer rather than refuse),
// makes the streams take over for good: they do the same reads and writes
// one side at a time, so a real failure names the file at fault, and they
// tell a true end of the source apart.
bool copyThroughSystem(ByteMover& mover, RunFile& from, uint64_t fromPosition,
                       RunFile& to, uint64_t toPosition, uint64_t count,
                       uint64_t* copied, std::string* err) {
  *copied = 0;
  while (*copied < count) {
    if (!keepGoing(err)) return false;
    uint64_t part = std::min(count - *copied, kChunk);
    uint64_t n = 0;
    FileStatus status = copyFileRange(
        CopyEnd{from.stream(), from.path(), fromPosition + *copied},
        CopyEnd{to.stream(), to.path(), toPosition + *copied}, part, &n);
    *copied += n;
    countMoved(mover, n);
    if (status.targetFull()) return succeeded(status, err);
    if (!status.ok() || n < part) {
      if (!status.ok() || *copied == 0) mover.kernelCopyRefused = true;
      break;
    }
  }
  return true;
}

}  // namespace

void countMoved(const ByteMover& mover, uint64_t count) {
  if (mover.observer) mover.observer->bytesMoved(count);
}

bool copyBytes(FILE* from, FILE* to, uint32_t count) {
  // One shared chunk: the program is single-threaded, and a fresh buffer per
  // call would cost more than the copy for the many small sample records.
  static char chunk[1 << 20];
  while (count > 0) {
    size_t want = std::min<size_t>(count, sizeof chunk);
    if (fread(chunk, 1, want, from) != want) return false;
    if (fwrite(chunk, 1, want, to) != want) return false;
    count -= static_cast<uint32_t>(want);
  }
  return true;
}

bool moveBytes(ByteMover& mover, RunFile& from, RunFile& to, uint64_t count,
               std::string* err) {
  if (count < mover.kernelCopyMinimum || mover.kernelCopyRefused)
    return copyThroughStreams(mover, from, to, count, err);

  uint64_t toPosition = 0;
  if (!succeeded(tellPosition(to.stream(), to.path(), &toPosition), err))
    return false;
  const uint64_t align = mover.copyAlignment;
  uint64_t lead = std::min(count, (align - toPosition % align) % align);
  if (!copyThroughStreams(mover, from, to, lead, err)) return false;
  toPosition += lead;
  count -= lead;
  if (count == 0) return true;

  uint64_t fromPosition = 0;
  if (!succeeded(tellPosition(from.stream(), from.path(), &fromPosition), err))
    return false;
  // The copy writes behind the stream's back: what it holds goes first.
  if (fflush(to.stream()) != 0) return streamFailed(to, true, err);
  uint64_t copied = 0;
  if (!copyThroughSystem(mover, from, fromPosition, to, toPosition, count,
                         &copied, err))
    return false;
  if (copied > 0 &&
      (!succeeded(seekTo(from.stream(), from.path(), fromPosition + copied),
                  err) ||
       !succeeded(seekTo(to.stream(), to.path(), toPosition + copied), err)))
    return false;
  return copyThroughStreams(mover, from, to, count - copied, err);
}
