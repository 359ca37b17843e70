#ifndef ZKRUPDATE_PLATFORM_FILE_OPS_WIN32_H_
#define ZKRUPDATE_PLATFORM_FILE_OPS_WIN32_H_

#include <string>

// The path as the wide calls take it: absolute, \\?\-prefixed, so that no
// length limit of the old calls applies.
std::wstring systemPath(const std::string& path);

#endif  // ZKRUPDATE_PLATFORM_FILE_OPS_WIN32_H_
