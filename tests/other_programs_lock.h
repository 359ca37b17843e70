// A hold on a file such as an unrelated program takes, without a live
// run's mark: an exclusive flock (POSIX), a handle that shares no writing
// (Windows).
#ifndef ZKRUPDATE_TESTS_OTHER_PROGRAMS_LOCK_H_
#define ZKRUPDATE_TESTS_OTHER_PROGRAMS_LOCK_H_

#include <string>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

class OtherProgramsLock {
 public:
  explicit OtherProgramsLock(const std::string& path) {
#ifdef _WIN32
    handle_ = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
  }
  ~OtherProgramsLock() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
  }
  bool held() const { return held_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

#endif  // ZKRUPDATE_TESTS_OTHER_PROGRAMS_LOCK_H_
