// The system's own sentence for a Win32 error code, shared by the Windows
// platform files.
#ifndef ZKRUPDATE_PLATFORM_WIN32_ERROR_H_
#define ZKRUPDATE_PLATFORM_WIN32_ERROR_H_

#include <string>

// In the process code page, like the paths it is printed with, on one line.
std::string win32ErrorText(unsigned long error);

#endif  // ZKRUPDATE_PLATFORM_WIN32_ERROR_H_
