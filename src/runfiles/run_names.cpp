/*
 * Derives a run's file names from the archive's by swapping or adding four-character endings, and
 * finds the way back from a backup's name to its archive's.
 */
#include "runfiles/run_names.h"

namespace {

// Only A to Z in the name are folded, so the suffix must be passed in lower case.
bool endsInAnyCase(std::string_view name, std::string_view lowerSuffix) {
  if (name.size() < lowerSuffix.size()) return false;
  std::string_view tail = name.substr(name.size() - lowerSuffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerSuffix[i]) return false;
  }
  return true;
}

const char kArchive[] = ".zkr";
const char kBackup[] = ".bak";

}  // namespace

bool hasArchiveExtension(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, kArchive) == 0;
}

bool hasArchiveNameInAnyCase(std::string_view name) {
  return endsInAnyCase(name, kArchive);
}

RunPaths runPathsFor(const std::string& archive) {
  const std::string stem = archive.substr(0, archive.size() - 4);
  return RunPaths{archive, stem + ".new", stem + ".tmp", archive + kBackup};
}

// Strips the backup ending, then requires an archive ending beneath it: "Music.ZKR.BAK" gives
// "Music.ZKR", its case kept, and "notes.bak" gives nothing.
std::string archiveOfBackup(std::string_view name) {
  if (!endsInAnyCase(name, kBackup)) return std::string();
  std::string_view archive = name.substr(0, name.size() - 4);
  if (!endsInAnyCase(archive, kArchive)) return std::string();
  return std::string(archive);
}
