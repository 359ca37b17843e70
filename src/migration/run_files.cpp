#include "migration/run_files.h"

#include <vector>

#include "platform/access_rights.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/run_mark.h"

namespace {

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

Status readyForTheWork(const RunPaths& paths, uint64_t bytesToWrite) {
  for (const std::string* path : {&paths.backup, &paths.body, &paths.output}) {
    NameLength name;
    if (nameLengthLimit(*path, &name) && name.length > name.limit)
      return failure(Status::kInvalid,
                     "the name of " + *path +
                         " would be longer than the "
                         "file system allows (" +
                         std::to_string(name.length) + " " + name.units +
                         ", at most " + std::to_string(name.limit) +
                         "): give " + paths.source +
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
  // Named as the converted archive: the work file's name is gone by the
  // time the user reads it.
  if (!owner.ok())
    warnings->push_back("cannot give the converted " + source.path() +
                        " the owner and group of the original: " +
                        withoutFullStop(owner.reason));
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

Status stillAtItsName(const WorkFile& file, const std::string& archive) {
  const NameHolds atName = file.atItsPath();
  if (atName == NameHolds::kThisFile) return Status();
  return failure(Status::kFailed,
                 file.path() +
                     (atName == NameHolds::kNothing
                          ? " was removed or moved by another program during "
                            "the run; "
                          : " was replaced by another program during the run "
                            "and was left alone; ") +
                     archive + " was left as it was");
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
