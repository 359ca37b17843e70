#include "info/archive_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// On Windows the paths are wide; u8path and u8string carry UTF-8 across.
bool isFolder(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(fs::u8path(path), ignored);
}

std::string joined(const std::string& folder, const std::string& name) {
  const char separator = static_cast<char>(fs::path::preferred_separator);
  if (!folder.empty() && (folder.back() == '/' || folder.back() == separator))
    return folder + name;
  return folder + separator + name;
}

void walkFolder(const fs::path& folder, const std::string& shown,
                std::vector<FoundPath>* found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.emplace_back(it->path().filename().u8string(), *it);
  if (ec) {
    found->push_back({shown, "cannot read folder " + shown + ": " +
                                 ec.message()});
    // What was read before the failure is still worth checking.
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : entries) {
    std::string path = joined(shown, entry.first);
    std::error_code statusError;
    // A link to a folder could lead back up the tree.
    if (entry.second.is_directory(statusError) &&
        !entry.second.is_symlink(statusError)) {
      walkFolder(entry.second.path(), path, found);
    } else if (hasArchiveName(entry.first)) {
      found->push_back({path, ""});
    }
  }
}

}  // namespace

bool hasArchiveName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return end == ".zkr";
}

std::vector<FoundPath> findArchives(const std::vector<std::string>& paths) {
  std::vector<FoundPath> found;
  for (const std::string& path : paths) {
    if (isFolder(path))
      walkFolder(fs::u8path(path), path, &found);
    else
      found.push_back({path, ""});
  }
  return found;
}

bool namesAFolder(const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), isFolder);
}
