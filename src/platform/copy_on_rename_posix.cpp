// Linux's overlay file system keeps its files in layers: a file of the
// lower, read-only layer is copied whole into the upper layer before it can
// be renamed, and that copy takes the upper layer's room.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "platform/file_system.h"

namespace {

#ifdef __linux__
const long kOverlayMagic = 0x794c7630;

// mountinfo writes a space, tab, newline and backslash in a path as \ooo.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' &&
        text[i + 1] <= '3') {
      out += static_cast<char>((text[i + 1] - '0') * 64 +
                               (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string field(const std::string& line, size_t* at) {
  size_t start = line.find_first_not_of(' ', *at);
  if (start == std::string::npos) return *at = line.size(), "";
  size_t end = line.find(' ', start);
  if (end == std::string::npos) end = line.size();
  *at = end;
  return line.substr(start, end - start);
}

// Where the file named `name` in `folder` (an absolute path with no links)
// would lie in the upper layer of the overlay mounted on device `device`;
// false when mountinfo does not say it as an absolute path.
bool upperPathOf(const std::string& folder, const std::string& name,
                 dev_t device, std::string* upper) {
  FILE* info = fopen("/proc/self/mountinfo", "re");
  if (!info) return false;
  const std::string wanted =
      std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string best;
  size_t bestLength = 0;
  char buffer[8192];
  while (fgets(buffer, sizeof buffer, info)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    size_t at = 0;
    field(line, &at);  // mount ID
    field(line, &at);  // parent ID
    if (field(line, &at) != wanted) continue;
    const std::string root = unescaped(field(line, &at));
    const std::string point = unescaped(field(line, &at));
    const bool under = folder == point || point == "/" ||
                       (folder.compare(0, point.size(), point) == 0 &&
                        folder[point.size()] == '/');
    if (!under || point.size() < bestLength) continue;
    size_t options = line.find(" - ");
    if (options == std::string::npos) continue;
    at = options + 3;
    if (field(line, &at) != "overlay") continue;
    field(line, &at);  // source
    const std::string super = "," + field(line, &at) + ",";
    size_t key = super.find(",upperdir=");
    if (key == std::string::npos) continue;
    key += 10;
    const std::string dir = unescaped(super.substr(key, super.find(',', key) - key));
    if (dir.empty() || dir[0] != '/') continue;
    std::string inside = folder.substr(point == "/" ? 0 : point.size());
    best = dir + (root == "/" ? "" : root) + inside + "/" + name;
    bestLength = point.size();
  }
  fclose(info);
  if (best.empty()) return false;
  *upper = best;
  return true;
}
#endif

}  // namespace

bool renameCopiesFile(const std::string& path) {
#ifdef __linux__
  size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  struct statfs drive;
  if (statfs(folder.c_str(), &drive) != 0 || drive.f_type != kOverlayMagic)
    return false;
  // Only a file the upper layer holds is renamed where it lies; one it
  // cannot be seen to hold is taken for one to be copied.
  struct stat folderInfo, there;
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return true;
  const std::string resolved = real;
  free(real);
  std::string upper;
  if (stat(resolved.c_str(), &folderInfo) != 0 ||
      !upperPathOf(resolved, name, folderInfo.st_dev, &upper))
    return true;
  return lstat(upper.c_str(), &there) != 0;
#else
  (void)path;
  return false;
#endif
}
