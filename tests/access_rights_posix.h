// POSIX-only helpers for the cases of access rights: ACLs written in the
// kernel's own form, extended attributes, and the preloaded library that
// makes the system refuse what a file system without rights refuses.
#ifndef ZKRUPDATE_TESTS_ACCESS_RIGHTS_POSIX_H_
#define ZKRUPDATE_TESTS_ACCESS_RIGHTS_POSIX_H_

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace access_rights {

// Entry tags of the kernel's ACL form.
enum : uint16_t {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20
};

struct Entry {
  uint16_t tag;
  uint16_t rights;  // r 4, w 2, x 1
  uint32_t id;      // the user or group of kUser and kGroup
};

// The value of system.posix_acl_access (or _default) for these entries,
// in the order the kernel wants them.
inline std::string aclValue(std::initializer_list<Entry> entries) {
  std::string bytes;
  auto put = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
      bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.rights, 2);
    put(entry.tag == kUser || entry.tag == kGroup ? entry.id : 0xffffffff, 4);
  }
  return bytes;
}

// user::rw- user:4002:rw- group::--- mask::rw- other::---
inline std::string namedUserAcl() {
  return aclValue({{kUserObj, 6, 0},
                   {kUser, 6, 4002},
                   {kGroupObj, 0, 0},
                   {kMask, 6, 0},
                   {kOther, 0, 0}});
}

const char kAccessAcl[] = "system.posix_acl_access";
const char kDefaultAcl[] = "system.posix_acl_default";

inline bool setAttribute(const std::string& path, const char* name,
                         const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The value, or false with errno (ENODATA: none).
inline bool attribute(const std::string& path, const char* name,
                      std::string* value) {
  char buffer[4096];
  ssize_t size = getxattr(path.c_str(), name, buffer, sizeof buffer);
  if (size < 0) return false;
  value->assign(buffer, static_cast<size_t>(size));
  return true;
}

// Why the file system of `where` (a folder, or a file in one) cannot show
// these cases: empty when it holds ACLs and user.* attributes. The probe is
// a file of its own beside them: an access ACL set on `where` would leave
// its mask as the group's rights, and a folder its owner can no longer enter
// once it is taken away.
inline std::string whyNoAccessRights(const std::string& where) {
  struct stat info;
  std::string folder = where;
  if (stat(where.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    size_t slash = where.find_last_of('/');
    folder = slash == std::string::npos ? "." : where.substr(0, slash);
  }
  std::string probe = folder + "/zkr-access-rights-probe-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0) return "cannot make a probe file beside " + where;
  close(fd);
  std::string why;
  if (!setAttribute(probe, "user.probe", "x"))
    why = "the temporary folder's file system holds no user.* attributes";
  else if (!setAttribute(probe, kAccessAcl, namedUserAcl()))
    why = "the temporary folder's file system holds no ACLs";
  unlink(probe.c_str());
  return why;
}

// Sets environment variables for the runs started in its scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(
      const std::vector<std::pair<const char*, std::string>>& settings) {
    for (const auto& setting : settings) {
      const char* old = getenv(setting.first);
      saved_.push_back({setting.first, old != nullptr, old ? old : ""});
      setenv(setting.first, setting.second.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& saved : saved_) {
      if (saved.was)
        setenv(saved.name, saved.value.c_str(), 1);
      else
        unsetenv(saved.name);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  struct Saved {
    const char* name;
    bool was;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// LeakSanitizer cannot look at a process that strace traces: the runs
// started in its scope, which strace traces, end without the leak check.
class LeaksUncheckedUnderTrace {
 public:
  LeaksUncheckedUnderTrace() : environment_({{"ASAN_OPTIONS", options()}}) {}

 private:
  static std::string options() {
    const char* old = getenv("ASAN_OPTIONS");
    return std::string(old && *old ? std::string(old) + ":" : "") +
           "detect_leaks=0";
  }
  ScopedEnvironment environment_;
};

// What the preloaded library refuses: fchmod with `fchmodError`, fsetxattr
// with `setError` for names that start with one of `names` (comma-separated);
// 0 refuses nothing.
struct Refusals {
  int fchmodError = 0;
  int setError = 0;
  const char* names = "";
};

// Preloads the refusing library into the runs started in its scope, with
// the settings given (see refusing_calls_shim_posix.cpp). A sanitizer's
// runtime is told to let it come first.
class Preloaded {
 public:
  explicit Preloaded(std::vector<std::pair<const char*, std::string>> settings)
      : environment_(withLibrary(std::move(settings))) {}

 private:
  static std::vector<std::pair<const char*, std::string>> withLibrary(
      std::vector<std::pair<const char*, std::string>> settings) {
    settings.push_back({"LD_PRELOAD", ZKR_REFUSING_CALLS_PATH});
    settings.push_back({"ASAN_OPTIONS", asanOptions()});
    return settings;
  }
  static std::string asanOptions() {
    const char* old = getenv("ASAN_OPTIONS");
    return std::string(old && *old ? std::string(old) + ":" : "") +
           "verify_asan_link_order=0";
  }
  ScopedEnvironment environment_;
};

// Preloads the refusing library, refusing what `refusals` says.
class RefusingCalls : public Preloaded {
 public:
  explicit RefusingCalls(const Refusals& refusals)
      : Preloaded({{"ZKR_REFUSE_FCHMOD", std::to_string(refusals.fchmodError)},
                   {"ZKR_REFUSE_SETXATTR", std::to_string(refusals.setError)},
                   {"ZKR_REFUSE_SETXATTR_NAMES", refusals.names}}) {}
};

}  // namespace access_rights

#endif  // ZKRUPDATE_TESTS_ACCESS_RIGHTS_POSIX_H_
