// How every platform call reports: a status that carries the system's error
// number and a sentence naming the call and the file, ready to follow
// "Error: ". Success is the default-constructed status.
#ifndef ZKRUPDATE_PLATFORM_FILE_STATUS_H_
#define ZKRUPDATE_PLATFORM_FILE_STATUS_H_

#include <string>

#include "base/status.h"

// Being replaced by Status everywhere; the one status of every layer.
using FileStatus = Status;

// "WHAT: the system's reason", classified by the system's own number.
// `what` names the call and the file: "cannot delete music.tmp".
FileStatus systemFailure(const std::string& what, int systemCode);

// The same for the last error the system recorded (errno on POSIX,
// GetLastError() on Windows).
FileStatus lastSystemFailure(const std::string& what);

// The same for a failure of a C stream call: the system's own reason where
// the C library kept it (Windows), else errno.
FileStatus streamFailure(const std::string& what);

// A failure the program found itself: "WHAT: reason".
FileStatus plainFailure(const std::string& what, const std::string& reason);

// The system's wording of an errno value.
std::string systemErrorText(int errorNumber);

#ifdef _WIN32
// The system's wording of a Win32 error code, in the process code page like
// the paths it is printed with, on one line.
std::string win32ErrorText(unsigned long error);
#endif

#endif  // ZKRUPDATE_PLATFORM_FILE_STATUS_H_
