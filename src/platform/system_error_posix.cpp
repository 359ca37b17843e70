/*
 * Builds a Status from an errno value, keeping the number, its class and its wording together.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace {

Status::Kind kindOf(int error) {
  switch (error) {
    case EEXIST:
      return Status::kAlreadyExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return Status::kTargetFull;
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    // Compiled only where the two values differ, since equal case labels would not compile.
    case ENOTSUP:
#endif
      return Status::kNotSupported;
    default:
      return Status::kFailed;
  }
}

}  // namespace

Status systemFailure(const std::string& what, int systemCode) {
  Status status;
  status.kind = kindOf(systemCode);
  status.systemCode = systemCode;
  status.reason = systemErrorText(systemCode);
  status.message = what + ": " + status.reason;
  return status;
}

// Call it before anything else that may set errno.
Status lastSystemFailure(const std::string& what) {
  return systemFailure(what, errno);
}


bool nameNotFound(const Status& status) {
  // ENOENT has no kind of its own and becomes kFailed, so the stored number decides.
  return status.systemCode == ENOENT;
}
