/*
 * Adds the run's rules to what WorkFile does: which failures end the run, which losses are a
 * warning, and which path a message names. createWorkFile fills the file's privileges(), and
 * restorePrivileges gives them back once the data is written, so the two work on the same WorkFile
 * in that order. The archive's path is passed along for messages, because the work file's own name
 * means little to the user.
 */
#include "migration/run_files.h"

#include <vector>

#include "platform/access_rights.h"
#include "platform/file.h"
#include "platform/file_system.h"

Status createWorkFile(const File& source, WorkFile* file,
                      std::vector<std::string>* warnings) {
  std::vector<std::string> notKept;
  // Without `warnings`, the losses gathered here are dropped.
  Status status = file->create(source, warnings != nullptr, &notKept);
  if (status.alreadyExists())
    return takenDuringTheRun(file->path(), source.path());
  if (!status.ok()) return status;
  // Both kinds of work file get the owner. A failure is held back: dropped without `warnings`,
  // told last with them.
  Status owner = matchOwner(source, file->file());
  if (!warnings) return Status();
  // After the owner, whose change takes them away.
  status = matchPrivileges(source, file->file(), &file->privileges(), &notKept);
  if (!status.ok()) return status;
  // One line for all that the access rights lose, so that none is missed.
  if (!notKept.empty()) {
    std::string text = "the converted " + source.path() +
                       " does not keep the original's " + notKept[0];
    // Losses A and B read "does not keep the original's A, nor its B".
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

Status restorePrivileges(WorkFile& archive, const std::string& source,
                         std::vector<std::string>* warnings) {
  // Nothing was taken, so nothing is given back and no sync is spent.
  if (archive.privileges().modeBits == 0 && !archive.privileges().capability)
    return Status();
  std::vector<std::string> notKept;
  Status status =
      restorePrivileges(archive.file(), archive.privileges(), &notKept);
  // On the disk before the renames that follow, as the data is.
  if (status.ok()) status = archive.file().sync();
  // Past this line the disk has taken the change, so what is left can warn without failing the
  // run. `warnings` must not be null here, unlike in createWorkFile.
  if (!status.ok() || notKept.empty()) return status;
  std::string text = "the converted " + source +
                     " does not keep the original's " + notKept[0];
  for (size_t i = 1; i < notKept.size(); ++i) text += ", nor its " + notKept[i];
  warnings->push_back(text);
  return Status();
}

Status moveWorkFile(WorkFile* from, WorkFile* to, const std::string& archive) {
  // A failed move changes neither object: `from` still owns its file.
  Status status = from->moveTo(to);
  if (status.alreadyExists()) return takenDuringTheRun(to->path(), archive);
  return status;
}

Status stillAtItsName(const WorkFile& file, const std::string& archive) {
  // Looked up once, so that the verdict and its wording rest on the same answer.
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
  // A failure does not stop the loop, so both files get their try. discard() gives up ownership
  // even when it fails, so the destructors do not try again.
  for (WorkFile* file : {&output, &body}) {
    Status status = file->discard();
    if (!status.ok())
      leftovers += "; " + file->path() +
                   " could not be removed: " + withoutFullStop(status.reason) +
                   "; delete it before the next run";
  }
  return leftovers;
}
