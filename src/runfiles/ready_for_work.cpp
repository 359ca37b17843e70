/*
 * Finds out before a conversion starts whether it could finish, and turns the first obstacle into
 * a message that tells the user what to do. convertibleWhereItLies rules out a stopped run's
 * remains, then hands over to readyForTheWork, which stops at the first check that fails: names,
 * then rights through renamesAllowed, then free space. A default Status means that nothing stands
 * in the way.
 */
#include "runfiles/ready_for_work.h"

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/file_system.h"
#include "runfiles/run_states.h"

namespace {

// Sizes for people: MB from 10 MB on, else KB; both figures in one unit,
// what is needed rounded up and what is free rounded down.
std::string roomText(uint64_t needed, uint64_t free, std::string* freeText) {
  const bool mb = needed >= 10000000;
  const uint64_t unit = mb ? 1000000 : 1000;
  const char* name = mb ? " MB" : " KB";
  *freeText = std::to_string(free / unit) + name;
  // Rounding the two apart keeps a narrow shortfall visible: 12000001 bytes needed and 12000000
  // free read as 13 MB and 12 MB.
  return std::to_string((needed + unit - 1) / unit) + name;
}

// What a mark on the archive or its folder is called, and the command that
// clears it.
const char* markName(FileMark mark) {
  // Any mark but kImmutable reads as append-only, so callers rule out kNone first.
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
  // A rename changes the folder's own entries, so a mark there blocks it even when the archive has
  // none.
  mark = folderMarkOf(source);
  if (mark != FileMark::kNone)
    return failure(Status::kFailed,
                   "the folder of " + source + " is marked " +
                       markName(mark) + ", so " + source +
                       " cannot be renamed in it: clear the mark (as root: " +
                       markClearing(mark) + " on the folder), or " +
                       elsewhere);
  // Being allowed to create files in a folder does not settle this, so the create check below
  // could pass all the same.
  if (onlyItsOwnerMayRename(source))
    return failure(Status::kFailed,
                   source +
                       " belongs to another user, and its folder lets only "
                       "a file's owner rename it, so it cannot be kept as " +
                       paths.backup + ": " + elsewhere +
                       ", or let its owner convert it");
  std::string leftOver;
  Status status = checkMayCreate(paths.body, &leftOver);
  // Looked at before the status, so that a probe file left behind is named to the user whatever
  // the status says.
  if (!leftOver.empty())
    return failure(Status::kFailed,
                   source +
                       " cannot be converted where it is: its folder lets "
                       "files be created but not removed, and the run "
                       "renames and removes its own; the file " +
                       leftOver +
                       ", made to find this out, could not be removed: "
                       "delete it, or " +
                       elsewhere);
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
  // Comes before renamesAllowed, whose create check uses the body's name.
  Status names = workFileNamesFree(paths);
  if (!names.ok()) return names;
  // The backup is the longest name: where 255 bytes are allowed, a 252-byte archive name fails
  // through its 256-byte backup, while body and output swap one four-character ending for another
  // and stay at 252.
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
  if (!freeSpaceFor(paths.body, &free)) return Status();
  // A copy the drive makes to rename the archive is made at the very end,
  // when the conversion has taken its room.
  uint64_t needed = bytesToWrite;
  FileIdentity archive;
  // The size counts only once the lookup has succeeded and filled it in; otherwise both the sum
  // and the message leave the copy out. With 30 MB to write and a copied archive of 50 MB, the run
  // needs 80 MB, and exactly 80 MB free is enough.
  const bool copied = renameCopiesFile(paths.source) &&
                      identityOfPath(paths.source, &archive).ok() &&
                      archive.known;
  if (copied) needed += archive.size;
  if (free < needed) {
    std::string freeText;
    std::string neededText = roomText(needed, free, &freeText);
    return failure(Status::kTargetFull,
                   "not enough free space for " + paths.source +
                       ": the run needs " + neededText +
                       (copied ? ", with the copy of the archive that the "
                                 "overlay file system makes to rename it,"
                               : "") +
                       " and " + freeText + " are free");
  }
  return Status();
}

// The stopped run is asked about first because workFileNamesFree would report its output as a mere
// leftover to move or delete, when it may be the finished conversion.
Status convertibleWhereItLies(const RunPaths& paths,
                              uint64_t convertedLength) {
  const StoppedRun stopped = stoppedRunAt(paths);
  if (stopped != StoppedRun::kNone)
    return failure(Status::kFailed, stoppedRunText(stopped, paths));
  return readyForTheWork(paths, convertedLength);
}

std::string withoutFullStop(const std::string& text) {
  // Takes off one full stop at most; the empty test guards back(), which is undefined on an empty
  // string.
  if (!text.empty() && text.back() == '.')
    return text.substr(0, text.size() - 1);
  return text;
}
