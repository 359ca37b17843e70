// The fixed-size records of a ZKR archive and the functions that move them.
// Every number in an archive is a 32-bit little-endian word; the in-memory
// records hold host integers and are encoded word by word, so the code does
// not depend on the host's byte order or struct padding.
#ifndef ZKRUPDATE_ARCHIVE_ZKR_RECORDS_H_
#define ZKRUPDATE_ARCHIVE_ZKR_RECORDS_H_

#include <cstdint>
#include <cstdio>

const uint32_t kVersion130 = 0x130;
const uint32_t kVersion140 = 0x140;
const uint32_t kVersion150 = 0x150;

// A sample record of this format code lacks the extension flag word.
const uint32_t kFormatCodeWithoutFlag = 100;
const uint32_t kFormatCodeWithFlag = 110;

const uint32_t kHeaderSize = 24;
const uint32_t kIdHeaderSize = 12;
const uint32_t kSampleHeaderSize = 32;
const uint32_t kFoleyEntryHeadSize = 32;
const uint32_t kTransferFunctionTableSize = 36;
const uint32_t kWordSize = 4;

const uint32_t kIdEntrySize130 = 16;
const uint32_t kIdEntrySize140 = 24;
const uint32_t kIdEntrySize150 = 56;
const uint32_t kFoleyEntrySize130 = 140;
const uint32_t kFoleyEntrySize150 = 152;  // also the v140 size
const int kTransferFunctionsPerFoleyEntry = 3;

// v150 offsets are 32-bit words read back through a signed 32-bit file
// position, so no v150 archive may be longer than this.
const uint64_t kMaxArchiveLength = 2147483647;

// A v150 archive's sample area follows its header and ID table; computed in
// 64 bits, since a count from a beta file can push it past 32.
inline uint64_t v150SampleAreaStart(uint32_t idCount) {
  return kHeaderSize + uint64_t{kIdEntrySize150} * idCount;
}

struct ZKRheader {
  uint32_t version;
  uint32_t sampleCount;
  uint32_t idTableOffset;
  uint32_t foleyCount;
  uint32_t foleyTableOffset;
  uint32_t idCount;
};

struct ZKRidHeader {
  uint32_t soundId;
  uint32_t sampleOffset;
  uint32_t sampleSize;
};

struct ZKRsampleHeader {
  uint32_t word0;
  uint32_t formatCode;
  uint32_t sizeWord;
  uint32_t word3;
  uint32_t dataSize;
  uint32_t word5;
  uint32_t word6;
  uint32_t word7;
};

struct FoleyTableEntry {
  unsigned char bytes[kFoleyEntryHeadSize];
};

struct transferFunctionTable {
  unsigned char bytes[kTransferFunctionTableSize];
};

// A sample record's head as a v150 sound-ID entry copies it: the record's
// header and its extension flag word.
const uint32_t kRecordHeadSize = kSampleHeaderSize + kWordSize;
struct RecordHead {
  ZKRsampleHeader header;
  uint32_t extensionFlag;
};

// A sound-ID entry of any version. v130 holds the ID header and a legacy
// word; v140 adds two words; v150 drops the legacy word and adds a copy of
// the record head. Words a version lacks are zero.
struct ZKRidEntry {
  ZKRidHeader id;
  uint32_t legacyWord;
  uint32_t extraWord1;
  uint32_t extraWord2;
  RecordHead head;
};

// How the archives of one version are laid out.
struct ArchiveLayout {
  uint32_t version;  // kVersion130, kVersion140 or kVersion150
  uint32_t idEntrySize;
  uint32_t foleyEntrySize;
  // v150's ID table follows the header; a beta archive's header word
  // idTableOffset says where its table lies.
  bool idTableFollowsHeader;
};

inline constexpr ArchiveLayout kLayout130 = {
    kVersion130, kIdEntrySize130, kFoleyEntrySize130, false};
inline constexpr ArchiveLayout kLayout140 = {
    kVersion140, kIdEntrySize140, kFoleyEntrySize150, false};
inline constexpr ArchiveLayout kLayout150 = {
    kVersion150, kIdEntrySize150, kFoleyEntrySize150, true};

// The layout an archive with this version word is read with: 0x130 is
// v130, 0x150 v150, and every other word from 0x130 up is read as v140.
// Null for a word older than v130.
const ArchiveLayout* layoutForVersion(uint32_t versionWord);

// Where the sound-ID table starts.
inline uint64_t idTableStart(const ZKRheader& header,
                             const ArchiveLayout& layout) {
  return layout.idTableFollowsHeader ? kHeaderSize : header.idTableOffset;
}

// Records from and to bytes: each decode reads, and each encode writes,
// exactly the record's size on disk at `bytes`. The decoders are inline:
// zkrinfo runs them for each of a million records.
inline uint32_t decodeWord(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline ZKRheader decodeZKRheader(const unsigned char* p) {
  return {decodeWord(p),      decodeWord(p + 4),  decodeWord(p + 8),
          decodeWord(p + 12), decodeWord(p + 16), decodeWord(p + 20)};
}

inline ZKRidHeader decodeZKRidHeader(const unsigned char* p) {
  return {decodeWord(p), decodeWord(p + 4), decodeWord(p + 8)};
}

inline ZKRsampleHeader decodeZKRsampleHeader(const unsigned char* p) {
  return {decodeWord(p),      decodeWord(p + 4),  decodeWord(p + 8),
          decodeWord(p + 12), decodeWord(p + 16), decodeWord(p + 20),
          decodeWord(p + 24), decodeWord(p + 28)};
}

inline RecordHead decodeRecordHead(const unsigned char* p) {
  return {decodeZKRsampleHeader(p), decodeWord(p + kSampleHeaderSize)};
}

// `layout.idEntrySize` bytes; only v150 entries are ever written.
inline ZKRidEntry decodeIdEntry(const unsigned char* p,
                                const ArchiveLayout& layout) {
  ZKRidEntry entry = {};
  entry.id = decodeZKRidHeader(p);
  p += kIdHeaderSize;
  if (layout.version != kVersion150) {
    entry.legacyWord = decodeWord(p);
    p += kWordSize;
  }
  if (layout.version != kVersion130) {
    entry.extraWord1 = decodeWord(p);
    entry.extraWord2 = decodeWord(p + kWordSize);
    p += 2 * kWordSize;
  }
  if (layout.version == kVersion150) entry.head = decodeRecordHead(p);
  return entry;
}

FoleyTableEntry decodeFoleyTableEntry(const unsigned char* bytes);
transferFunctionTable decodeTransferFunctionTable(const unsigned char* bytes);

void encodeWord(uint32_t word, unsigned char* bytes);
void encodeZKRheader(const ZKRheader& header, unsigned char* bytes);
void encodeZKRidHeader(const ZKRidHeader& idHeader, unsigned char* bytes);
void encodeZKRsampleHeader(const ZKRsampleHeader& sampleHeader,
                           unsigned char* bytes);
void encodeFoleyTableEntry(const FoleyTableEntry& entry, unsigned char* bytes);
void encodeTransferFunctionTable(const transferFunctionTable& table,
                                 unsigned char* bytes);
void encodeRecordHead(const RecordHead& head, unsigned char* bytes);
void encodeV150IdEntry(const ZKRidEntry& entry, unsigned char* bytes);

// The nine words of a record head, in their order on disk.
const int kRecordHeadWords = 9;
void recordHeadWords(const RecordHead& head, uint32_t (&words)[9]);

// Each moves exactly one block with a single stream transfer and returns
// whether the whole block went through.
bool readZKRheader(ZKRheader& header, FILE* stream);
bool writeZKRheader(const ZKRheader& header, FILE* stream);
bool readZKRidHeader(ZKRidHeader& idHeader, FILE* stream);
bool writeZKRidHeader(const ZKRidHeader& idHeader, FILE* stream);
bool readZKRsampleHeader(ZKRsampleHeader& sampleHeader, FILE* stream);
bool writeZKRsampleHeader(const ZKRsampleHeader& sampleHeader, FILE* stream);
bool readFoleyTableEntry(FoleyTableEntry& entry, FILE* stream);
bool writeFoleyTableEntry(const FoleyTableEntry& entry, FILE* stream);
bool readTransferFunctionTable(transferFunctionTable& table, FILE* stream);
bool writeTransferFunctionTable(const transferFunctionTable& table,
                                FILE* stream);

#endif  // ZKRUPDATE_ARCHIVE_ZKR_RECORDS_H_
