#include "archive/zkr_records.h"

namespace {

uint32_t decodeWord(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void encodeWord(uint32_t word, unsigned char* p) {
  p[0] = static_cast<unsigned char>(word);
  p[1] = static_cast<unsigned char>(word >> 8);
  p[2] = static_cast<unsigned char>(word >> 16);
  p[3] = static_cast<unsigned char>(word >> 24);
}

// Records made only of words share one block codec; the field order below is
// the order of the words on disk.
template <size_t N>
bool readWords(uint32_t* const (&fields)[N], FILE* stream) {
  unsigned char block[N * 4];
  if (fread(block, sizeof block, 1, stream) != 1) return false;
  for (size_t i = 0; i < N; ++i) *fields[i] = decodeWord(block + 4 * i);
  return true;
}

template <size_t N>
bool writeWords(const uint32_t (&words)[N], FILE* stream) {
  unsigned char block[N * 4];
  for (size_t i = 0; i < N; ++i) encodeWord(words[i], block + 4 * i);
  return fwrite(block, sizeof block, 1, stream) == 1;
}

}  // namespace

bool readZKRheader(ZKRheader& h, FILE* stream) {
  uint32_t* const fields[] = {&h.version,    &h.sampleCount,
                              &h.idTableOffset, &h.foleyCount,
                              &h.foleyTableOffset, &h.idCount};
  return readWords(fields, stream);
}

bool writeZKRheader(const ZKRheader& h, FILE* stream) {
  const uint32_t words[] = {h.version,    h.sampleCount,      h.idTableOffset,
                            h.foleyCount, h.foleyTableOffset, h.idCount};
  return writeWords(words, stream);
}

bool readZKRidHeader(ZKRidHeader& h, FILE* stream) {
  uint32_t* const fields[] = {&h.soundId, &h.sampleOffset, &h.sampleSize};
  return readWords(fields, stream);
}

bool writeZKRidHeader(const ZKRidHeader& h, FILE* stream) {
  const uint32_t words[] = {h.soundId, h.sampleOffset, h.sampleSize};
  return writeWords(words, stream);
}

bool readZKRsampleHeader(ZKRsampleHeader& h, FILE* stream) {
  uint32_t* const fields[] = {&h.word0,    &h.formatCode, &h.sizeWord,
                              &h.word3,    &h.dataSize,   &h.word5,
                              &h.word6,    &h.word7};
  return readWords(fields, stream);
}

bool writeZKRsampleHeader(const ZKRsampleHeader& h, FILE* stream) {
  const uint32_t words[] = {h.word0,    h.formatCode, h.sizeWord, h.word3,
                            h.dataSize, h.word5,      h.word6,    h.word7};
  return writeWords(words, stream);
}

bool readFoleyTableEntry(FoleyTableEntry& entry, FILE* stream) {
  return fread(entry.bytes, sizeof entry.bytes, 1, stream) == 1;
}

bool writeFoleyTableEntry(const FoleyTableEntry& entry, FILE* stream) {
  return fwrite(entry.bytes, sizeof entry.bytes, 1, stream) == 1;
}

bool readTransferFunctionTable(transferFunctionTable& table, FILE* stream) {
  return fread(table.bytes, sizeof table.bytes, 1, stream) == 1;
}

bool writeTransferFunctionTable(const transferFunctionTable& table,
                                FILE* stream) {
  return fwrite(table.bytes, sizeof table.bytes, 1, stream) == 1;
}

bool readWord(uint32_t& word, FILE* stream) {
  uint32_t* const fields[] = {&word};
  return readWords(fields, stream);
}

bool writeWord(uint32_t word, FILE* stream) {
  const uint32_t words[] = {word};
  return writeWords(words, stream);
}
