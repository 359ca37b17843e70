// Who may do what with a file: its mode, ACL, extended attributes and owner
// (POSIX), its security descriptor (Windows). A converted archive is given
// its source's, so that it is no more open to others than the source was.
#ifndef ZKRUPDATE_PLATFORM_ACCESS_RIGHTS_H_
#define ZKRUPDATE_PLATFORM_ACCESS_RIGHTS_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "platform/file.h"

// Gives the new `file` the access rights of `model`: its ACL where it has
// one, else its mode bits (POSIX); its security descriptor where the one
// the folder gave differs (Windows). With `attributesToo`, its extended
// attributes as well, first: a read-only file takes none. What the file
// system or the process cannot hold fails nothing: each thing not kept is
// a phrase in *notKept, such as "ACL user::rw- ... (it has rw------- instead:
// REASON)", and the file is left no more open than `model` where the file
// system can say. Other failures fail.
Status matchAccessRights(const File& model, File& file, bool attributesToo,
                         std::vector<std::string>* notKept);

// Root converting a user's archive leaves it the user's.
Status matchOwner(const File& model, File& file);

// What the system takes from a file at a change of owner, and at each
// write by a process without the privilege to keep them: the setuid and
// setgid bits, and Linux's file capabilities (security.capability, gone at
// every write). The sticky bit goes with them.
struct Privileges {
  unsigned modeBits = 0;  // those of 07000 that the file took
  bool capability = false;
  std::string capabilityValue;
};

// Gives the new `file`, its owner set, those of `model`: where the file has
// another owner or group than `model`, its setuid or setgid bit would mean
// another account, and is not given. Each that the file does not take is a
// phrase in *notKept, such as "setgid bit (REASON)"; *kept says what it
// took, to be given again by restorePrivileges once the data is written.
// Nothing on Windows.
Status matchPrivileges(const File& model, File& file, Privileges* kept,
                       std::vector<std::string>* notKept);
Status restorePrivileges(File& file, const Privileges& kept,
                         std::vector<std::string>* notKept);

#endif  // ZKRUPDATE_PLATFORM_ACCESS_RIGHTS_H_
