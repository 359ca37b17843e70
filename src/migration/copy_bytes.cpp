#include <algorithm>

#include "migration/conversion_job.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {

bool copyThroughStreams(ConversionJob& job, FILE* from,
                        const std::string& fromPath, FILE* to,
                        const std::string& toPath, uint64_t count) {
  while (count > 0) {
    uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
    if (!copyBytes(from, to, part)) {
      failCopy(job, from, fromPath, to, toPath);
      return false;
    }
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

bool moveBytes(ConversionJob& job, FILE* from, const std::string& fromPath,
               uint64_t fromPosition, FILE* to, const std::string& toPath,
               uint64_t toPosition, uint64_t count) {
  const uint64_t align = job.fastPaths.copyAlignment;
  if (count < job.fastPaths.kernelCopyMinimum || job.kernelCopyUnsupported)
    return copyThroughStreams(job, from, fromPath, to, toPath, count);

  uint64_t lead = std::min(count, (align - toPosition % align) % align);
  if (!copyThroughStreams(job, from, fromPath, to, toPath, lead)) return false;
  fromPosition += lead;
  toPosition += lead;
  count -= lead;

  // The copy writes behind the stream's back: what it holds goes first.
  if (fflush(to) != 0) {
    failStream(job, to, toPath, true);
    return false;
  }
  uint64_t copied = 0;
  int error = 0;
  switch (copyFileRange(from, fromPosition, to, toPosition, count, &copied,
                        &error)) {
    case kRangeCopied:
      break;
    case kRangeTargetFull:
      failJob(job, "cannot write to " + toPath + ": " + systemErrorText(error));
      return false;
    case kRangeUnsupported:
    case kRangeFailed:
      // The streams take over for good: they do the same reads and writes
      // one side at a time, so a real failure names the file at fault.
      job.kernelCopyUnsupported = true;
      break;
    case kRangeSourceEnded:
      // Some filesystems answer "nothing copied" rather than refuse; the
      // streams go on from here and tell a true end of the source apart.
      if (copied == 0) job.kernelCopyUnsupported = true;
      break;
  }
  if (copied > 0) {
    if (!seekTo(from, fromPosition + copied)) {
      failStream(job, from, fromPath, false);
      return false;
    }
    if (!seekTo(to, toPosition + copied)) {
      failStream(job, to, toPath, true);
      return false;
    }
  }
  return copyThroughStreams(job, from, fromPath, to, toPath, count - copied);
}
