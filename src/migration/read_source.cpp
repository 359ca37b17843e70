#include "migration/read_source.h"

#include "platform/file_ops.h"

namespace {

// Large enough to read records in few calls, small enough that the refill
// after each seek past a long copy costs little.
const size_t kSourceBufferSize = 1 << 14;

}  // namespace

bool hasArchiveExtension(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".zkr") == 0;
}

bool openSource(ConversionJob& job, std::string* err) {
  return succeeded(job.source.openForReading(kSourceBufferSize), err) &&
         succeeded(fileLength(job.source.stream(), job.sourcePath,
                              &job.sourceLength),
                   err);
}

bool readSourceHeader(ConversionJob& job, std::string* err) {
  std::string detail;
  if (!needSourceBytes(job, 0, kHeaderSize, "its 24-byte main header",
                       &detail)) {
    *err = job.sourcePath + " " + detail;
    return false;
  }
  if (!readZKRheader(job.header, job.source.stream()))
    return streamFailed(job.source, false, err);
  job.sourceVersion = job.header.version;
  job.layout.sampleAreaStart = v150SampleAreaStart(job.header.idCount);
  return true;
}

const char* versionRefusal(uint32_t version) {
  if (version == kVersion150)
    return "File is already v150! No need to update it!";
  if (version < kVersion130)
    return "File version is earlier than v130! Can't be processed!";
  return nullptr;
}
