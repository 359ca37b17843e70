#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // O_TMPFILE, F_OFD_SETLK
#endif

#include "platform/run_mark.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The byte whose lock marks a live run's work file: far past any length a
// file of the run reaches, so that no lock another program takes on the
// file's contents meets it.
static_assert(sizeof(off_t) == 8, "needs _FILE_OFFSET_BITS=64");
const off_t kRunMark = off_t{1} << 62;

struct flock runMark(short type) {
  struct flock mark = {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = kRunMark;
  mark.l_len = 1;
  return mark;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

enum class Probe { kGone, kUnheld, kLiveRun, kAnotherProgram };

// One look at the file's locks. A flock without the mark is another
// program's; where marks come only after names (`lockAlone` false), also
// unless the file was removed meanwhile: a run removes its files before it
// lets go of them.
Probe probe(const std::string& path, struct stat* info, bool lockAlone) {
  // Non-blocking, so that a named pipe cannot stall the look.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? Probe::kGone : Probe::kUnheld;
  Probe found = Probe::kUnheld;
  bool flocked = false;
  if (flock(fd, LOCK_SH | LOCK_NB) == 0)
    flock(fd, LOCK_UN);
  else
    flocked = errno == EWOULDBLOCK;
  struct flock mark = runMark(F_RDLCK);
  const bool markable = fcntl(fd, F_OFD_GETLK, &mark) == 0;
  if (fstat(fd, info) != 0) info->st_nlink = 1;
  if (markable && mark.l_type != F_UNLCK)
    found = Probe::kLiveRun;
  else if (info->st_nlink == 0)
    // Removed and let go during the look: a run removes its files before
    // it closes them, and a leftover is never removed under a look.
    found = Probe::kGone;
  else if (flocked)
    found = !lockAlone && (!markable || info->st_nlink == 0)
                ? Probe::kLiveRun
                : Probe::kAnotherProgram;
  ::close(fd);
  return found;
}

// Whether a run's work file in the folder of `path` has its mark before it
// has a name: the drive creates files unnamed (ext4, XFS, Btrfs, tmpfs),
// and the process can name one (as root, or through /proc). Then the mark
// alone tells a live run. Elsewhere (FUSE drives such as sshfs, FAT and
// exFAT; NFS; a system without /proc) a run's file is named before it is
// marked, and the look gives an empty new file a moment.
bool marksBeforeNaming(const std::string& path) {
  int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return geteuid() == 0 || access("/proc/self/fd", X_OK) == 0;
}

// An empty file that appeared a moment ago: where the filesystem cannot
// create a file unnamed, a run's file is seen for a moment before its mark.
bool justCreated(const struct stat& info) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto born = std::chrono::seconds(info.st_ctim.tv_sec) +
                    std::chrono::nanoseconds(info.st_ctim.tv_nsec);
  return info.st_size == 0 && now - born < std::chrono::seconds(2) &&
         now - born > -std::chrono::seconds(2);
}

}  // namespace

// The mark goes before the flock: whoever sees the flock then sees the mark
// too. A filesystem without locks leaves the file unmarked.
void markAsLiveRuns(int fd) {
  struct flock mark = runMark(F_WRLCK);
  fcntl(fd, F_OFD_SETLK, &mark);
  flock(fd, LOCK_EX | LOCK_NB);
}

// Creates the file unnamed, marks it, then gives it its name, which fails
// if anything has it: no other process ever sees the file unmarked. -1
// where the system or the filesystem cannot; the caller then creates it the
// plain way.
int createMarked(const std::string& path, int* error) {
  *error = 0;
  int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                  0600);
  if (fd < 0) return -1;
  markAsLiveRuns(fd);
  // AT_EMPTY_PATH takes a privilege that /proc does not.
  int linked = linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
  if (linked != 0 && errno != EEXIST) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                    AT_SYMLINK_FOLLOW);
  }
  if (linked == 0) return fd;
  *error = errno == EEXIST ? EEXIST : 0;
  ::close(fd);
  return -1;
}

Holder holderOf(const std::string& path) {
  const bool lockAlone = marksBeforeNaming(path);
  const auto settled =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  for (;;) {
    struct stat info = {};
    Probe found = probe(path, &info, lockAlone);
    if (found == Probe::kLiveRun) return Holder::kLiveRun;
    if (found == Probe::kGone) return Holder::kNoFile;
    if (!lockAlone && justCreated(info) &&
        std::chrono::steady_clock::now() < settled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    return found == Probe::kAnotherProgram ? Holder::kAnotherProgram
                                           : Holder::kNobody;
  }
}

