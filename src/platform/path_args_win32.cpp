/*
 * Expands wildcards in the last part of each argument by listing its folder and testing each name
 * with a recursive matcher. Results are gathered in the order of the arguments, with the matches
 * of one argument sorted among themselves. Duplicates across arguments stay.
 */
#include "platform/path_args.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Windows names compare without regard to case.
bool matches(const wchar_t* pattern, const wchar_t* name) {
  if (*pattern == L'\0') return *name == L'\0';
  if (*pattern == L'*')
    return matches(pattern + 1, name) || (*name && matches(pattern, name + 1));
  if (*name == L'\0') return false;
  if (*pattern == L'?' || std::towlower(*pattern) == std::towlower(*name))
    return matches(pattern + 1, name + 1);
  return false;
}

bool hasWildcard(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

void expandOne(const std::string& argument, std::vector<std::string>* out) {
  fs::path pattern = fs::u8path(argument);
  std::wstring namePattern = pattern.filename().wstring();
  if (!hasWildcard(pattern.filename().u8string())) {
    out->push_back(argument);
    return;
  }
  // The folder part is kept as the user typed it.
  std::string prefix =
      argument.substr(0, argument.size() - pattern.filename().u8string().size());
  fs::path folder = pattern.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(L".") : folder, ec);
  std::vector<std::string> found;
  // A folder that cannot be opened skips the loop, and an error while stepping ends it with the
  // names found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::wstring name = it->path().filename().wstring();
    if (matches(namePattern.c_str(), name.c_str()))
      found.push_back(prefix + it->path().filename().u8string());
  }
  if (found.empty()) {
    out->push_back(argument);
    return;
  }
  // The directory iterator promises no order.
  std::sort(found.begin(), found.end());
  out->insert(out->end(), found.begin(), found.end());
}

}  // namespace

std::vector<std::string> expandPathArguments(
    const std::vector<std::string>& paths) {
  std::vector<std::string> expanded;
  for (const std::string& path : paths) expandOne(path, &expanded);
  return expanded;
}
