/*
 * Reports success without touching either file, so ownership is not carried over.
 */
#include "platform/file_owner.h"

FileStatus matchOwner(FILE*, FILE*, const std::string&) {
  return FileStatus();
}
