/*
 * Opens the archive, decodes its main header, and measures what the file claims against its real
 * length. openSource comes first, then readSourceHeader, which sets the version that the later
 * decisions go by. The size checks pair a test with a text for its failure; the texts have no
 * subject, so the caller puts the path in front.
 */
#include "migration/source.h"

#include "archive/archive_text.h"

namespace {

uint64_t roomFrom(const Source& source, uint64_t position) {
  const uint64_t length = source.file.length();
  // The subtraction is unsigned and would wrap past the end: with a length of 100, position 90
  // leaves 10 and position 120 leaves 0.
  return position < length ? length - position : 0;
}

}  // namespace

Status openSource(const std::string& path, Source* source) {
  Status status = source->file.openToReplace(path);
  if (status.inUse())
    return failure(Status::kInUse,
                   path +
                       " is in use by another program; close it and "
                       "drop the file again");
  return status;
}

Status readSourceHeader(Source* source) {
  // Checked before the read, so that a short file is told as truncated, with its numbers.
  if (!sourceHolds(*source, 0, kHeaderSize))
    return failure(
        Status::kTruncated,
        source->file.path() + " " +
            endsInside(*source, 0, kHeaderSize, "its 24-byte main header"));
  unsigned char bytes[kHeaderSize];
  Status status = source->file.readExactlyAt(0, bytes, kHeaderSize);
  if (!status.ok()) return status;
  source->header = decodeZKRheader(bytes);
  // Still ok() when the layout is null: ask versionRefusal before using it.
  source->layout = layoutForVersion(source->header.version);
  return Status();
}

const char* versionRefusal(uint32_t version) {
  if (version == kVersion150)
    return "File is already v150! No need to update it!";
  if (version < kVersion130)
    return "File version is earlier than v130! Can't be processed!";
  return nullptr;
}

std::string endsInside(const Source& source, uint64_t position, uint64_t count,
                       const std::string& what) {
  // A position right at the end is not "before" it: it goes on below, with 0 bytes remaining.
  if (position > source.file.length())
    return endsBefore(source.file.length(), position, count, what);
  return "ends inside " + what + ": it needs " + std::to_string(count) +
         " bytes at offset " + std::to_string(position) + ", only " +
         std::to_string(roomFrom(source, position)) + " remain";
}

bool sourceCouldHold(const Source& source, uint64_t count, uint32_t itemSize,
                     uint64_t position) {
  // Divides because count * itemSize could overflow. With 100 bytes left and items of 40, 2 fit
  // and 3 do not; a count of 0 fits anywhere. itemSize must not be 0.
  return count <= roomFrom(source, position) / itemSize;
}

std::string claimsTooMany(const Source& source, uint64_t count,
                          uint32_t itemSize, uint64_t position,
                          const char* items) {
  const uint64_t room = roomFrom(source, position);
  const std::string claim = "claims " + std::to_string(count) + " " + items;
  if (room == 0)
    return claim + ", which would begin " +
           (position == source.file.length() ? "where it ends" : "past its end") +
           " (it is " + std::to_string(source.file.length()) + " bytes long)";
  // Rounds down as sourceCouldHold does, so text and test agree; 10 bytes for items of 40 give
  // "none".
  const uint64_t most = room / itemSize;
  return claim + ", but the " + std::to_string(room) + " bytes from offset " +
         std::to_string(position) + " to its end hold " +
         (most == 0 ? std::string("none") : "at most " + std::to_string(most));
}

bool knownBetaVersion(const Source& source) {
  // Narrower than versionRefusal: 0x135 is converted, yet is not known here.
  return source.header.version == kVersion130 ||
         source.header.version == kVersion140;
}
