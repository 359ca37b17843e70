// v150 archives, each made inconsistent in one way, with the sentence that
// reports it: the check's unit tests and the program's both read them.
#ifndef ZKRUPDATE_TESTS_INFO_CHECK_ARCHIVE_CASES_H_
#define ZKRUPDATE_TESTS_INFO_CHECK_ARCHIVE_CASES_H_

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"

// The converted sample archive: five 56-byte IDs at 24 (naming records 0,
// 2, 1, 2, 3), records at 304 (86 bytes), 390 (69), 459 (67, with a 7-byte
// extension) and 526 (36), two Foley entries at 562, 866 bytes in all.
inline Bytes goodV150() { return buildV150Archive(sampleArchivePlan(0x140)); }

// Overwrites one word of a freshly built sound archive, at a byte offset from the start of the
// file. Nothing moves and the length stays 866, so the remaining-byte counts in the expected
// sentences can be worked out from it: 866 - 24 = 842 for the ID table.
inline Bytes patched(size_t offset, uint32_t word) {
  Bytes bytes = goodV150();
  putWord(bytes, offset, word);
  return bytes;
}

// Puts path in for each PATH in an expected sentence. The search starts over after every
// replacement and ends when no PATH is left, so path must not contain that word itself.
inline std::string withPath(std::string text, const std::string& path) {
  for (size_t at; (at = text.find("PATH")) != std::string::npos;)
    text.replace(at, 4, path);
  return text;
}

// One broken archive and the sentence it must give. The bytes come from a function, so each
// archive is built when its case runs; the sentence holds PATH until withPath fills it in.
struct CorruptCase {
  const char* name;
  std::function<Bytes()> bytes;
  const char* expectedError;  // after "Error: "
};

// Offsets are written as a start plus a field's place. In the header, 4 is sampleCount, 16
// foleyTableOffset and 20 idCount. In a 56-byte ID entry, 4 is sampleOffset, 8 sampleSize and 20
// the start of the 36-byte head copy, so 24 + 56 + 52 = 132 is entry 1's copy of head byte 32, the
// extensionFlag. In a record, 4 is formatCode, 16 the data size and 36 the extension length.
inline std::vector<CorruptCase> corruptCases() {
  // The record limit is a quotient: 866 - 304 = 562 bytes, and 562 / 32 rounds down to 17, as the
  // shortest head is 32 bytes, without the flag word.
  return {
      {"shorter than its header", [] { return Bytes(20, 0); },
       "PATH: offset 0: the file ends inside the 24-byte main header, which "
       "needs 24 bytes; only 20 remain"},
      {"an ID table past the end", [] { return patched(20, 16); },
       "PATH: offset 24: the file ends inside the sound-ID table of 16 "
       "56-byte entries, which needs 896 bytes; only 842 remain"},
      {"more records than the file can hold", [] { return patched(4, 100); },
       "PATH: offset 4: sampleCount claims 100 sample records, but the 562 "
       "bytes from offset 304 to the end hold at most 17"},
      {"a record's data past the end", [] { return patched(526 + 16, 400); },
       "PATH: offset 562: the file ends inside sample record 3's data, which "
       "needs 400 bytes; only 304 remain"},
      {"a record's extension past the end",
       [] { return patched(459 + 36, 1000); },
       "PATH: offset 499: the file ends inside sample record 2's extension, "
       "which needs 1000 bytes; only 367 remain"},
      {"a record of format code 100", [] { return patched(390 + 4, 100); },
       "PATH: offset 394: sample record 1 has format code 100, which a v150 "
       "archive never holds"},
      {"foleyTableOffset off by four", [] { return patched(16, 566); },
       "PATH: offset 16: foleyTableOffset is 566, but the sample area ends "
       "at offset 562"},
      {"one record fewer than the area holds", [] { return patched(4, 3); },
       "PATH: offset 16: foleyTableOffset is 562, but the sample area ends "
       "at offset 526"},
      {"a Foley table cut short",
       [] {
         // One byte less leaves 865 - 562 = 303 for a table of 2 * 152 = 304.
         Bytes b = goodV150();
         b.pop_back();
         return b;
       },
       "PATH: offset 562: the file ends inside the Foley table of 2 152-byte "
       "entries, which needs 304 bytes; only 303 remain"},
      {"bytes after the Foley table",
       [] {
         // The Foley table ends at 562 + 304 = 866, so the first added byte is the one reported.
         // Zero bytes are refused there too, not taken as padding.
         Bytes b = goodV150();
         b.insert(b.end(), 4, 0);
         return b;
       },
       "PATH: offset 866: the file goes on for 4 bytes after the end of the "
       "Foley table"},
      {"an ID between records, with a record head",
       [] { return patched(24 + 56 + 4, 460); },
       "PATH: offset 84: sound ID 0xA0000002 (entry 1) points at offset 460, "
       "where no sample record starts, yet its copy of a record head is not "
       "zero"},
      {"an ID left at its beta offset", [] { return patched(24 + 4, 152); },
       "PATH: offset 28: sound ID 0xA0000001 (entry 0) points at offset 152, "
       "where no sample record starts, yet its copy of a record head is not "
       "zero"},
      {"a sampleSize that is not the record's length",
       [] { return patched(24 + 2 * 56 + 8, 70); },
       "PATH: offset 144: sound ID 0xA0000003 (entry 2) has sampleSize 70, "
       "but sample record 1 at offset 390 is 69 bytes long"},
      {"a head copy still of format code 100",
       [] { return patched(24 + 20 + 4, 100); },
       "PATH: offset 48: sound ID 0xA0000001 (entry 0)'s copy of formatCode "
       "is 0x00000064, but sample record 0 at offset 304 holds 0x0000006E"},
      {"a head copy with the wrong flag word",
       [] { return patched(24 + 56 + 52, 0); },
       "PATH: offset 132: sound ID 0xA0000002 (entry 1)'s copy of "
       "extensionFlag is 0x00000000, but sample record 2 at offset 459 holds "
       "0x80000000"},
      {"a head copy with a changed opaque word",
       [] { return patched(24 + 3 * 56 + 48, 1); },
       "PATH: offset 240: sound ID 0xA0000004 (entry 3)'s copy of word 7 is "
       "0x00000001, but sample record 2 at offset 459 holds 0x00000000"},
  };
}

#endif  // ZKRUPDATE_TESTS_INFO_CHECK_ARCHIVE_CASES_H_
