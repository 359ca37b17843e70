/*
 * Turns errno values into text and builds kFailed statuses that leave systemCode at its default.
 */
#include "platform/file_status.h"

#include <cstring>

std::string systemErrorText(int errorNumber) { return strerror(errorNumber); }

FileStatus plainFailure(const std::string& what, const std::string& reason) {
  FileStatus status;
  status.kind = FileStatus::kFailed;
  status.message = what + ": " + reason;
  return status;
}
