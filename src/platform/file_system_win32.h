#ifndef ZKRUPDATE_PLATFORM_FILE_SYSTEM_WIN32_H_
#define ZKRUPDATE_PLATFORM_FILE_SYSTEM_WIN32_H_

#include <string>

// The path, given in the process code page (UTF-8, which the embedded
// manifest asks for), as the wide calls take it: absolute and \\?\-prefixed,
// so that no length limit of the old calls applies.
std::wstring systemPath(const std::string& path);

#endif  // ZKRUPDATE_PLATFORM_FILE_SYSTEM_WIN32_H_
