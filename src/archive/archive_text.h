// Archive words as both programs write them in their messages.
#ifndef ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_
#define ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// "0x00000140": eight upper-case hexadecimal digits.
std::string hexWord(uint32_t word);
// The same kHexWordLength characters written at `at`; returns their end.
const size_t kHexWordLength = 10;
char* writeHexWord(uint32_t word, char* at);
// "v140" for 0x140: the word's hexadecimal digits, upper-case.
std::string versionLabel(uint32_t version);
// A byte as two lower-case hexadecimal digits, as escapes show it.
std::string hexByte(unsigned char byte);
// The number in decimal.
std::string decimal(uint64_t value);

#endif  // ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_
