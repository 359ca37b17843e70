// The run's work files: their creation, moves and removal.
#ifndef ZKRUPDATE_MIGRATION_RUN_FILES_H_
#define ZKRUPDATE_MIGRATION_RUN_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "migration/work_file.h"
#include "platform/file.h"
#include "runfiles/ready_for_work.h"
#include "runfiles/run_names.h"
#include "runfiles/run_states.h"

// Creates one of the run's work files, with the access rights of `source`
// and, where the process may set them, its owner. With `warnings`, the file
// is the converted archive to be: it takes the source's extended attributes
// too, and what it cannot keep of the source is told there, for the run to
// go on. A file already there is left alone and fails the run: the name was
// free when the run looked, so it is a live run's or another program's.
Status createWorkFile(const File& source, WorkFile* file,
                      std::vector<std::string>* warnings);

// Gives the finished archive, before it takes the source's name, the
// privileges its writes took away (see matchPrivileges); what does not go
// back is told in *warnings, for the run to go on. A failing disk fails.
Status restorePrivileges(WorkFile& archive, const std::string& source,
                       std::vector<std::string>* warnings);

// Gives the work file `from` the name of `to` (see WorkFile::moveTo). A
// name taken meanwhile fails the run as createWorkFile does; `archive` is
// the source's path, left as it was.
Status moveWorkFile(WorkFile* from, WorkFile* to, const std::string& archive);

// Fails when the work file's name no longer leads to it: another program
// removed, moved or replaced it during the run. `archive` is the source's
// path, left as it was.
Status stillAtItsName(const WorkFile& file, const std::string& archive);

// Removes the work files the run created and has not handed over, so that
// a failed run leaves the directory as it found it. Returns what could not
// be removed, as "; music.tmp could not be removed: REASON; delete it before
// the next run", to follow the message that ends the run.
std::string removeWorkFiles(WorkFile& output, WorkFile& body);

#endif  // ZKRUPDATE_MIGRATION_RUN_FILES_H_
