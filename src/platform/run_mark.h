// The run's mark: a lock that tells a live run's work file from a file left
// over or another program's, from the moment the file has its name until
// the run lets go of it.
#ifndef ZKRUPDATE_PLATFORM_RUN_MARK_H_
#define ZKRUPDATE_PLATFORM_RUN_MARK_H_

#include <string>

#include "platform/file.h"

// Who holds the work file at `path` open and locked: a live run, which
// marks its own files, or another program, whose lock carries no such mark.
// kNobody for an unheld file; kNoFile for a name that came and went during
// the look: nothing had it by the end, even if a file had it when the look
// began, or (Windows) another file had it than at the first look.
enum class Holder { kNobody, kNoFile, kLiveRun, kAnotherProgram };
Holder holderOf(const std::string& path);

inline bool heldByLiveRun(const std::string& path) {
  return holderOf(path) == Holder::kLiveRun;
}

// Marks a new work file as a live run's (POSIX: a byte-range lock far past
// any length a file of the run reaches, then an exclusive flock; Windows: a
// lock on such a byte, beside the handle's sharing). A filesystem without
// locks leaves the file unmarked.
void markAsLiveRuns(File::Native file);

#ifndef _WIN32
// Creates the file unnamed, marks it, then gives it its name, which fails
// (*error EEXIST) if anything has it: no other process ever sees the file
// unmarked. -1 with *error 0 where the system or the filesystem cannot; the
// caller then creates it the plain way and marks it.
int createMarked(const std::string& path, int* error);
#endif

#endif  // ZKRUPDATE_PLATFORM_RUN_MARK_H_
