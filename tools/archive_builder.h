// Builds ZKR archives from a plain description, for the demo and the tests.
// It encodes every word itself rather than through the program's record
// functions, so a test that compares the two catches a fault in either.
#ifndef ZKRUPDATE_TOOLS_ARCHIVE_BUILDER_H_
#define ZKRUPDATE_TOOLS_ARCHIVE_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RecordPlan {
  uint32_t formatCode = 110;
  uint32_t sizeWord = 0;
  uint32_t opaque[5] = {0, 0, 0, 0, 0};  // header words 0, 3, 5, 6, 7
  uint32_t extensionFlag = 0;            // not written for format code 100
  Bytes extension;                       // written when the flag is non-zero
  Bytes data;
};

struct IdPlan {
  uint32_t soundId = 0;
  int record = 0;            // index into the records, or -1 for `offset`
  uint32_t offset = 0;       // used when record is -1: points nowhere
  uint32_t size = 0;         // used when record is -1
  uint32_t legacyWord = 0;
  uint32_t extraWord1 = 0;   // v140 only
  uint32_t extraWord2 = 0;   // v140 only
};

struct FoleyPlan {
  Bytes head;                          // 32 bytes
  Bytes tables[3];                     // 36 bytes each
  uint32_t tailWords[3] = {0, 0, 0};   // v140 only
};

struct ArchivePlan {
  uint32_t version = 0x140;
  std::vector<RecordPlan> records;
  std::vector<IdPlan> ids;  // the first must name the first record
  std::vector<FoleyPlan> foley;
  uint32_t foleyTableOffsetWord = 0xF0F0F0F0;  // never read by a converter
  // Bytes between the header and the IDs. With no IDs, 8 or more of them
  // make room for the word that locates the sample area.
  uint32_t paddingBeforeIds = 0;
};

// The archive as a beta layout (v130 or any other version: v140 form).
Bytes buildBetaArchive(const ArchivePlan& plan);

// The v150 archive that converting buildBetaArchive(plan) must give.
Bytes buildV150Archive(const ArchivePlan& plan);

// Where record i starts in the beta archive.
uint32_t betaRecordOffset(const ArchivePlan& plan, size_t index);

// A deterministic run of bytes, different for each seed.
Bytes patternBytes(size_t count, uint32_t seed);

// A record, ID and Foley mix that exercises every kind of record.
ArchivePlan sampleArchivePlan(uint32_t version);

void putWord(Bytes& bytes, size_t offset, uint32_t word);
uint32_t getWord(const Bytes& bytes, size_t offset);

bool writeFileBytes(const std::string& path, const Bytes& bytes);
bool readFileBytes(const std::string& path, Bytes* bytes);

#endif  // ZKRUPDATE_TOOLS_ARCHIVE_BUILDER_H_
