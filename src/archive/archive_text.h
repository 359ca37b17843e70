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
// The same in two steps, for a caller that writes many: the digits, and
// later their place. Digits written a byte at a time cannot be read back
// as one word at once without the processor waiting for them, so the
// later the second step comes, the less it waits.
struct HexDigits {
  char text[16];
  size_t count;
};
HexDigits hexDigitsOf(uint32_t word);
char* placeHexWord(const HexDigits& digits, char* at);
// "v140" for 0x140: the word's hexadecimal digits, upper-case.
std::string versionLabel(uint32_t version);
// A byte as two lower-case hexadecimal digits, as escapes show it.
std::string hexByte(unsigned char byte);
// The number in decimal.
std::string decimal(uint64_t value);

#endif  // ZKRUPDATE_ARCHIVE_ARCHIVE_TEXT_H_
