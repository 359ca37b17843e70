/*
 * Copies the owner and group of one open stream's file to another's; the path only words the
 * messages.
 */
#include "platform/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

FileStatus matchOwner(FILE* model, FILE* target,
                      const std::string& targetPath) {
  struct stat from, to;
  if (fstat(fileno(model), &from) != 0 || fstat(fileno(target), &to) != 0)
    return lastSystemFailure("cannot read the owner of " + targetPath);
  // Both ids must match to skip fchown, which an unprivileged process may be refused.
  if (from.st_uid == to.st_uid && from.st_gid == to.st_gid)
    return FileStatus();
  if (fchown(fileno(target), from.st_uid, from.st_gid) != 0)
    return lastSystemFailure("cannot give " + targetPath +
                             " the owner and group of the archive");
  return FileStatus();
}
