#include "platform/access_rights.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace {

// Where the kernel keeps a file's ACL; "system.posix_acl_default" is a
// folder's and never a file's.
const char kAclName[] = "system.posix_acl_access";
// A file's capabilities, which the kernel removes at every write: given
// with the privileges, once the data is in.
const char kCapabilityName[] = "security.capability";

// The answers of a file system or process that cannot hold what was asked
// (FAT through FUSE, a security.* attribute for a user), as opposed to a
// failure of the disk.
bool notHeld(int error) {
  return error == ENOSYS || error == EPERM || error == ENOTSUP ||
         error == EOPNOTSUPP;
}

// False with errno set. Tried again while the value grows between the
// calls.
bool readAttribute(int fd, const char* name, std::string* value) {
  for (;;) {
    ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->assign(static_cast<size_t>(size), '\0');
    ssize_t got = fgetxattr(fd, name, &(*value)[0], value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool listAttributes(int fd, std::string* names) {
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    names->assign(static_cast<size_t>(size), '\0');
    ssize_t got = flistxattr(fd, &(*names)[0], names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

std::string rightsText(unsigned bits) {
  return std::string(bits & 4 ? "r" : "-") + (bits & 2 ? "w" : "-") +
         (bits & 1 ? "x" : "-");
}

std::string modeText(mode_t mode) {
  return rightsText((mode >> 6) & 7) + rightsText((mode >> 3) & 7) +
         rightsText(mode & 7);
}

// One entry of the kernel's ACL form: a little-endian version word 2, then
// per entry a 16-bit tag, 16-bit rights and a 32-bit user or group id.
struct AclEntry {
  unsigned tag = 0;
  unsigned rights = 0;
  uint32_t id = 0;
};

enum : unsigned {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20
};

bool decodeAcl(const std::string& bytes, std::vector<AclEntry>* entries) {
  auto at = [&](size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
  };
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0) return false;
  if ((at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24) != 2) return false;
  for (size_t i = 4; i < bytes.size(); i += 8) {
    AclEntry entry;
    entry.tag = at(i) | at(i + 1) << 8;
    entry.rights = (at(i + 2) | at(i + 3) << 8) & 7;
    entry.id = at(i + 4) | at(i + 5) << 8 | at(i + 6) << 16 |
               static_cast<uint32_t>(at(i + 7)) << 24;
    entries->push_back(entry);
  }
  return true;
}

// The ACL as a user sets it: "user::rw- user:4002:rw- group::--- ...".
std::string aclText(const std::vector<AclEntry>& entries) {
  std::string text;
  for (const AclEntry& entry : entries) {
    const char* tag = "?";
    bool withId = entry.tag == kUser || entry.tag == kGroup;
    switch (entry.tag) {
      case kUserObj:
      case kUser: tag = "user"; break;
      case kGroupObj:
      case kGroup: tag = "group"; break;
      case kMask: tag = "mask"; break;
      case kOther: tag = "other"; break;
    }
    if (!text.empty()) text += ' ';
    text += std::string(tag) + ":" + (withId ? std::to_string(entry.id) : "") +
            ":" + rightsText(entry.rights);
  }
  return text;
}

// The mode that stands for the ACL without it: the owner's, the owning
// group's as the mask lets it through, and everyone else's. The group bits
// of an ACL's mode are its mask, which would open the file to the owning
// group; named users and groups lose their access instead.
mode_t modeWithoutAcl(const std::vector<AclEntry>& entries) {
  unsigned user = 0, group = 0, mask = 7, other = 0;
  for (const AclEntry& entry : entries) {
    if (entry.tag == kUserObj) user = entry.rights;
    if (entry.tag == kGroupObj) group = entry.rights;
    if (entry.tag == kMask) mask = entry.rights;
    if (entry.tag == kOther) other = entry.rights;
  }
  return static_cast<mode_t>(user << 6 | (group & mask) << 3 | other);
}

// Copies every extended attribute but the system's own (the ACL among
// them, set apart). A value the file already has, such as a label the
// system gave it, is left as it is. Whatever does not go is told by name in
// *notKept, grouped by the reason, and fails nothing.
void copyAttributes(int from, int to, std::vector<std::string>* notKept) {
  std::vector<std::pair<std::string, std::vector<std::string>>> failed;
  auto fail = [&](const std::string& name, int error) {
    std::string reason = systemErrorText(error);
    for (auto& group : failed) {
      if (group.first == reason) {
        group.second.push_back(name);
        return;
      }
    }
    failed.push_back({reason, {name}});
  };
  std::string names;
  if (!listAttributes(from, &names)) {
    if (!notHeld(errno)) fail("", errno);
  }
  for (size_t start = 0; start < names.size();) {
    std::string name = names.c_str() + start;
    start += name.size() + 1;
    if (name.empty() || name.compare(0, 7, "system.") == 0 ||
        name == kCapabilityName)
      continue;
    std::string value, there;
    if (!readAttribute(from, name.c_str(), &value)) {
      if (errno != ENODATA) fail(name, errno);  // gone meanwhile: nothing
      continue;
    }
    if (readAttribute(to, name.c_str(), &there) && there == value) continue;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
      fail(name, errno);
  }
  for (const auto& group : failed) {
    const std::vector<std::string>& list = group.second;
    std::string text = list.size() == 1 && !list[0].empty()
                           ? "extended attribute "
                           : "extended attributes ";
    for (size_t i = 0; i < list.size(); ++i)
      text += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + list[i];
    if (!list[0].empty()) text += ' ';
    notKept->push_back(text + "(" + group.first + ")");
  }
}

// The mode, then the ACL of `from` on the new file `to`; see
// matchAccessRights.
Status setRights(int from, int to, const std::string& what,
                 std::vector<std::string>* notKept) {
  struct stat source;
  if (fstat(from, &source) != 0) return lastSystemFailure(what);
  const mode_t wanted = source.st_mode & 0777;
  std::string acl;
  std::vector<AclEntry> entries;
  bool hasAcl = readAttribute(from, kAclName, &acl);
  if (!hasAcl && errno != ENODATA && !notHeld(errno))
    return lastSystemFailure(what);
  // An ACL the kernel would not have written: its mask cannot be trusted,
  // so only the owner keeps access.
  mode_t first = wanted & 0700;
  if (!hasAcl)
    first = wanted;
  else if (decodeAcl(acl, &entries))
    first = modeWithoutAcl(entries);

  // An ACL the folder handed down would let others in whatever the mode
  // says. The new file is the owner's alone until the mode is set, and
  // then no more open than the source until its ACL is.
  if (fremovexattr(to, kAclName) != 0 && errno != ENODATA && !notHeld(errno))
    return lastSystemFailure(what);
  if (fchmod(to, first) != 0) {
    int error = errno;
    if (!notHeld(error)) return systemFailure(what, error);
    struct stat now;
    if (fstat(to, &now) != 0) return lastSystemFailure(what);
    // A file system that holds no rights gives every file the same mode,
    // most often the source's too. It holds no ACL either.
    if ((now.st_mode & 0777) != wanted)
      notKept->push_back("access rights " + modeText(wanted) + " (it has " +
                         modeText(now.st_mode & 0777) + ": " +
                         systemErrorText(error) + ")");
    return Status();
  }
  // The ACL after the mode: setting it sets the group bits to its mask.
  if (hasAcl && fsetxattr(to, kAclName, acl.data(), acl.size(), 0) != 0) {
    int error = errno;
    if (!notHeld(error) && error != EINVAL) return systemFailure(what, error);
    notKept->push_back("ACL " +
                       (entries.empty() ? std::string("(unreadable)")
                                        : aclText(entries)) +
                       " (it has " + modeText(first) + " instead: " +
                       systemErrorText(error) + ")");
  }
  return Status();
}

}  // namespace

Status matchAccessRights(const File& model, File& file, bool attributesToo,
                         std::vector<std::string>* notKept) {
  // The attributes first, while the file may still be written: a user.*
  // attribute needs the right to write.
  std::vector<std::string> attributes;
  if (attributesToo)
    copyAttributes(model.native(), file.native(), &attributes);
  Status status = setRights(model.native(), file.native(),
                            "cannot set the access rights of " + file.path(),
                            notKept);
  notKept->insert(notKept->end(), attributes.begin(), attributes.end());
  return status;
}

namespace {

const struct {
  unsigned bit;
  const char* name;
} kPrivilegeBits[] = {{S_ISUID, "setuid bit"},
                      {S_ISGID, "setgid bit"},
                      {S_ISVTX, "sticky bit"}};

// Sets the bits `wanted` beside the access rights the file has (and so its
// ACL's mask), and says which it took; what it did not take is told with
// `reason`, or the system's, in *notKept.
Status setPrivilegeBits(File& file, unsigned wanted, unsigned* took,
                        std::vector<std::string>* notKept) {
  const std::string what = "cannot set the access rights of " + file.path();
  struct stat now;
  if (fstat(file.native(), &now) != 0) return lastSystemFailure(what);
  std::string reason = "the system did not keep it";
  if (fchmod(file.native(), (now.st_mode & 0777) | wanted) != 0) {
    if (!notHeld(errno)) return lastSystemFailure(what);
    reason = systemErrorText(errno);
  } else if (fstat(file.native(), &now) != 0) {
    return lastSystemFailure(what);
  }
  *took = now.st_mode & wanted;
  for (const auto& b : kPrivilegeBits)
    if ((wanted & b.bit) && !(*took & b.bit))
      notKept->push_back(std::string(b.name) + " (" + reason + ")");
  return Status();
}

}  // namespace

Status matchPrivileges(const File& model, File& file, Privileges* kept,
                       std::vector<std::string>* notKept) {
  *kept = Privileges();
  struct stat from, to;
  if (fstat(model.native(), &from) != 0 || fstat(file.native(), &to) != 0)
    return lastSystemFailure("cannot set the access rights of " + file.path());
  unsigned wanted = from.st_mode & 07000;
  if ((wanted & S_ISUID) && to.st_uid != from.st_uid) {
    wanted &= ~unsigned{S_ISUID};
    notKept->push_back("setuid bit (it belongs to another user)");
  }
  if ((wanted & S_ISGID) && to.st_gid != from.st_gid) {
    wanted &= ~unsigned{S_ISGID};
    notKept->push_back("setgid bit (it belongs to another group)");
  }
  if (wanted != 0) {
    Status status = setPrivilegeBits(file, wanted, &kept->modeBits, notKept);
    if (!status.ok()) return status;
  }
  std::string value;
  if (!readAttribute(model.native(), kCapabilityName, &value)) {
    if (errno != ENODATA && !notHeld(errno))
      notKept->push_back(std::string("extended attribute ") +
                         kCapabilityName + " (" + systemErrorText(errno) + ")");
    return Status();
  }
  if (fsetxattr(file.native(), kCapabilityName, value.data(), value.size(),
                0) != 0) {
    notKept->push_back(std::string("extended attribute ") + kCapabilityName +
                       " (" + systemErrorText(errno) + ")");
    return Status();
  }
  kept->capability = true;
  kept->capabilityValue = value;
  return Status();
}

Status restorePrivileges(File& file, const Privileges& kept,
                         std::vector<std::string>* notKept) {
  if (kept.modeBits != 0) {
    unsigned took = 0;
    Status status = setPrivilegeBits(file, kept.modeBits, &took, notKept);
    if (!status.ok()) return status;
  }
  if (kept.capability &&
      fsetxattr(file.native(), kCapabilityName, kept.capabilityValue.data(),
                kept.capabilityValue.size(), 0) != 0)
    notKept->push_back(std::string("extended attribute ") + kCapabilityName +
                       " (" + systemErrorText(errno) + ")");
  return Status();
}

Status matchOwner(const File& model, File& file) {
  struct stat from, to;
  if (fstat(model.native(), &from) != 0 || fstat(file.native(), &to) != 0)
    return lastSystemFailure("cannot read the owner of " + file.path());
  if (from.st_uid == to.st_uid && from.st_gid == to.st_gid) return Status();
  if (fchown(file.native(), from.st_uid, from.st_gid) != 0)
    return lastSystemFailure("cannot give " + file.path() +
                             " the owner and group of the archive");
  return Status();
}
