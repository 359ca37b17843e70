#include "migration/run_files.h"

#include <vector>

#include "platform/access_rights.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace {

Status beingWritten(const std::string& path) {
  return failure(Status::kInUse,
                 path +
                     " is being written by another run of zkrupdate; wait "
                     "for it to end");
}

// The names of a list, as a sentence says them.
std::string namesOf(const std::vector<std::string>& paths) {
  std::string names = paths[0];
  for (size_t i = 1; i < paths.size(); ++i)
    names += (i + 1 == paths.size() ? " and " : ", ") + paths[i];
  return names;
}

// One message for every name in the way, so that the user clears them in
// one go. Each is looked at once more: a run's file seen between its
// creation and its mark, or gone since (a run removes its files while it
// holds them), is a live run's, even where the name is taken again by the
// time it is looked up once more; a lock without a run's mark is another
// program's; a folder is someone's own: no run leaves one behind.
Status inTheWay(const std::vector<std::string>& paths) {
  std::vector<std::string> held, files, folders;
  for (const std::string& path : paths) {
    FileIdentity identity;
    identityOfPath(path, &identity);
    if (identity.known && identity.folder) {
      folders.push_back(path);
      continue;
    }
    Holder holder = holderOf(path);
    if (holder == Holder::kLiveRun || holder == Holder::kNoFile ||
        checkNameFree(path).ok())
      return beingWritten(path);
    (holder == Holder::kAnotherProgram ? held : files).push_back(path);
  }
  std::string message;
  if (!held.empty())
    message =
        namesOf(held) +
        (held.size() == 1
             ? " is held open and locked by another program; close that "
               "program, or delete " +
                   held[0] + " if it is left over"
             : " are held open and locked by another program; close that "
               "program, or delete them if they are left over");
  if (!held.empty() && files.empty() && folders.empty())
    return failure(Status::kInUse, message + ", then drop the archive again");
  if (!files.empty())
    message +=
        (message.empty() ? "" : "; ") + namesOf(files) +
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

// Sizes for people: MB from 10 MB on, else KB; both figures in one unit,
// what is needed rounded up and what is free rounded down.
std::string roomText(uint64_t needed, uint64_t free, std::string* freeText) {
  const bool mb = needed >= 10000000;
  const uint64_t unit = mb ? 1000000 : 1000;
  const char* name = mb ? " MB" : " KB";
  *freeText = std::to_string(free / unit) + name;
  return std::to_string((needed + unit - 1) / unit) + name;
}

// What a mark on the archive or its folder is called, and the command that
// clears it.
const char* markName(FileMark mark) {
  return mark == FileMark::kImmutable ? "immutable" : "append-only";
}

const char* markClearing(FileMark mark) {
  return mark == FileMark::kImmutable ? "chattr -i" : "chattr -a";
}

// What the folder and the archive allow the run's creates and renames,
// asked before the work so that the run does not fail at its end.
Status renamesAllowed(const RunPaths& paths) {
  const std::string& source = paths.source;
  const std::string elsewhere =
      "copy it to a folder of your own, such as Documents, and drop the copy";
  FileMark mark = renameBlockingMark(source);
  if (mark != FileMark::kNone)
    return failure(Status::kFailed,
                   source + " is marked " + markName(mark) +
                       ", so it cannot be renamed to " + paths.backup +
                       ": clear the mark (as root: " + markClearing(mark) +
                       " " + source + "), then drop it again");
  mark = folderMarkOf(source);
  if (mark != FileMark::kNone)
    return failure(Status::kFailed,
                   "the folder of " + source + " is marked " +
                       markName(mark) + ", so " + source +
                       " cannot be renamed in it: clear the mark (as root: " +
                       markClearing(mark) + " on the folder), or " +
                       elsewhere);
  if (onlyItsOwnerMayRename(source))
    return failure(Status::kFailed,
                   source +
                       " belongs to another user, and its folder lets only "
                       "a file's owner rename it, so it cannot be kept as " +
                       paths.backup + ": " + elsewhere +
                       ", or let its owner convert it");
  Status status = checkMayCreate(paths.body);
  if (!status.ok())
    return failure(Status::kFailed,
                   source +
                       " cannot be converted where it is: this account may "
                       "not create files in its folder (" +
                       withoutFullStop(status.reason) + "); " + elsewhere);
  return Status();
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
  status = renamesAllowed(paths);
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
  Status owner = matchOwner(source, file->file());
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

Status moveWorkFile(WorkFile* from, WorkFile* to) {
  Status status = from->moveTo(to);
  if (status.alreadyExists()) {
    if (heldByLiveRun(to->path())) return beingWritten(to->path());
    return inTheWay({to->path()});
  }
  return status;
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
