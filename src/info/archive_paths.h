// Which files a zkrinfo run reads: the files named, and the archives found
// in the folders named.
#ifndef ZKRUPDATE_INFO_ARCHIVE_PATHS_H_
#define ZKRUPDATE_INFO_ARCHIVE_PATHS_H_

#include <string>
#include <vector>

struct FoundPath {
  std::string path;   // UTF-8, as given or joined below a folder given
  std::string error;  // set for a folder that could not be read
};

// Whether a name ends in ".zkr", in any case: zkrinfo only reads, so it
// need not be as strict as the converter. "music.zkr.bak" does not.
bool hasArchiveName(const std::string& name);

// A PATH that is a folder gives every file below it whose name
// hasArchiveName, in name order, without following links to folders; any
// other PATH is taken as it is, to be opened and reported on. A folder that
// cannot be read, or read to its end, is an entry with an error, and the
// walk goes on.
std::vector<FoundPath> findArchives(const std::vector<std::string>& paths);

// Whether any PATH is a folder: a run over folders reports like a run over
// many files.
bool namesAFolder(const std::vector<std::string>& paths);

#endif  // ZKRUPDATE_INFO_ARCHIVE_PATHS_H_
