/*
 * Builds a failure from an errno value: kindOf sorts it into a kind, so EDQUOT becomes
 * kTargetFull, and systemErrorText words it.
 */
#include "platform/file_status.h"

#include <cerrno>
#include <cstring>

namespace {

FileStatus::Kind kindOf(int error) {
  switch (error) {
    case EEXIST:
      return FileStatus::kAlreadyExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return FileStatus::kTargetFull;
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    // Where both names share one value, as on Linux, a second case label would not compile.
    case ENOTSUP:
#endif
      return FileStatus::kNotSupported;
    default:
      return FileStatus::kFailed;
  }
}

}  // namespace

FileStatus systemFailure(const std::string& what, int systemCode) {
  FileStatus status;
  status.kind = kindOf(systemCode);
  status.systemCode = systemCode;
  status.message = what + ": " + systemErrorText(systemCode);
  return status;
}

// Call it before anything else can overwrite errno.
FileStatus lastSystemFailure(const std::string& what) {
  return systemFailure(what, errno);
}

FileStatus streamFailure(const std::string& what) {
  return systemFailure(what, errno);
}
