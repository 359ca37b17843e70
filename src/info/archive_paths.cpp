#include "info/archive_paths.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/file_system.h"

namespace fs = std::filesystem;

namespace {

// On Windows the paths are wide; u8path carries UTF-8 across.
bool isFolder(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(fs::u8path(path), ignored);
}

std::string joined(const std::string& folder, std::string_view name) {
  const char separator = static_cast<char>(fs::path::preferred_separator);
  std::string path = folder;
  if (path.empty() || (path.back() != '/' && path.back() != separator))
    path += separator;
  return path.append(name);
}

// One folder's names, in one buffer: a folder of a hundred thousand files
// costs little more than the bytes of their names.
class FolderNames {
 public:
  void add(const std::string& name, bool folder) {
    entries_.push_back(
        {bytes_.size(), static_cast<uint32_t>(name.size()), folder});
    bytes_ += name;
  }
  void sort() {
    std::sort(entries_.begin(), entries_.end(),
              [this](const Entry& a, const Entry& b) {
                return name(a) < name(b);
              });
  }
  bool holds(std::string_view wanted) const {
    auto at = std::lower_bound(
        entries_.begin(), entries_.end(), wanted,
        [this](const Entry& e, std::string_view n) { return name(e) < n; });
    return at != entries_.end() && name(*at) == wanted;
  }

  struct Entry {
    size_t at;
    uint32_t size;
    bool folder;
  };
  std::string_view name(const Entry& e) const {
    return std::string_view(bytes_).substr(e.at, e.size);
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::string bytes_;
  std::vector<Entry> entries_;
};

using Visit = std::function<bool(const FoundPath&)>;

// The folders a walk has entered, by what tells them apart.
using Entered = std::set<std::tuple<uint64_t, uint64_t, uint64_t>>;

// A link to a folder could lead back up the tree, and a folder reached
// again by another way (a bind mount, a link the system does not show as
// one) would be walked again, or without end: both are passed by, even
// when their names end in ".zkr". A folder given is walked, link or not.
bool walkFolder(const fs::path& folder, const std::string& shown,
                const Visit& visit, Entered* entered, bool given = false) {
  const FolderMet met = meetFolder(shown);
  if (met.link && !given) return true;
  if (met.known &&
      !entered->insert({met.volume, met.fileHigh, met.fileLow}).second)
    return true;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  FolderNames names;
  std::vector<std::string> unreadable;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name, badName;
    if (!folderEntryName(it->path().filename(), &name, &badName)) {
      unreadable.push_back(std::move(badName));
      continue;
    }
    std::error_code statusError;
    names.add(name, it->is_directory(statusError));
  }
  // What was read before a failure is still worth checking.
  if (ec && !visit({shown, "cannot read folder " + shown + ": " +
                               ec.message(), ""}))
    return false;
  for (const std::string& badName : unreadable)
    if (!visit({shown, unreadableNameText(shown, badName), ""})) return false;
  names.sort();
  for (const FolderNames::Entry& entry : names.entries()) {
    std::string_view name = names.name(entry);
    if (entry.folder) {
      if (!walkFolder(folder / fs::u8path(name.begin(), name.end()),
                      joined(shown, name), visit, entered))
        return false;
    } else if (hasArchiveNameInAnyCase(name)) {
      if (!visit({joined(shown, name), "", ""})) return false;
    } else {
      // The walk takes no backup, so the original of an archive that is
      // missing between two renames would otherwise pass unseen.
      const std::string archive = archiveOfBackup(name);
      if (!archive.empty() && !names.holds(archive) &&
          stoppedRunOf(joined(shown, archive)) != StoppedRun::kNone &&
          !visit({joined(shown, archive), "", ""}))
        return false;
    }
  }
  return true;
}

// The absolute path at the end of a link's chain; empty for a path that is
// no link, or one that cannot be followed, which opening it will report.
std::string finalTarget(const std::string& path) {
  std::string target;
  if (!symbolicLinkTarget(path, &target).ok()) target.clear();
  return target;
}

}  // namespace

bool hasArchiveName(const std::string& name) {
  return hasArchiveNameInAnyCase(name);
}

void findArchives(const std::vector<FoundPath>& paths, const Visit& visit) {
  for (const FoundPath& path : paths) {
    bool goOn;
    if (!path.error.empty())
      goOn = visit(path);
    else if (isFolder(path.path)) {
      Entered entered;
      goOn = walkFolder(fs::u8path(path.path), path.path, visit, &entered,
                        true);
    }
    else
      goOn = visit({path.path, "", finalTarget(path.path)});
    if (!goOn) return;
  }
}

bool namesAFolder(const std::vector<FoundPath>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const FoundPath& path) {
    return path.error.empty() && isFolder(path.path);
  });
}

std::string unreadableNameText(const std::string& folder,
                               const std::string& shown) {
  return "a name in " + folder + " cannot be read: \"" + shown +
         "\" holds half of a UTF-16 surrogate pair (shown as U+FFFD), which "
         "has no UTF-8 form; rename it to check it";
}

StoppedRun stoppedRunOf(const std::string& archive) {
  if (!hasArchiveName(archive)) return StoppedRun::kNone;
  return stoppedRunAt(runPathsFor(archive));
}
