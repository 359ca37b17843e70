// The states a folder can be in around one archive, as runs leave it, and
// the sentence each gets: a live run's files, a run stopped between two of
// its steps, a run's leftovers. zkrupdate tells them before it starts,
// zkrinfo when it checks the archive.
#ifndef ZKRUPDATE_RUNFILES_RUN_STATES_H_
#define ZKRUPDATE_RUNFILES_RUN_STATES_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "runfiles/run_names.h"

// A run that was stopped (a power cut, kill -9) between two steps of its
// swap. On drives where a name cannot be taken without replacing what has
// it, a run first reserves each name with an empty file and renames over
// it: a stop between the two leaves that empty file.
enum class StoppedRun {
  kNone,
  // The original is the backup and the conversion the output; the
  // archive's name is free, or holds the empty file reserving it.
  kBetweenRenames,
  // The backup's name holds the empty file reserving it; the archive is
  // still the original, and the output its conversion.
  kKeepingOriginal,
};

// What the folder shows; kNone while a live run holds the output, or when
// anything moved during the look.
StoppedRun stoppedRunAt(const RunPaths& paths);

// What happened and what to do, for a state other than kNone.
std::string stoppedRunText(StoppedRun state, const RunPaths& paths);

// The archive's name is free while another run holds its output: that run
// is between its renames.
bool convertedByLiveRun(const RunPaths& paths);

Status beingWritten(const std::string& path);
Status beingConverted(const RunPaths& paths);

// Fails when the name of a work file is taken: checked before the work, so
// that a run does not fail at its end for what it could have seen at once.
// A file that another live run is writing is told apart from leftovers.
Status workFileNamesFree(const RunPaths& paths);

// The message for names that are in the way of a run's work files: each is
// a live run's, another program's (held and locked), a leftover or a
// folder.
Status inTheWay(const std::vector<std::string>& paths);

// The same for a work file's name that was free when the run looked and is
// taken when the run takes it: a live run's, or another program's, made
// during the run and so no leftover. `archive` was left as it was.
Status takenDuringTheRun(const std::string& path, const std::string& archive);

#endif  // ZKRUPDATE_RUNFILES_RUN_STATES_H_
