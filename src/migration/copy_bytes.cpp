#include "migration/copy_bytes.h"

#include <algorithm>

#include "migration/run_file.h"
#include "platform/file_ops.h"
#include "platform/kernel_copy.h"

namespace {

// Blames whichever side of a short copy failed.
bool copyFailed(const RunFile& from, const RunFile& to, std::string* err) {
  if (ferror(to.stream())) return streamFailed(to, true, err);
  return streamFailed(from, false, err);
}

bool copyThroughStreams(RunFile& from, RunFile& to, uint64_t count,
                        std::string* err) {
  while (count > 0) {
    uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
    if (!copyBytes(from.stream(), to.stream(), part))
      return copyFailed(from, to, err);
    count -= part;
  }
  return true;
}

}  // namespace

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
    return copyThroughStreams(from, to, count, err);

  uint64_t toPosition = 0;
  if (!succeeded(tellPosition(to.stream(), to.path(), &toPosition), err))
    return false;
  const uint64_t align = mover.copyAlignment;
  uint64_t lead = std::min(count, (align - toPosition % align) % align);
  if (!copyThroughStreams(from, to, lead, err)) return false;
  toPosition += lead;
  count -= lead;
  if (count == 0) return true;

  uint64_t fromPosition = 0;
  if (!succeeded(tellPosition(from.stream(), from.path(), &fromPosition), err))
    return false;
  // The copy writes behind the stream's back: what it holds goes first.
  if (fflush(to.stream()) != 0) return streamFailed(to, true, err);
  uint64_t copied = 0;
  FileStatus status =
      copyFileRange(CopyEnd{from.stream(), from.path(), fromPosition},
                    CopyEnd{to.stream(), to.path(), toPosition}, count, &copied);
  if (status.targetFull()) return succeeded(status, err);
  // Refused, failed, or "nothing copied", which some filesystems answer
  // rather than refuse: the streams take over for good. They do the same
  // reads and writes one side at a time, so a real failure names the file at
  // fault, and they tell a true end of the source apart.
  if (!status.ok() || copied == 0) mover.kernelCopyRefused = true;
  if (copied > 0 &&
      (!succeeded(seekTo(from.stream(), from.path(), fromPosition + copied),
                  err) ||
       !succeeded(seekTo(to.stream(), to.path(), toPosition + copied), err)))
    return false;
  return copyThroughStreams(from, to, count - copied, err);
}
