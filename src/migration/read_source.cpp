#include "migration/read_source.h"

#include "platform/file_ops.h"

bool hasArchiveExtension(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".zkr") == 0;
}

bool openSource(ConversionJob& job) {
  std::string err;
  job.source = openForReading(job.sourcePath, &err);
  if (!job.source) {
    failJob(job, err);
    return false;
  }
  if (!fileLength(job.source, &job.sourceLength)) {
    failStream(job, job.source, job.sourcePath, false);
    return false;
  }
  useSourceBuffer(job.source, job.sourceBuffer);
  return true;
}

bool readSourceHeader(ConversionJob& job) {
  if (!needSourceBytes(job, 0, kHeaderSize, "its 24-byte main header"))
    return false;
  if (!readZKRheader(job.header, job.source)) {
    failStream(job, job.source, job.sourcePath, false);
    return false;
  }
  job.sourceVersion = job.header.version;
  return true;
}

const char* versionRefusal(uint32_t version) {
  if (version == kVersion150)
    return "File is already v150! No need to update it!";
  if (version < kVersion130)
    return "File version is earlier than v130! Can't be processed!";
  return nullptr;
}
