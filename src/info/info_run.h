// One zkrinfo run over every archive it was given.
#ifndef ZKRUPDATE_INFO_INFO_RUN_H_
#define ZKRUPDATE_INFO_INFO_RUN_H_

#include <cstdio>
#include <vector>

#include "info/archive_paths.h"
#include "info/info_command.h"

// Lists or checks each archive found below `paths`, in order, as the walk
// finds it, writing reports to `out` and errors, warnings and notes to
// `problems` (none in JSON, where the document holds them). A check of
// `many` archives ends with a summary line. Memory that runs out ends the
// run with kNoMemoryText, and the JSON document still closes, with it as
// its "error". Returns the exit status: 1 when an archive could not be
// listed or is broken, a folder or a name could not be read, or memory ran
// out; else 0. `out` is flushed as the run goes and at its end; *writeError
// is the errno of the first flush that failed, or 0.
int runInfo(const InfoCommand& command, const std::vector<FoundPath>& paths,
            bool many, FILE* out, FILE* problems, int* writeError);

extern const char kNoMemoryText[];

// The whole JSON document of a run that ran out of memory before it had
// begun its own, built in advance: there may be no memory left to build it.
const char* noMemoryDocument(bool check);

#endif  // ZKRUPDATE_INFO_INFO_RUN_H_
