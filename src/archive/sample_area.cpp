/*
 * Measures sample records from bytes the caller has read, and derives from the archive header
 * where the sample area and Foley table lie and how long the converted body becomes.
 * measureRecord() fills a RecordShape, from which convertedHead() and convertedLength() give the
 * record's converted form. Nothing here reads a file or keeps state between calls.
 */
#include "archive/sample_area.h"

#include <algorithm>

const char* recordPieceName(RecordPiece piece) {
  switch (piece) {
    case RecordPiece::kHeader:
      return "header";
    case RecordPiece::kExtensionFlag:
      return "extension flag";
    case RecordPiece::kExtensionLength:
      return "extension length";
    case RecordPiece::kExtension:
      return "extension";
    case RecordPiece::kData:
      return "data";
  }
  return "record";
}

namespace {

// Whether the piece of `needed` bytes at `at` lies inside the `remaining`
// bytes; `at` never passes `remaining`, the pieces before it having fitted.
inline bool fits(uint64_t at, uint64_t needed, uint64_t remaining,
                 RecordPiece piece, RecordGap* gap) {
  // Subtracting keeps the test free of overflow, but relies on at <= remaining. A piece of length
  // 0 fits even at the very end.
  if (needed <= remaining - at) return true;
  *gap = {piece, at, needed};
  return false;
}

}  // namespace

// Each piece is checked before it is decoded, so a short buffer at the file's end is not overrun.
// On failure the shape is only partly filled.
bool measureRecord(const unsigned char* bytes, uint64_t remaining,
                   RecordShape* shape, RecordGap* gap) {
  if (!fits(0, kSampleHeaderSize, remaining, RecordPiece::kHeader, gap))
    return false;
  shape->head.header = decodeZKRsampleHeader(bytes);
  shape->head.extensionFlag = 0;
  shape->extensionLength = 0;
  shape->hasFlag = hasFlagWord(shape->head.header.formatCode);
  uint64_t at = kSampleHeaderSize;
  if (shape->hasFlag) {
    if (!fits(at, kWordSize, remaining, RecordPiece::kExtensionFlag, gap))
      return false;
    shape->head.extensionFlag = decodeWord(bytes + at);
    at += kWordSize;
  }
  if (hasExtension(shape->head.extensionFlag)) {
    if (!fits(at, kWordSize, remaining, RecordPiece::kExtensionLength, gap))
      return false;
    shape->extensionLength = decodeWord(bytes + at);
    at += kWordSize;
  }
  // Set before the extension and data are added. With a flag, an 8-byte extension and 100 data
  // bytes, fixedLength is 40 and length 148.
  shape->fixedLength = static_cast<uint32_t>(at);
  if (!fits(at, shape->extensionLength, remaining, RecordPiece::kExtension,
            gap))
    return false;
  at += shape->extensionLength;
  if (!fits(at, shape->head.header.dataSize, remaining, RecordPiece::kData,
            gap))
    return false;
  shape->length = at + shape->head.header.dataSize;
  return true;
}

RecordHead convertedHead(const RecordShape& shape) {
  RecordHead head = shape.head;
  if (!shape.hasFlag) {
    head.header.formatCode = kFormatCodeWithFlag;
    // Grows by the same four bytes that convertedLength() adds, so both must change together.
    head.header.sizeWord += kWordSize;
    head.extensionFlag = 0;
  }
  return head;
}

uint64_t convertedLength(const RecordShape& shape) {
  return shape.length + (shape.hasFlag ? 0 : kWordSize);
}

bool hasSampleArea(const ZKRheader& header, const ArchiveLayout& layout) {
  // Where the start is not stored it can be computed from the ID count, so even an archive without
  // records has an area.
  return !sampleAreaStartIsStored(layout) || header.sampleCount != 0 ||
         header.foleyCount != 0;
}

bool sampleAreaStartIsStored(const ArchiveLayout& layout) {
  return !layout.idTableFollowsHeader;
}

uint64_t sampleAreaWordOffset(const ZKRheader& header,
                              const ArchiveLayout& layout) {
  return idTableStart(header, layout) + kWordSize;
}

uint64_t locateSampleArea(const ZKRheader& header, const ArchiveLayout& layout,
                          const unsigned char* word) {
  if (!sampleAreaStartIsStored(layout))
    return v150SampleAreaStart(header.idCount);
  return decodeWord(word);
}

uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         uint64_t sampleAreaEnd) {
  if (layout.version == kVersion150) return header.foleyTableOffset;
  return sampleAreaEnd;
}

uint64_t convertedBodyLength(const ArchiveLayout& layout, uint64_t sourceBytes,
                             uint64_t recordsWithoutFlag,
                             uint64_t foleyEntries) {
  // The entry size is subtracted before widening, so it must not exceed kFoleyEntrySize150.
  return sourceBytes + uint64_t{kWordSize} * recordsWithoutFlag +
         uint64_t{kFoleyEntrySize150 - layout.foleyEntrySize} * foleyEntries;
}

uint64_t foreseenBodyLength(const ZKRheader& header,
                            const ArchiveLayout& layout,
                            uint64_t sampleAreaStart, uint64_t fileLength) {
  if (header.sampleCount == 0 && header.foleyCount == 0) return 0;
  // A start past the file's end counts as nothing to read instead of wrapping.
  uint64_t read =
      fileLength > sampleAreaStart ? fileLength - sampleAreaStart : 0;
  uint64_t idTable = uint64_t{header.idCount} * layout.idEntrySize;
  // A table placed before the area is not among these bytes. With 1000 bytes left, 200 of them ID
  // table, five records and no Foley entries, the result is 800 + 5 * 4 = 820.
  if (idTableStart(header, layout) >= sampleAreaStart && idTable <= read)
    read -= idTable;
  // Only entries that the file has room for can be read; the pass stops at
  // the first that it lacks.
  uint64_t foleyEntries =
      std::min<uint64_t>(header.foleyCount, read / layout.foleyEntrySize);
  return convertedBodyLength(layout, read, header.sampleCount, foleyEntries);
}
