#include "migration/conversion_job.h"

#include "platform/file_ops.h"
#include "platform/interrupt.h"

ConversionJob::ConversionJob(const std::string& path)
    : sourcePath(path),
      outputPath(path.substr(0, path.size() - 4) + ".new"),
      bodyPath(path.substr(0, path.size() - 4) + ".tmp"),
      backupPath(path + ".bak"),
      source(sourcePath),
      body(bodyPath),
      output(outputPath) {}

bool needSourceBytes(const ConversionJob& job, uint64_t position,
                     uint64_t count, const std::string& what,
                     std::string* err) {
  if (position <= job.sourceLength && count <= job.sourceLength - position)
    return true;
  uint64_t remaining =
      position < job.sourceLength ? job.sourceLength - position : 0;
  *err = "ends inside " + what + ": it needs " +
         std::to_string(count) + " bytes at offset " +
         std::to_string(position) + ", only " + std::to_string(remaining) +
         " remain";
  return false;
}

bool checkSourceCount(const ConversionJob& job, uint64_t count,
                      uint32_t itemSize, uint64_t position, const char* items,
                      std::string* err) {
  uint64_t room =
      position < job.sourceLength ? job.sourceLength - position : 0;
  if (count <= room / itemSize) return true;
  *err = "claims " + std::to_string(count) + " " + items + ", but the " +
         std::to_string(room) + " bytes from offset " +
         std::to_string(position) + " to its end hold at most " +
         std::to_string(room / itemSize);
  return false;
}

namespace {

bool inTheWay(const std::string& path, std::string* err) {
  *err = path +
         " is in the way: it already exists, and this run does not "
         "overwrite it; it may be left over from a run that was stopped: "
         "move or delete it, then drop the archive again";
  return false;
}

}  // namespace

bool workFileNamesFree(const ConversionJob& job, std::string* err) {
  for (const std::string* path : {&job.bodyPath, &job.outputPath}) {
    FileStatus status = checkNameFree(*path);
    if (status.alreadyExists()) return inTheWay(*path, err);
    if (!succeeded(status, err)) return false;
  }
  return true;
}

bool createWorkFile(const ConversionJob& job, RunFile& file,
                    std::string* err) {
  FileStatus status = file.create(kWorkFileBufferSize, job.source);
  if (status.alreadyExists()) return inTheWay(file.path(), err);
  return succeeded(status, err);
}

bool keepGoing(std::string* err) {
  if (!interruptRequested()) return true;
  *err = "the run was stopped";
  return false;
}
