#include "migration/run_files.h"

#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"

namespace {

// The names of a list, as a sentence says them.
std::string namesOf(const std::vector<std::string>& paths) {
  std::string names = paths[0];
  for (size_t i = 1; i < paths.size(); ++i)
    names += (i + 1 == paths.size() ? " and " : ", ") + paths[i];
  return names;
}

// One message for every name in the way, so that the user clears them in
// one go. A folder is someone's own: no run leaves one behind.
Status inTheWay(const std::vector<std::string>& paths) {
  std::vector<std::string> files, folders;
  for (const std::string& path : paths) {
    FileIdentity identity;
    identityOfPath(path, &identity);
    (identity.known && identity.folder ? folders : files).push_back(path);
  }
  std::string message;
  if (!files.empty())
    message =
        namesOf(files) +
        (files.size() == 1
             ? " is in the way: it already exists, and this run does not "
               "overwrite it; it may be left over from a run that was "
               "stopped: move or delete it, then drop the archive again"
             : " are in the way: they already exist, and this run does not "
               "overwrite them; they may be left over from a run that was "
               "stopped: move or delete them, then drop the archive again");
  if (!folders.empty())
    message +=
        (message.empty() ? "" : "; ") + namesOf(folders) +
        (folders.size() == 1
             ? " is in the way: it is a folder, and this run needs its name "
               "for a work file: rename or move the folder, then drop the "
               "archive again"
             : " are in the way: they are folders, and this run needs their "
               "names for its work files: rename or move the folders, then "
               "drop the archive again");
  return failure(Status::kAlreadyExists, message);
}

Status beingWritten(const std::string& path) {
  return failure(Status::kInUse,
                 path +
                     " is being written by another run of zkrupdate; wait "
                     "for it to end");
}

// Sizes for people: MB from 10 MB on, else KB; both figures in one unit,
// what is needed rounded up and what is free rounded down.
std::string roomText(uint64_t needed, uint64_t free, std::string* freeText) {
  const bool mb = needed >= 10000000;
  const uint64_t unit = mb ? 1000000 : 1000;
  const char* name = mb ? " MB" : " KB";
  *freeText = std::to_string(free / unit) + name;
  return std::to_string((needed + unit - 1) / unit) + name;
}

}  // namespace

RunPaths runPathsFor(const std::string& sourcePath) {
  const std::string stem = sourcePath.substr(0, sourcePath.size() - 4);
  return RunPaths{sourcePath, stem + ".new", stem + ".tmp",
                  sourcePath + ".bak"};
}

Status workFileNamesFree(const RunPaths& paths) {
  std::vector<std::string> leftovers;
  for (const std::string* path : {&paths.body, &paths.output}) {
    Status status = checkNameFree(*path);
    if (status.alreadyExists()) {
      if (heldByLiveRun(*path)) return beingWritten(*path);
      leftovers.push_back(*path);
    } else if (!status.ok()) {
      return status;
    }
  }
  return leftovers.empty() ? Status() : inTheWay(leftovers);
}

Status readyForTheWork(const RunPaths& paths, uint64_t bytesToWrite) {
  for (const std::string* path : {&paths.backup, &paths.body, &paths.output}) {
    uint64_t length = 0, limit = 0;
    if (nameLengthLimit(*path, &length, &limit) && length > limit)
      return failure(Status::kInvalid,
                     "the name of " + *path +
                         " would be longer than the "
                         "file system allows (" +
                         std::to_string(length) + ", at most " +
                         std::to_string(limit) + "): give " + paths.source +
                         " a shorter name, then drop it again");
  }
  Status status = checkNameFree(paths.backup);
  if (status.alreadyExists())
    return failure(Status::kAlreadyExists,
                   paths.backup +
                       " already exists: move it away or delete "
                       "it, then drop the archive again");
  if (!status.ok()) return status;
  // Where the filesystem cannot say, the writes themselves will tell.
  uint64_t free = 0;
  if (freeSpaceFor(paths.body, &free) && free < bytesToWrite) {
    std::string freeText;
    std::string neededText = roomText(bytesToWrite, free, &freeText);
    return failure(Status::kTargetFull, "not enough free space for " +
                                            paths.source + ": the run needs " +
                                            neededText + " and " + freeText +
                                            " are free");
  }
  return Status();
}

Status createWorkFile(const File& source, WorkFile* file,
                      std::vector<std::string>* warnings) {
  std::vector<std::string> notKept;
  Status status = file->create(source, warnings != nullptr, &notKept);
  if (status.alreadyExists()) {
    if (heldByLiveRun(file->path())) return beingWritten(file->path());
    return inTheWay({file->path()});
  }
  if (!status.ok()) return status;
  Status owner = file->file().matchOwner(source);
  if (!warnings) return Status();
  // One line for all that the access rights lose, so that none is missed.
  if (!notKept.empty()) {
    std::string text = "the converted " + source.path() +
                       " does not keep the original's " + notKept[0];
    for (size_t i = 1; i < notKept.size(); ++i) text += ", nor its " + notKept[i];
    warnings->push_back(text);
  }
  if (!owner.ok()) warnings->push_back(owner.message);
  return Status();
}

std::string removeWorkFiles(WorkFile& output, WorkFile& body) {
  std::string leftovers;
  for (WorkFile* file : {&output, &body}) {
    Status status = file->discard();
    if (!status.ok())
      leftovers += "; " + file->path() +
                   " could not be removed: " + withoutFullStop(status.reason) +
                   "; delete it before the next run";
  }
  return leftovers;
}

std::string withoutFullStop(const std::string& text) {
  if (!text.empty() && text.back() == '.')
    return text.substr(0, text.size() - 1);
  return text;
}
