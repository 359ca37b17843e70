// The name a file goes by. Windows gives a file with a long name a short
// 8.3 name as well, and programs may be handed either.
#ifndef ZKRUPDATE_PLATFORM_LONG_NAME_H_
#define ZKRUPDATE_PLATFORM_LONG_NAME_H_

#include <string>

// The path with its last part as the file system names the file in full: on
// Windows an 8.3 short name ("BACK~HZ4.ZKR") becomes the long name
// ("Background Music.zkr"), from which the names of the run's other files
// are made. The folder part stays as given. A path that names nothing, and
// every path elsewhere, comes back unchanged.
std::string withLongFileName(const std::string& path);

#endif  // ZKRUPDATE_PLATFORM_LONG_NAME_H_
