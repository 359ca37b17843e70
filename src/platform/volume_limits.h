// What the filesystem that holds a file allows: the length of one name, and
// the room left.
#ifndef ZKRUPDATE_PLATFORM_VOLUME_LIMITS_H_
#define ZKRUPDATE_PLATFORM_VOLUME_LIMITS_H_

#include <cstdint>
#include <string>

// The length of the last component of `path`, and the most its folder's
// filesystem allows for one name, in the units it counts (bytes on POSIX,
// UTF-16 units on Windows). False when the filesystem does not say.
bool nameLengthLimit(const std::string& path, uint64_t* length,
                     uint64_t* limit);

// The bytes the filesystem that holds `path`'s folder still lets this
// process write. False when it cannot say.
bool freeSpaceFor(const std::string& path, uint64_t* bytes);

#endif  // ZKRUPDATE_PLATFORM_VOLUME_LIMITS_H_
