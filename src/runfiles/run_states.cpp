#include "runfiles/run_states.h"

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/run_mark.h"

namespace {

// The names of a list, as a sentence says them.
std::string namesOf(const std::vector<std::string>& paths) {
  std::string names = paths[0];
  for (size_t i = 1; i < paths.size(); ++i)
    names += (i + 1 == paths.size() ? " and " : ", ") + paths[i];
  return names;
}

struct Look {
  FileIdentity identity;
  bool found() const { return identity.known; }
  bool file() const { return identity.known && !identity.folder; }
  bool empty() const { return file() && identity.size == 0; }
};

Look lookAt(const std::string& path) {
  Look look;
  identityOfPath(path, &look.identity);
  return look;
}

bool sameLook(const Look& a, const Look& b) {
  return a.found() == b.found() &&
         (!a.found() || (sameFile(a.identity, b.identity) &&
                         a.identity.size == b.identity.size));
}

}  // namespace

Status beingWritten(const std::string& path) {
  return failure(Status::kInUse,
                 path +
                     " is being written by another run of zkrupdate; wait "
                     "for it to end");
}

Status beingConverted(const RunPaths& paths) {
  return failure(Status::kInUse,
                 paths.source +
                     " is being converted by another run of zkrupdate; "
                     "wait for it to end");
}

StoppedRun stoppedRunAt(const RunPaths& paths) {
  // A run's backup and output are whole archives, never empty. They are
  // looked at first: the archive's name is looked at only when they are
  // there, since a look can disturb what it names (a Windows pipe has
  // room for one client, and a look takes it).
  const Look output = lookAt(paths.output);
  if (!output.file() || output.empty()) return StoppedRun::kNone;
  const Look backup = lookAt(paths.backup);
  if (!backup.file()) return StoppedRun::kNone;
  const Look archive = lookAt(paths.source);
  StoppedRun found = StoppedRun::kNone;
  if ((!archive.found() || archive.empty()) && !backup.empty())
    found = StoppedRun::kBetweenRenames;
  else if (archive.file() && !archive.empty() && backup.empty())
    found = StoppedRun::kKeepingOriginal;
  if (found == StoppedRun::kNone || heldByLiveRun(paths.output))
    return StoppedRun::kNone;
  // A live run may make its last rename between these looks, and its
  // output, gone from its name, then shows no holder: the picture holds
  // only if nothing moved meanwhile.
  if (!sameLook(archive, lookAt(paths.source)) ||
      !sameLook(backup, lookAt(paths.backup)) ||
      !sameLook(output, lookAt(paths.output)))
    return StoppedRun::kNone;
  return found;
}

std::string stoppedRunText(StoppedRun state, const RunPaths& paths) {
  if (state == StoppedRun::kKeepingOriginal)
    return paths.backup +
           " is empty, and a run was stopped as it kept the original: " +
           paths.source + " is still the original and " + paths.output +
           " a conversion of it; delete the empty " + paths.backup + " and " +
           paths.output + ", then drop " + paths.source + " again";
  if (lookAt(paths.source).found())
    return paths.source +
           " is empty, and a run was stopped between its last two steps: " +
           paths.output + " is the converted archive and " + paths.backup +
           " the original; delete the empty " + paths.source +
           ", then rename " + paths.output + " to " + paths.source +
           " to keep the conversion, or " + paths.backup + " back to " +
           paths.source + " to undo it";
  return paths.source +
         " is missing, and a run was stopped between its last two steps: " +
         paths.output + " is the converted archive and " + paths.backup +
         " the original; rename " + paths.output + " to " + paths.source +
         " to keep the conversion, or " + paths.backup + " back to " +
         paths.source + " to undo it";
}

bool convertedByLiveRun(const RunPaths& paths) {
  return !lookAt(paths.source).found() && heldByLiveRun(paths.output);
}

Status workFileNamesFree(const RunPaths& paths) {
  std::vector<std::string> leftovers;
  for (const std::string* path : {&paths.body, &paths.output}) {
    Status status = checkNameFree(*path);
    if (status.alreadyExists()) {
      if (heldByLiveRun(*path)) return beingWritten(*path);
      leftovers.push_back(*path);
    } else if (!status.ok()) {
      return status;
    }
  }
  return leftovers.empty() ? Status() : inTheWay(leftovers);
}

// One message for every name in the way, so that the user clears them in
// one go. Each is looked at once more: a run's file seen between its
// creation and its mark, or gone since (a run removes its files while it
// holds them), is a live run's, even where the name is taken again by the
// time it is looked up once more; a lock without a run's mark is another
// program's; a folder is someone's own: no run leaves one behind.
Status inTheWay(const std::vector<std::string>& paths) {
  std::vector<std::string> held, files, folders;
  for (const std::string& path : paths) {
    FileIdentity identity;
    identityOfPath(path, &identity);
    if (identity.known && identity.folder) {
      folders.push_back(path);
      continue;
    }
    Holder holder = holderOf(path);
    if (holder == Holder::kLiveRun || holder == Holder::kNoFile ||
        checkNameFree(path).ok())
      return beingWritten(path);
    (holder == Holder::kAnotherProgram ? held : files).push_back(path);
  }
  std::string message;
  if (!held.empty())
    message =
        namesOf(held) +
        (held.size() == 1
             ? " is held open and locked by another program; close that "
               "program, or delete " +
                   held[0] + " if it is left over"
             : " are held open and locked by another program; close that "
               "program, or delete them if they are left over");
  if (!held.empty() && files.empty() && folders.empty())
    return failure(Status::kInUse, message + ", then drop the archive again");
  if (!files.empty())
    message +=
        (message.empty() ? "" : "; ") + namesOf(files) +
        (files.size() == 1
             ? " is in the way: it already exists, and this run does not "
               "overwrite it; it may be left over from a run that was "
               "stopped: move or delete it, then drop the archive again"
             : " are in the way: they already exist, and this run does not "
               "overwrite them; they may be left over from a run that was "
               "stopped: move or delete them, then drop the archive again");
  if (!folders.empty())
    message +=
        (message.empty() ? "" : "; ") + namesOf(folders) +
        (folders.size() == 1
             ? " is in the way: it is a folder, and this run needs its name "
               "for a work file: rename or move the folder, then drop the "
               "archive again"
             : " are in the way: they are folders, and this run needs their "
               "names for its work files: rename or move the folders, then "
               "drop the archive again");
  return failure(Status::kAlreadyExists, message);
}

Status takenDuringTheRun(const std::string& path, const std::string& archive) {
  Status held = inTheWay({path});
  if (!held.alreadyExists()) return held;
  return failure(Status::kAlreadyExists,
                 path +
                     " was taken by another program during the run, and this "
                     "run does not overwrite it; " +
                     archive + " was left as it was: move " + path +
                     " away, then drop the archive again");
}
