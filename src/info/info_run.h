// One zkrinfo run over every archive it was given.
#ifndef ZKRUPDATE_INFO_INFO_RUN_H_
#define ZKRUPDATE_INFO_INFO_RUN_H_

#include <cstdio>
#include <vector>

#include "info/archive_paths.h"
#include "info/info_command.h"

// Lists or checks each archive found, in order, writing reports to `out`
// and errors and warnings to `problems` (none in JSON, where the document
// holds them). A check of `many` archives ends with a summary line. Returns
// the exit status: 1 when an archive could not be listed or is broken, or a
// folder could not be read; else 0. `out` is flushed as the run goes and at
// its end; *writeError is the errno of the first flush that failed, or 0.
int runInfo(const InfoCommand& command, const std::vector<FoundPath>& found,
            bool many, FILE* out, FILE* problems, int* writeError);

#endif  // ZKRUPDATE_INFO_INFO_RUN_H_
