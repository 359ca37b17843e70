#include "migration/swap.h"

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

Status sourceGone(const RunPaths& paths, WorkFile& output) {
  output.handOver();
  return failure(Status::kFailed,
                 paths.source +
                     " was deleted or moved by another program during the "
                     "run; the converted archive is " +
                     paths.output + ": rename it to " + paths.source +
                     " to keep it");
}

// The names still name what this run read and wrote: another program may
// have changed the source, or put its own files where the work files were
// (after a leftover-file message sent the user to delete them, say). Then
// nothing is swapped, and nothing that is not this run's is touched.
Status stillTheRunsFiles(const RunPaths& paths, const Source& source,
                         WorkFile& output) {
  FileIdentity now;
  Status status = identityOfPath(paths.source, &now);
  if (!status.ok()) return status;
  if (!now.known) return sourceGone(paths, output);
  if (!unchanged(now, source.file.identity()))
    return failure(Status::kFailed, paths.source +
                                        " changed during the run; nothing was "
                                        "replaced");
  return stillAtItsName(output, paths.source);
}

// What one of the run's names holds, told by the files the run holds open.
std::string holding(const std::string& name, const Source& source,
                    const WorkFile& output) {
  if (whatIsAt(output.file(), name) == NameHolds::kThisFile)
    return name + " is the converted archive";
  if (whatIsAt(source.file, name) == NameHolds::kThisFile)
    return name + " is the original";
  FileIdentity identity;
  identityOfPath(name, &identity);
  if (identity.known) return name + " is another program's file";
  return "nothing is named " + name;
}

// Another program renamed or replaced a file between the run's look and
// its renames: the user hears what each name holds now, and nothing is
// deleted, since any of them may be the only copy of the original or of the
// conversion.
Status namesTaken(const RunPaths& paths, const Source& source,
                  WorkFile& output) {
  output.handOver();
  return failure(Status::kFailed,
                 "another program renamed or replaced files in the folder "
                 "of " +
                     paths.source +
                     " while the run renamed its own, so the conversion did "
                     "not end as it should: " +
                     holding(paths.source, source, output) + ", " +
                     holding(paths.backup, source, output) + ", and " +
                     holding(paths.output, source, output) +
                     "; nothing was deleted: check these files before you "
                     "use or delete them");
}

// The renames must reach the disk in order: the original's new name before
// the archive's name is given to the conversion, so that a power cut never
// leaves the original without a name. A folder that cannot be opened for
// that is told once, at the end.
Status syncFolder(const RunPaths& paths) {
  return syncFolderOf(paths.source);
}

}  // namespace

Status swap(const RunPaths& paths, Source& source, WorkFile& output,
            RunObserver& observer) {
  Status status = stillTheRunsFiles(paths, source, output);
  if (!status.ok()) return status;
  // The conversion's name goes to the disk before the original's changes:
  // on a drive that writes folder entries in any order (FAT, exFAT, ext2),
  // a power cut could otherwise keep the original's new name and lose the
  // conversion's, leaving a folder that tells no run what happened. A
  // failure is told by the syncs after the renames.
  syncFolder(paths);

  // The source stays open until the end: on Windows its handle keeps other
  // programs from writing to it during the run, and the checks after the
  // renames know it by what is held.
  status = renameNoReplace(paths.source, paths.backup);
  if (status.inUse())
    return failure(Status::kInUse,
                   paths.source +
                       " is in use by another program; close it "
                       "and drop the file again");
  if (status.alreadyExists()) {
    // The finished archive is worth keeping: only its last step failed.
    output.handOver();
    return failure(Status::kAlreadyExists,
                   paths.backup +
                       " already exists and was left untouched, "
                       "so " +
                       paths.source +
                       " was not replaced; the converted archive is " +
                       paths.output);
  }
  if (!status.ok() && checkNameFree(paths.source).ok())
    return sourceGone(paths, output);
  if (!status.ok())
    return failure(status.kind, withoutFullStop(status.message) + "; " +
                                    paths.source + " was left as it was");
  Status firstSync = syncFolder(paths);
  if (whatIsAt(source.file, paths.backup) != NameHolds::kThisFile) {
    // What was renamed is another program's file, put at the archive's
    // name since the look: it gets its name back.
    if (renameNoReplace(paths.backup, paths.source).ok()) syncFolder(paths);
    return namesTaken(paths, source, output);
  }

  status = renameNoReplace(paths.output, paths.source);
  if (!status.ok()) {
    // Put the source back under its own name rather than leave the user
    // without a file at the path they dropped.
    if (renameNoReplace(paths.backup, paths.source).ok()) {
      syncFolder(paths);
      if (whatIsAt(source.file, paths.source) == NameHolds::kThisFile)
        return failure(status.kind, withoutFullStop(status.message) + "; " +
                                        paths.source + " was left as it was");
      return namesTaken(paths, source, output);
    }
    output.handOver();
    if (whatIsAt(output.file(), paths.output) != NameHolds::kThisFile ||
        whatIsAt(source.file, paths.backup) != NameHolds::kThisFile)
      return namesTaken(paths, source, output);
    return failure(status.kind, withoutFullStop(status.message) +
                                    "; the original archive is now " +
                                    paths.backup + " and the converted one " +
                                    paths.output);
  }
  // "Done!" promises the new names survive a power cut too.
  status = syncFolder(paths);
  // Checked after the fact: another program may have renamed its own file
  // onto a name between the look and the renames.
  if (whatIsAt(output.file(), paths.source) != NameHolds::kThisFile ||
      whatIsAt(source.file, paths.backup) != NameHolds::kThisFile)
    return namesTaken(paths, source, output);
  output.handOver();
  output.file().close();  // written and on the disk
  source.file.close();
  Status attributes = matchAttributes(paths.backup, paths.source);
  if (!attributes.ok()) observer.warning(attributes.message);
  if (status.ok() && !firstSync.ok() && !firstSync.notSupported())
    status = firstSync;
  if (status.ok()) return status;
  if (status.notSupported()) {
    observer.warning(withoutFullStop(status.message) + "; " + paths.source +
                     " was converted, but a power cut before the system "
                     "writes the folder may undo the renames");
    return Status();
  }
  return failure(status.kind, paths.source +
                                  " was converted and the "
                                  "original is " +
                                  paths.backup + ", but " + status.message);
}
