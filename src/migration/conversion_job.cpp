#include "migration/conversion_job.h"

#include <cerrno>

#include "platform/file_ops.h"

namespace {

const size_t kSourceBufferSize = 1 << 14;

}  // namespace

ConversionJob makeConversionJob(const std::string& sourcePath) {
  ConversionJob job;
  std::string stem = sourcePath.substr(0, sourcePath.size() - 4);
  job.sourcePath = sourcePath;
  job.outputPath = stem + ".new";
  job.bodyPath = stem + ".tmp";
  job.backupPath = sourcePath + ".bak";
  return job;
}

void failJob(ConversionJob& job, const std::string& message) {
  if (job.error.empty()) job.error = message;
}

void cleanUpAfterFailure(ConversionJob& job) {
  closeReadFile(job.source);
  std::string ignored;
  if (job.bodyToRemove && deleteFile(job.bodyPath, &ignored))
    job.bodyToRemove = false;
  if (job.outputToRemove && deleteFile(job.outputPath, &ignored))
    job.outputToRemove = false;
}

bool needSourceBytes(ConversionJob& job, uint64_t position, uint64_t count,
                     const std::string& what) {
  if (position <= job.sourceLength && count <= job.sourceLength - position)
    return true;
  uint64_t remaining =
      position < job.sourceLength ? job.sourceLength - position : 0;
  failJob(job, job.sourcePath + " ends inside " + what + ": it needs " +
                   std::to_string(count) + " bytes at offset " +
                   std::to_string(position) + ", only " +
                   std::to_string(remaining) + " remain");
  return false;
}

bool checkSourceCount(ConversionJob& job, uint64_t count, uint32_t itemSize,
                      uint64_t position, const char* items) {
  uint64_t room =
      position < job.sourceLength ? job.sourceLength - position : 0;
  if (count <= room / itemSize) return true;
  failJob(job, job.sourcePath + " claims " + std::to_string(count) + " " +
                   items + ", but the " + std::to_string(room) +
                   " bytes from offset " + std::to_string(position) +
                   " to its end hold at most " +
                   std::to_string(room / itemSize));
  return false;
}

void failStream(ConversionJob& job, FILE* stream, const std::string& path,
                bool writing) {
  int error = errno;
  if (!writing && feof(stream))
    failJob(job, path + " ended while it was being read; was it changed "
                        "during the run?");
  else
    failJob(job, std::string("cannot ") + (writing ? "write to " : "read ") +
                     path + ": " + systemErrorText(error));
}

void failCopy(ConversionJob& job, FILE* from, const std::string& fromPath,
              FILE* to, const std::string& toPath) {
  if (ferror(to))
    failStream(job, to, toPath, true);
  else
    failStream(job, from, fromPath, false);
}

FILE* createWorkFile(ConversionJob& job, const std::string& path,
                     char* buffer) {
  bool exists = false;
  std::string err;
  FILE* stream = createNewFile(path, &exists, &err);
  if (!stream) {
    failJob(job, exists ? path + " is in the way: it already exists, and "
                                 "this run does not overwrite it"
                        : err);
    return nullptr;
  }
  if (!matchAccessRights(job.source, stream, path, &err)) {
    // Created a moment ago by this run, and still empty.
    std::string ignored;
    fclose(stream);
    deleteFile(path, &ignored);
    failJob(job, err);
    return nullptr;
  }
  setvbuf(stream, buffer, _IOFBF, kWorkFileBufferSize);
  return stream;
}

void closeWrittenFile(ConversionJob& job, FILE*& stream,
                      const std::string& path) {
  if (!stream) return;
  bool flushed = fflush(stream) == 0;
  int error = errno;
  bool closed = fclose(stream) == 0;
  if (flushed) error = errno;
  stream = nullptr;
  if (!flushed || !closed)
    failJob(job, "cannot finish writing " + path + ": " +
                     systemErrorText(error));
}

void closeReadFile(FILE*& stream) {
  if (stream) fclose(stream);
  stream = nullptr;
}

void useSourceBuffer(FILE* stream, std::vector<char>& storage) {
  storage.resize(kSourceBufferSize);
  setvbuf(stream, storage.data(), _IOFBF, storage.size());
}
