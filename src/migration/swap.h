// The end of a run: the source becomes the backup and the output takes its
// name. Runs to its end whatever arrives meanwhile: a half swap would be the
// one way to lose the user's archive.
#ifndef ZKRUPDATE_MIGRATION_SWAP_H_
#define ZKRUPDATE_MIGRATION_SWAP_H_

#include "base/status.h"
#include "migration/run_files.h"
#include "migration/run_observer.h"
#include "migration/source.h"
#include "migration/work_file.h"

// Keeps the source as the backup and puts the output file in its place.
// Closes the source. What it leaves for the user it hands over; the rest is
// still the run's to remove.
Status swap(const RunPaths& paths, Source& source, WorkFile& output,
            RunObserver& observer);

#endif  // ZKRUPDATE_MIGRATION_SWAP_H_
