// Statuses made from the system's own error numbers, in one place: errno on
// POSIX, GetLastError() on Windows. The message names the call and the file
// and ends with the system's reason, ready to follow "Error: ".
#ifndef ZKRUPDATE_PLATFORM_SYSTEM_ERROR_H_
#define ZKRUPDATE_PLATFORM_SYSTEM_ERROR_H_

#include <cstring>
#include <string>

#include "base/status.h"

// "WHAT: the system's reason", classified by the system's own number.
// `what` names the call and the file: "cannot delete music.tmp".
Status systemFailure(const std::string& what, int systemCode);

// The same for the last error the system recorded (errno on POSIX,
// GetLastError() on Windows).
Status lastSystemFailure(const std::string& what);

// Whether a system failure says that the name led nowhere (ENOENT; on
// Windows, no such file or path).
bool nameNotFound(const Status& status);

// A failure the program found itself: "WHAT: reason".
inline Status plainFailure(const std::string& what, const std::string& reason) {
  Status status = failure(Status::kFailed, what + ": " + reason);
  status.reason = reason;
  return status;
}

// The system's wording of an errno value.
inline std::string systemErrorText(int errorNumber) {
  return strerror(errorNumber);
}

#endif  // ZKRUPDATE_PLATFORM_SYSTEM_ERROR_H_
