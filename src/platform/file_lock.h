// A mark on a work file that says a live run owns it, so that another run
// tells a file being written from one left over by a run that was killed.
#ifndef ZKRUPDATE_PLATFORM_FILE_LOCK_H_
#define ZKRUPDATE_PLATFORM_FILE_LOCK_H_

#include <cstdio>
#include <string>

#include "platform/file_status.h"

// Marks the open file as this run's until it is closed (POSIX: an exclusive
// flock; on Windows the handle's sharing mode already keeps writers out).
// A filesystem without locks leaves the file unmarked.
void holdWorkFile(FILE* stream);

// Whether a live run holds the file at `path`; false for anything else,
// including a name nothing has.
bool heldByLiveRun(const std::string& path);

#endif  // ZKRUPDATE_PLATFORM_FILE_LOCK_H_
