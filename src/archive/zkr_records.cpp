/*
 * Turns the archive's fixed-size records into their bytes on disk and back, in memory or through a
 * stdio stream. Multi-word encoders place each field at an explicit offset and end in encodeWord,
 * while Foley entries and transfer function tables stay opaque bytes and are copied unchanged. The
 * word-based stream functions pass through a stack block of the record's disk size, so struct
 * padding never reaches the file. The stream position is the only state carried from one call to
 * the next.
 */
#include "archive/zkr_records.h"

#include <cstring>

// Each cast keeps the low eight bits, so 0x150 becomes the bytes 50 01 00 00.
void encodeWord(uint32_t word, unsigned char* p) {
  p[0] = static_cast<unsigned char>(word);
  p[1] = static_cast<unsigned char>(word >> 8);
  p[2] = static_cast<unsigned char>(word >> 16);
  p[3] = static_cast<unsigned char>(word >> 24);
}

// The result points to a shared constant, so the caller never frees it. Words above 0x150, such as
// 0x151, also reach the last return.
const ArchiveLayout* layoutForVersion(uint32_t versionWord) {
  if (versionWord < kVersion130) return nullptr;
  if (versionWord == kVersion130) return &kLayout130;
  if (versionWord == kVersion150) return &kLayout150;
  return &kLayout140;
}

// The field order below is the order of the words on disk.

void encodeZKRheader(const ZKRheader& h, unsigned char* p) {
  encodeWord(h.version, p);
  encodeWord(h.sampleCount, p + 4);
  encodeWord(h.idTableOffset, p + 8);
  encodeWord(h.foleyCount, p + 12);
  encodeWord(h.foleyTableOffset, p + 16);
  encodeWord(h.idCount, p + 20);
}

void encodeZKRidHeader(const ZKRidHeader& h, unsigned char* p) {
  encodeWord(h.soundId, p);
  encodeWord(h.sampleOffset, p + 4);
  encodeWord(h.sampleSize, p + 8);
}

void encodeZKRsampleHeader(const ZKRsampleHeader& h, unsigned char* p) {
  // The order of this list alone fixes the disk offsets: dataSize, the fifth word, lands at byte
  // 16.
  const uint32_t words[] = {h.word0,    h.formatCode, h.sizeWord, h.word3,
                            h.dataSize, h.word5,      h.word6,    h.word7};
  for (uint32_t word : words) {
    encodeWord(word, p);
    p += kWordSize;
  }
}

FoleyTableEntry decodeFoleyTableEntry(const unsigned char* p) {
  FoleyTableEntry entry;
  memcpy(entry.bytes, p, sizeof entry.bytes);
  return entry;
}

void encodeFoleyTableEntry(const FoleyTableEntry& entry, unsigned char* p) {
  memcpy(p, entry.bytes, sizeof entry.bytes);
}

transferFunctionTable decodeTransferFunctionTable(const unsigned char* p) {
  transferFunctionTable table;
  memcpy(table.bytes, p, sizeof table.bytes);
  return table;
}

void encodeTransferFunctionTable(const transferFunctionTable& table,
                                 unsigned char* p) {
  memcpy(p, table.bytes, sizeof table.bytes);
}

// Writes the flag word whatever the format code says, so the caller needs room for 36 bytes.
void encodeRecordHead(const RecordHead& head, unsigned char* p) {
  encodeZKRsampleHeader(head.header, p);
  encodeWord(head.extensionFlag, p + kSampleHeaderSize);
}

// The extra words land at 12 and 16 and the head at 20, which makes 20 + 36 = 56 bytes. legacyWord
// is not written.
void encodeV150IdEntry(const ZKRidEntry& entry, unsigned char* p) {
  encodeZKRidHeader(entry.id, p);
  encodeWord(entry.extraWord1, p + kIdHeaderSize);
  encodeWord(entry.extraWord2, p + kIdHeaderSize + kWordSize);
  encodeRecordHead(entry.head, p + kIdHeaderSize + 2 * kWordSize);
}

void recordHeadWords(const RecordHead& head, uint32_t (&words)[9]) {
  const ZKRsampleHeader& h = head.header;
  const uint32_t all[] = {h.word0, h.formatCode, h.sizeWord,
                          h.word3, h.dataSize,   h.word5,
                          h.word6, h.word7,      head.extensionFlag};
  memcpy(words, all, sizeof all);
}

// The stream functions move one record's bytes in one transfer, through
// the byte codecs above.

namespace {

// N comes from the array's type, so the transfer size cannot disagree with the buffer. One item of
// N bytes is requested, so a partial read counts as failure; end of file and a read error look the
// same here.
template <size_t N>
bool readBlock(unsigned char (&block)[N], FILE* stream) {
  return fread(block, N, 1, stream) == 1;
}

template <size_t N>
bool writeBlock(const unsigned char (&block)[N], FILE* stream) {
  // Success means the stream took the bytes; buffered data can still fail at a later flush or
  // close.
  return fwrite(block, N, 1, stream) == 1;
}

}  // namespace

bool readZKRheader(ZKRheader& header, FILE* stream) {
  unsigned char block[kHeaderSize];
  // Returning before the decode leaves the caller's header unchanged on failure.
  if (!readBlock(block, stream)) return false;
  header = decodeZKRheader(block);
  return true;
}

bool writeZKRheader(const ZKRheader& header, FILE* stream) {
  unsigned char block[kHeaderSize];
  encodeZKRheader(header, block);
  return writeBlock(block, stream);
}

bool readZKRidHeader(ZKRidHeader& idHeader, FILE* stream) {
  unsigned char block[kIdHeaderSize];
  if (!readBlock(block, stream)) return false;
  idHeader = decodeZKRidHeader(block);
  return true;
}

bool writeZKRidHeader(const ZKRidHeader& idHeader, FILE* stream) {
  unsigned char block[kIdHeaderSize];
  encodeZKRidHeader(idHeader, block);
  return writeBlock(block, stream);
}

bool readZKRsampleHeader(ZKRsampleHeader& sampleHeader, FILE* stream) {
  unsigned char block[kSampleHeaderSize];
  if (!readBlock(block, stream)) return false;
  sampleHeader = decodeZKRsampleHeader(block);
  return true;
}

bool writeZKRsampleHeader(const ZKRsampleHeader& sampleHeader, FILE* stream) {
  unsigned char block[kSampleHeaderSize];
  encodeZKRsampleHeader(sampleHeader, block);
  return writeBlock(block, stream);
}

bool readFoleyTableEntry(FoleyTableEntry& entry, FILE* stream) {
  // Reads straight into the caller's entry, so a failed read may leave it partly overwritten.
  return readBlock(entry.bytes, stream);
}

bool writeFoleyTableEntry(const FoleyTableEntry& entry, FILE* stream) {
  return writeBlock(entry.bytes, stream);
}

bool readTransferFunctionTable(transferFunctionTable& table, FILE* stream) {
  return readBlock(table.bytes, stream);
}

bool writeTransferFunctionTable(const transferFunctionTable& table,
                                FILE* stream) {
  return writeBlock(table.bytes, stream);
}
