/*
 * Sets up the paths and files of one conversion run and supplies the checks, file creation and
 * clean-up that its passes share. The checks answer true to go on, or false with the reason in
 * *err, so a caller can pass the failure straight up. The two source checks compare against
 * sourceLength, which has to be set first, as it starts at zero. Names and free space are looked
 * at before the work, and creating a file tests its name once more. After a failure,
 * removeWorkFiles discards the output and the body and returns text to append to the message.
 */
#include "migration/conversion_job.h"

#include "platform/file_system.h"
#include "platform/legacy_streams.h"
#include "platform/process.h"

// For "music.zkr" the names are music.new, music.tmp and music.zkr.bak. The three files are built
// from these strings, so the path members have to stay declared before them: members are
// initialized in declaration order.
ConversionJob::ConversionJob(const std::string& path, RunObserver& watcher)
    : sourcePath(path),
      outputPath(path.substr(0, path.size() - 4) + ".new"),
      bodyPath(path.substr(0, path.size() - 4) + ".tmp"),
      backupPath(path + ".bak"),
      observer(watcher),
      source(sourcePath),
      body(bodyPath),
      output(outputPath) {}

bool needSourceBytes(const ConversionJob& job, uint64_t position,
                     uint64_t count, const std::string& what,
                     std::string* err) {
  // Written without position + count, which could wrap for values taken from a damaged file; the
  // first test keeps the subtraction from wrapping. With a length of 100, 20 bytes at 90 fail
  // because only 10 remain, while 0 bytes at 100 pass.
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
  // Dividing avoids the overflow that count * itemSize could have; itemSize must not be zero. With
  // 100 bytes of room and 12-byte items, 8 pass and 9 fail. From a position past the end only a
  // count of zero passes.
  if (count <= room / itemSize) return true;
  *err = "claims " + std::to_string(count) + " " + items + ", but the " +
         std::to_string(room) + " bytes from offset " +
         std::to_string(position) + " to its end hold at most " +
         std::to_string(room / itemSize);
  return false;
}

namespace {

// One message for every leftover, so that the user clears them in one go.
bool inTheWay(const std::vector<std::string>& paths, std::string* err) {
  bool one = paths.size() == 1;
  // Needs at least one path.
  std::string names = paths[0];
  for (size_t i = 1; i < paths.size(); ++i)
    names += (i + 1 == paths.size() ? " and " : ", ") + paths[i];
  *err = names +
         (one ? " is in the way: it already exists, and this run does not "
                "overwrite it; it may be left over from a run that was "
                "stopped: move or delete it, then drop the archive again"
              : " are in the way: they already exist, and this run does not "
                "overwrite them; they may be left over from a run that was "
                "stopped: move or delete them, then drop the archive again");
  return false;
}

bool beingWritten(const std::string& path, std::string* err) {
  *err = path +
         " is being written by another run of zkrupdate; wait for it to end";
  return false;
}

// Sizes for people: MB from 10 MB on, else KB; both figures in one unit,
// what is needed rounded up and what is free rounded down.
std::string roomText(uint64_t needed, uint64_t free, std::string* freeText) {
  // The needed size picks the unit for both. Needing 12,000,001 bytes with 12,000,000 free reads
  // "13 MB" and "12 MB": the opposite roundings keep a shortage of one byte from showing as two
  // equal figures.
  const bool mb = needed >= 10000000;
  const uint64_t unit = mb ? 1000000 : 1000;
  const char* name = mb ? " MB" : " KB";
  *freeText = std::to_string(free / unit) + name;
  return std::to_string((needed + unit - 1) / unit) + name;
}

}  // namespace

bool workFileNamesFree(const ConversionJob& job, std::string* err) {
  std::vector<std::string> leftovers;
  for (const std::string* path : {&job.bodyPath, &job.outputPath}) {
    FileStatus status = checkNameFree(*path);
    if (status.alreadyExists()) {
      // A live run ends the check at once, since its files must not be listed among those to
      // delete.
      if (heldByLiveRun(*path)) return beingWritten(*path, err);
      leftovers.push_back(*path);
    } else if (!succeeded(status, err)) {
      return false;
    }
  }
  // The empty case is settled first, so inTheWay gets at least one name.
  return leftovers.empty() || inTheWay(leftovers, err);
}

bool readyForTheWork(const ConversionJob& job, uint64_t bytesToWrite,
                     std::string* err) {
  for (const std::string* path :
       {&job.backupPath, &job.bodyPath, &job.outputPath}) {
    uint64_t length = 0, limit = 0;
    // A limit that cannot be found out does not stop the run.
    if (nameLengthLimit(*path, &length, &limit) && length > limit) {
      *err = "the name of " + *path + " would be longer than the file "
             "system allows (" + std::to_string(length) + ", at most " +
             std::to_string(limit) + "): give " + job.sourcePath +
             " a shorter name, then drop it again";
      return false;
    }
  }
  FileStatus status = checkNameFree(job.backupPath);
  if (status.alreadyExists()) {
    *err = job.backupPath + " already exists: move it away or delete it, "
                            "then drop the archive again";
    return false;
  }
  if (!succeeded(status, err)) return false;
  // Where the filesystem cannot say, the writes themselves will tell.
  uint64_t free = 0;
  if (freeSpaceFor(job.bodyPath, &free) && free < bytesToWrite) {
    std::string freeText;
    std::string neededText = roomText(bytesToWrite, free, &freeText);
    *err = "not enough free space for " + job.sourcePath + ": the run needs " +
           neededText + " and " + freeText + " are free";
    return false;
  }
  return true;
}

bool createWorkFile(const ConversionJob& job, RunFile& file,
                    std::string* err) {
  FileStatus status = file.create(kWorkFileBufferSize, job.source);
  // The name may have been taken since workFileNamesFree looked, so both cases are told apart
  // again here.
  if (status.alreadyExists()) {
    if (heldByLiveRun(file.path())) return beingWritten(file.path(), err);
    return inTheWay({file.path()}, err);
  }
  if (!succeeded(status, err)) return false;
  // Only the output stays: a body file that keeps root's name goes anyway.
  FileStatus owner = matchOwner(job.source.stream(), file.stream(),
                                file.path());
  // A failed owner change only warns. The test compares addresses, so the caller has to pass the
  // job's own output member, not another object for the same path.
  if (!owner.ok() && &file == &job.output) job.observer.warning(owner.message);
  return true;
}

bool keepGoing(std::string* err) {
  if (!interruptRequested()) return true;
  *err = "the run was stopped";
  return false;
}

std::string removeWorkFiles(ConversionJob& job) {
  std::string leftovers;
  for (RunFile* file : {&job.output, &job.body}) {
    // A failure is noted and the loop goes on, so one stubborn file does not keep the other from
    // being removed.
    FileStatus status = file->discard();
    if (!status.ok())
      leftovers += "; " + file->path() + " could not be removed: " +
                   clause(status.reason) + "; delete it before the next run";
  }
  return leftovers;
}
