// The variable part of the archive grammar: how long a sample record is and
// where the file runs out inside it. Everything here decodes from bytes the
// caller has read and is told how many the file still holds, so both
// programs read the records once, in their own way, and measure them alike.
#ifndef ZKRUPDATE_ARCHIVE_SAMPLE_AREA_H_
#define ZKRUPDATE_ARCHIVE_SAMPLE_AREA_H_

#include <cstddef>
#include <cstdint>

#include "archive/zkr_records.h"

// A record's header, its extension flag word and its extension length: the
// most that has to be read before the record's length is known.
const uint32_t kMaxRecordFixedLength = kSampleHeaderSize + 2 * kWordSize;

// Whether a record of this format code has the extension flag word.
inline bool hasFlagWord(uint32_t formatCode) {
  return formatCode != kFormatCodeWithoutFlag;
}
// Whether a record with this flag word has an extension, and before it the
// word that gives the extension's length. A record without a flag word
// reads as flag 0.
inline bool hasExtension(uint32_t extensionFlag) { return extensionFlag != 0; }
// What a record of this head holds before its extension: 32, 36 or 40.
inline uint32_t fixedLengthOf(const RecordHead& head) {
  return kSampleHeaderSize +
         (hasFlagWord(head.header.formatCode) ? kWordSize : 0) +
         (hasExtension(head.extensionFlag) ? kWordSize : 0);
}

struct RecordShape {
  RecordHead head;  // header and flag word as stored; flag 0 when absent
  bool hasFlag;     // false for format code 100
  uint32_t extensionLength;
  uint32_t fixedLength;  // 32, 36 or 40
  uint64_t length;       // as stored
};

// The pieces of a record, in their order in the file.
enum class RecordPiece {
  kHeader,
  kExtensionFlag,
  kExtensionLength,
  kExtension,
  kData
};

// "header", "extension flag", "extension length", "extension", "data".
const char* recordPieceName(RecordPiece piece);

// The piece the file ends inside.
struct RecordGap {
  RecordPiece piece;
  uint64_t offset;  // where the piece starts, from the record's start
  uint64_t needed;  // its length
};

// Measures the record whose first min(kMaxRecordFixedLength, remaining)
// bytes are at `bytes`, `remaining` being how many the file holds from the
// record's start on. False, with *gap, when the file ends inside a piece.
bool measureRecord(const unsigned char* bytes, uint64_t remaining,
                   RecordShape* shape, RecordGap* gap);

// The same for a record whose kMaxRecordFixedLength bytes are all at
// `bytes`: its head and length, or false where it does not fit in the
// `remaining` bytes, which measureRecord then tells more of. Inline: a
// walk measures a million records with it.
inline bool measureHeldRecord(const unsigned char* bytes, uint64_t remaining,
                              RecordHead* head, uint64_t* length) {
  head->header = decodeZKRsampleHeader(bytes);
  head->extensionFlag = hasFlagWord(head->header.formatCode)
                            ? decodeWord(bytes + kSampleHeaderSize)
                            : 0;
  const uint64_t extension =
      hasExtension(head->extensionFlag)
          ? decodeWord(bytes + kSampleHeaderSize + kWordSize)
          : 0;
  *length = fixedLengthOf(*head) + extension + head->header.dataSize;
  return *length <= remaining;
}

// The shape of a record that a walk found whole, from its head and its
// length alone: what is not header, words or data is extension. Inline: a
// listing takes a million of them.
inline RecordShape shapeOfWalkedRecord(const RecordHead& head, uint64_t length) {
  RecordShape shape;
  shape.head = head;
  shape.hasFlag = hasFlagWord(head.header.formatCode);
  shape.length = length;
  shape.fixedLength = fixedLengthOf(head);
  shape.extensionLength =
      hasExtension(head.extensionFlag)
          ? static_cast<uint32_t>(length - shape.fixedLength -
                                  head.header.dataSize)
          : 0;
  return shape;
}


// The record's head once converted: a record without a flag word gets one,
// zero, and is then of format code 110, four bytes longer.
RecordHead convertedHead(const RecordShape& shape);
uint64_t convertedLength(const RecordShape& shape);

// Where the sample area starts. v150 places it after the ID table; a beta
// archive keeps it in the first sound-ID entry's sampleOffset, a word the
// caller reads at sampleAreaWordOffset, except where the archive has no
// records and no Foley entries: it then has no sample area and nothing
// after its header is read.
bool hasSampleArea(const ZKRheader& header, const ArchiveLayout& layout);
bool sampleAreaStartIsStored(const ArchiveLayout& layout);
uint64_t sampleAreaWordOffset(const ZKRheader& header,
                              const ArchiveLayout& layout);
// `word` holds the kWordSize bytes at sampleAreaWordOffset where the start
// is stored, and is not read otherwise.
uint64_t locateSampleArea(const ZKRheader& header, const ArchiveLayout& layout,
                          const unsigned char* word);

// Where the Foley table starts: the header's word in v150, right after the
// sample area in a beta archive.
uint64_t foleyTableStart(const ZKRheader& header, const ArchiveLayout& layout,
                         uint64_t sampleAreaEnd);

// Why a walk stopped short of its records.
struct RecordFault {
  uint32_t index;    // the record's
  uint64_t start;    // where the record starts in the file
  bool pastOffsets;  // it starts past what a 32-bit offset can name
  RecordGap gap;     // otherwise, the piece the file ends inside
};

// The sample records, one after another from the area's start, read by the
// caller in whatever way suits it:
//
//   SampleWalk walk(start, header.sampleCount, fileLength);
//   while (!walk.done()) {
//     size_t count;
//     if (!walk.bytesToRead(&count, &fault)) ...
//     const unsigned char* bytes = <count bytes at walk.at()>;
//     if (!walk.step(bytes, &shape, &fault)) ...
//   }
class SampleWalk {
 public:
  SampleWalk(uint64_t start, uint32_t count, uint64_t fileLength)
      : at_(start), count_(count), fileLength_(fileLength) {}

  bool done() const { return index_ == count_; }
  uint32_t index() const { return index_; }  // the next record's
  uint64_t at() const { return at_; }        // where it starts

  // How many of the next record's bytes step() needs, all inside the file.
  // False, with *fault, where no record can start at at(): past what a
  // 32-bit offset names, or with no room for its header.
  bool bytesToRead(size_t* count, RecordFault* fault) const {
    if (at_ > UINT32_MAX) {
      *fault = {index_, at_, true, {}};
      return false;
    }
    uint64_t remaining = at_ < fileLength_ ? fileLength_ - at_ : 0;
    if (remaining < kSampleHeaderSize) {
      *fault = {
          index_, at_, false, {RecordPiece::kHeader, 0, kSampleHeaderSize}};
      return false;
    }
    *count = remaining < kMaxRecordFixedLength ? static_cast<size_t>(remaining)
                                               : size_t{kMaxRecordFixedLength};
    return true;
  }

  // Measures the next record from the bytes bytesToRead asked for, and
  // moves past it.
  bool step(const unsigned char* bytes, RecordShape* shape,
            RecordFault* fault) {
    RecordGap gap;
    if (!measureRecord(bytes, fileLength_ - at_, shape, &gap)) {
      *fault = {index_, at_, false, gap};
      return false;
    }
    at_ += shape->length;
    ++index_;
    return true;
  }

  // Moves past the next record, which the caller measured as step() would
  // and found to fit in the file.
  void skipMeasured(uint64_t length) {
    at_ += length;
    ++index_;
  }

 private:
  uint64_t at_;
  uint32_t index_ = 0;
  uint32_t count_;
  uint64_t fileLength_;
};

// The length of a body as the conversion writes it after the v150 ID
// table: the `sourceBytes` of sample records and Foley table it is made of,
// a flag word for each record that lacks one, and the tail words a v130
// Foley entry gains.
uint64_t convertedBodyLength(const ArchiveLayout& layout, uint64_t sourceBytes,
                             uint64_t recordsWithoutFlag,
                             uint64_t foleyEntries);

// The same, foreseen before any record is read, from the file's length
// alone: every byte from the sample area's start to the end but the ID
// table where that lies in between, as many Foley entries as those bytes
// can hold, and a flag word counted for every record. At most 4 bytes a
// record too many, and whatever follows the Foley table.
uint64_t foreseenBodyLength(const ZKRheader& header,
                            const ArchiveLayout& layout,
                            uint64_t sampleAreaStart, uint64_t fileLength);

#endif  // ZKRUPDATE_ARCHIVE_SAMPLE_AREA_H_
