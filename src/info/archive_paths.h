// Which files a zkrinfo run reads: the files named, and the archives found
// in the folders named.
#ifndef ZKRUPDATE_INFO_ARCHIVE_PATHS_H_
#define ZKRUPDATE_INFO_ARCHIVE_PATHS_H_

#include <functional>
#include <string>
#include <vector>

#include "runfiles/run_states.h"

struct FoundPath {
  std::string path;    // UTF-8, as given or joined below a folder given
  std::string error;   // set for a folder, or a name in one, that could not
                       // be read
  std::string target;  // for a symbolic link given: its final target
  // The file to read: a link's target, as its note says.
  const std::string& file() const { return target.empty() ? path : target; }
};

// Whether a name ends in ".zkr", in any case: zkrinfo only reads, so it
// need not be as strict as the converter. "music.zkr.bak" does not.
bool hasArchiveName(const std::string& name);

// Hands each archive to `visit`, in order, as it is found; `visit` returns
// false to end the walk there. An entry with an error in `paths` is passed
// on as it is. A folder gives every file below it whose name hasArchiveName,
// in name order, without following links, junctions or other reparse
// points to folders, and without entering any folder twice; also an
// archive that is missing because a conversion stopped between its last
// two renames (see stoppedRunOf). Only one folder's names are held at a
// time, and a few words for each folder entered, so a tree of any size
// walks in little memory. Any other path is
// taken as it is, to be opened and reported on; a symbolic link gets its
// final target. A folder that cannot be read, or read to its end, and a
// name that cannot be read are entries with an error, and the walk goes on.
void findArchives(const std::vector<FoundPath>& paths,
                  const std::function<bool(const FoundPath&)>& visit);

// Whether any PATH is a folder: a run over folders reports like a run over
// many files.
bool namesAFolder(const std::vector<FoundPath>& paths);

// The error of a name in `folder` that has no UTF-8 form; `shown` is the
// name with U+FFFD in the place that cannot be written.
std::string unreadableNameText(const std::string& folder,
                               const std::string& shown);

// What a run stopped between two steps of its swap left of ARCHIVE, in any
// case of its extension.
StoppedRun stoppedRunOf(const std::string& archive);

#endif  // ZKRUPDATE_INFO_ARCHIVE_PATHS_H_
