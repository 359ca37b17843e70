// What a run makes sure of before it writes a byte, asked by zkrupdate
// before the work and by zkrinfo's check alike, so that both say the same.
#ifndef ZKRUPDATE_RUNFILES_READY_FOR_WORK_H_
#define ZKRUPDATE_RUNFILES_READY_FOR_WORK_H_

#include <cstdint>
#include <string>

#include "base/status.h"
#include "runfiles/run_names.h"

// Everything a run can know before the work, in the order it asks: the
// work files' names and the backup's are free, no name of the run is
// longer than the filesystem allows, the run may create its files in the
// folder and rename the archive there, and the filesystem has room for the
// `bytesToWrite` that the run will write. On Windows it creates the body
// file's name and deletes it again.
Status readyForTheWork(const RunPaths& paths, uint64_t bytesToWrite);

// What keeps zkrupdate from converting the beta archive `paths.source`,
// whose v150 form is `convertedLength` bytes, where it lies: a stopped
// run's files, then readyForTheWork. Ok when nothing does.
Status convertibleWhereItLies(const RunPaths& paths, uint64_t convertedLength);

// A reason or message ready to be followed by "; ": the system's texts on
// Windows end in a full stop.
std::string withoutFullStop(const std::string& text);

#endif  // ZKRUPDATE_RUNFILES_READY_FOR_WORK_H_
