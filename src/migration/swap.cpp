#include "migration/swap.h"

#include "platform/file_system.h"

namespace {

// The names still name what this run read and wrote: another program may
// have changed the source, or put its own files where the work files were
// (after a leftover-file message sent the user to delete them, say). Then
// nothing is swapped, and nothing that is not this run's is touched. A name
// that names nothing is left to the renames to report.
Status stillTheRunsFiles(const RunPaths& paths, const Source& source,
                         const WorkFile& output) {
  FileIdentity now;
  Status status = identityOfPath(paths.source, &now);
  if (!status.ok()) return status;
  if (now.known && !unchanged(now, source.file.identity()))
    return failure(Status::kFailed, paths.source +
                                        " changed during the run; nothing was "
                                        "replaced");
  if (output.replacedAtItsPath())
    return failure(Status::kFailed, output.path() +
                                        " was replaced by another program "
                                        "during the run and was left alone; " +
                                        paths.source + " was left as it was");
  return Status();
}

}  // namespace

Status swap(const RunPaths& paths, Source& source, WorkFile& output,
            RunObserver& observer) {
  Status status = stillTheRunsFiles(paths, source, output);
  if (!status.ok()) return status;

  // The source stays open until it is renamed: on Windows its handle keeps
  // other programs from writing to it during the run.
  status = renameNoReplace(paths.source, paths.backup);
  source.file.close();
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
  if (!status.ok())
    return failure(status.kind, withoutFullStop(status.message) + "; " +
                                    paths.source + " was left as it was");

  status = renameNoReplace(paths.output, paths.source);
  if (status.ok()) {
    output.handOver();
    output.file().close();  // written and on the disk
    Status attributes = matchAttributes(paths.backup, paths.source);
    if (!attributes.ok()) observer.warning(attributes.message);
    // "Done!" promises the new names survive a power cut too.
    status = syncFolderOf(paths.source);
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
  // Put the source back under its own name rather than leave the user
  // without a file at the path they dropped.
  if (renameNoReplace(paths.backup, paths.source).ok())
    return failure(status.kind, withoutFullStop(status.message) + "; " +
                                    paths.source + " was left as it was");
  output.handOver();
  return failure(status.kind, withoutFullStop(status.message) +
                                  "; the original archive is now " +
                                  paths.backup + " and the converted one " +
                                  paths.output);
}
