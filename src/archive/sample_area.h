// The variable part of the archive grammar: how long a sample record is and
// where the file runs out inside it. Everything here decodes from bytes the
// caller has read and is told how many the file still holds, so both
// programs read the records once, in their own way, and measure them alike.
#ifndef ZKRUPDATE_ARCHIVE_SAMPLE_AREA_H_
#define ZKRUPDATE_ARCHIVE_SAMPLE_AREA_H_

#include <cstdint>

#include "archive/zkr_records.h"

// A record's header, its extension flag word and its extension length: the
// most that has to be read before the record's length is known.
const uint32_t kMaxRecordFixedLength = kSampleHeaderSize + 2 * kWordSize;

struct RecordShape {
  RecordHead head;  // header and flag word as stored; flag 0 when absent
  bool hasFlag;     // false for format code 100
  uint32_t extensionLength;
  uint32_t fixedLength;  // 32, 36 or 40
  uint64_t length;       // as stored
};

// The pieces of a record, in their order in the file.
enum class RecordPiece { kHeader, kExtensionFlag, kExtensionLength, kExtension, kData };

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

// The record's head once converted: a record without a flag word gets one,
// zero, and is then of format code 110, four bytes longer.
RecordHead convertedHead(const RecordShape& shape);
uint64_t convertedLength(const RecordShape& shape);

#endif  // ZKRUPDATE_ARCHIVE_SAMPLE_AREA_H_
