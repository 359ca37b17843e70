#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file.h"

namespace {

// Bytes of the two files at the same places: its start, middle and end.
bool sameBytesWhereLooked(const File& a, const File& b, uint64_t length) {
  const uint64_t kPiece = 64 * 1024;
  const uint64_t piece = std::min(length, kPiece);
  std::vector<unsigned char> left(static_cast<size_t>(piece)),
      right(static_cast<size_t>(piece));
  for (uint64_t at : {uint64_t{0}, (length - piece) / 2, length - piece}) {
    if (!a.readExactlyAt(at, left.data(), left.size()).ok() ||
        !b.readExactlyAt(at, right.data(), right.size()).ok() ||
        std::memcmp(left.data(), right.data(), left.size()) != 0)
      return false;
  }
  return true;
}

}  // namespace

// Some drives do not keep a file's number across a change of name: sshfs
// numbers files by path, and its rename without replacing is a link and an
// unlink, which gives the new name a number of its own; SMB without server
// numbers does the same. There, a file of another number at the name is
// still this one if it holds the same bytes; another program's file holds
// them only if it is a copy of this very one.
NameHolds whatIsAt(const File& held, const std::string& path) {
  FileIdentity atName, now;
  if (!identityOfPath(path, &atName).ok()) return NameHolds::kAnotherFile;
  if (!atName.known) return NameHolds::kNothing;
  // Known first by what it was when it was opened, which is all a file let
  // go of still has.
  if (sameFile(atName, held.identity())) return NameHolds::kThisFile;
  if (!held.isOpen() || !held.currentIdentity(&now).ok())
    return NameHolds::kAnotherFile;
  if (sameFile(atName, now)) return NameHolds::kThisFile;
  // An empty file holds nothing to tell it by.
  if (atName.folder || atName.device != now.device ||
      atName.size != now.size || now.size == 0)
    return NameHolds::kAnotherFile;
  File other;
  if (!other.openForReading(path).ok() ||
      other.identity().size != now.size ||
      !sameBytesWhereLooked(held, other, now.size))
    return NameHolds::kAnotherFile;
  return NameHolds::kThisFile;
}
