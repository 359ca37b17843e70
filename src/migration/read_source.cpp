#include "migration/read_source.h"

#include "platform/legacy_streams.h"

namespace {

// None: the passes read the source through their own ReadWindow, in
// blocks, and a stream's buffer would only be filled again, to be thrown
// away, at each of their seeks.
const size_t kSourceBufferSize = 0;

}  // namespace

bool hasArchiveExtension(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".zkr") == 0;
}

bool openSource(ConversionJob& job, std::string* err) {
  FileStatus status = job.source.openForReading(kSourceBufferSize, true);
  if (status.inUse()) {
    *err = job.sourcePath +
           " is in use by another program; close it and drop the file again";
    return false;
  }
  return succeeded(status, err) &&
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
  if (!readZKRheader(job.sourceHeader, job.source.stream()))
    return streamFailed(job.source, false, err);
  job.sourceLayout = layoutForVersion(job.sourceHeader.version);
  job.v150.sampleAreaStart = v150SampleAreaStart(job.sourceHeader.idCount);
  return true;
}

const char* versionRefusal(uint32_t version) {
  if (version == kVersion150)
    return "File is already v150! No need to update it!";
  if (version < kVersion130)
    return "File version is earlier than v130! Can't be processed!";
  return nullptr;
}
