// How long a name may be on the drive that would hold it, counted as that
// drive counts. Linux's own filesystems count bytes; the drives of Windows
// (NTFS, FAT, exFAT) count UTF-16 units, whether the kernel or a FUSE
// driver serves them, and pathconf() gives their limit in bytes or not at
// all in their units. The kind is told by the filesystem's magic number,
// for FUSE by the driver's subtype or, where the driver names none, by the
// boot sector of what it serves.
#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

enum class Counting { kBytes, kUtf16, kUnknown };

const unsigned long kFuseMagic = 0x65735546;

Counting countingOfMagic(unsigned long magic) {
  switch (magic) {
    case 0x4d44:      // FAT, as msdos and vfat
    case 0x2011BAB0:  // exFAT
    case 0x5346544e:  // NTFS, the old driver
    case 0x7366746e:  // NTFS, ntfs3
      return Counting::kUtf16;
    default:
      return Counting::kBytes;
  }
}

// The drivers that say who they are.
Counting countingOfSubtype(const std::string& subtype) {
  for (const char* windows : {"ntfs-3g", "lowntfs-3g", "ntfs", "exfat",
                              "exfat-fuse", "fusefat", "fat", "vfat"})
    if (subtype == windows) return Counting::kUtf16;
  // Drivers that pass names on to a filesystem of Linux's own, or keep
  // them as bytes.
  for (const char* asBytes :
       {"sshfs", "bindfs", "mergerfs", "fuse2fs", "gocryptfs", "encfs",
        "fuse-overlayfs", "rclone", "s3fs", "squashfuse", "archivemount"})
    if (subtype == asBytes) return Counting::kBytes;
  return Counting::kUnknown;
}

bool isImage(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

// What a FUSE driver serves, by its boot sector: only a regular file or a
// block device is opened, never a device that an open or a read acts on.
Counting countingOfImage(const std::string& source) {
  struct stat info;
  if (stat(source.c_str(), &info) != 0 || !isImage(info))
    return Counting::kUnknown;
  int fd = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Counting::kUnknown;
  unsigned char sector[1084] = {};
  ssize_t got = -1;
  if (fstat(fd, &info) == 0 && isImage(info))
    got = pread(fd, sector, sizeof sector, 0);
  close(fd);
  if (got < 512) return Counting::kUnknown;
  if (std::memcmp(sector + 3, "NTFS    ", 8) == 0 ||
      std::memcmp(sector + 3, "EXFAT   ", 8) == 0 ||
      std::memcmp(sector + 54, "FAT1", 4) == 0 ||
      std::memcmp(sector + 82, "FAT32   ", 8) == 0)
    return Counting::kUtf16;
  // ext2, ext3 and ext4 (fuse2fs)
  if (got == sizeof sector && sector[1080] == 0x53 && sector[1081] == 0xEF)
    return Counting::kBytes;
  return Counting::kUnknown;
}

// The mount of `device` in /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT
// POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS", where the type of a
// FUSE mount is "fuse" or "fuseblk", with ".subtype" when the driver gives
// one. Names are written with octal escapes, which the source of an image
// rarely needs.
Counting countingOfFuseMount(dev_t device) {
  FILE* mounts = fopen("/proc/self/mountinfo", "re");
  if (!mounts) return Counting::kUnknown;
  const std::string wanted = std::to_string(major(device)) + ":" +
                             std::to_string(minor(device));
  Counting counting = Counting::kUnknown;
  char line[4096];
  while (fgets(line, sizeof line, mounts)) {
    char numbers[64];
    if (sscanf(line, "%*s %*s %63s", numbers) != 1 || wanted != numbers)
      continue;
    const char* rest = std::strstr(line, " - ");
    if (!rest) continue;
    char type[256], source[2048];
    if (sscanf(rest, " - %255s %2047s", type, source) != 2) continue;
    const char* dot = std::strchr(type, '.');
    counting = dot ? countingOfSubtype(dot + 1) : countingOfImage(source);
  }
  fclose(mounts);
  return counting;
}

// UTF-16 units: two for a character beyond U+FFFF, one for any other, and
// one for each byte that is not UTF-8, which such a drive refuses anyway.
uint64_t utf16Units(const std::string& name) {
  uint64_t units = 0;
  for (size_t at = 0; at < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
                    : lead >= 0xC0 ? 2 : 0;
    bool whole = length != 0 && at + length <= name.size();
    for (size_t i = 1; whole && i < length; ++i)
      whole = (static_cast<unsigned char>(name[at + i]) & 0xC0) == 0x80;
    if (!whole) length = 1;
    units += whole && length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

}  // namespace

bool nameLengthLimit(const std::string& path, NameLength* name) {
  size_t slash = path.rfind('/');
  const std::string last =
      slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  Counting counting = Counting::kBytes;
  struct statfs drive;
  struct stat info;
  if (statfs(folder.c_str(), &drive) == 0) {
    counting = countingOfMagic(static_cast<unsigned long>(drive.f_type));
    if (static_cast<unsigned long>(drive.f_type) == kFuseMagic)
      counting = stat(folder.c_str(), &info) == 0
                     ? countingOfFuseMount(info.st_dev)
                     : Counting::kUnknown;
  }
  if (counting == Counting::kUtf16) {
    name->length = utf16Units(last);
    name->limit = 255;  // NTFS, FAT and exFAT alike
    name->units = "UTF-16 units";
    return true;
  }
  errno = 0;
  long max = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (max <= 0) return false;  // no limit, or none it can tell
  name->limit = static_cast<uint64_t>(max);
  // A driver that does not say how it counts: the count that gives the
  // shorter length, so that no name the drive takes is refused; a name it
  // refuses all the same is refused by the calls.
  if (counting == Counting::kUnknown) {
    name->length = utf16Units(last);
    name->units = "UTF-16 units";
  } else {
    name->length = last.size();
    name->units = "bytes";
  }
  return true;
}
