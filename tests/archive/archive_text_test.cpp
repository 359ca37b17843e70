/*
 * Pins the exact text of the number formatters: words as eight upper-case digits after "0x",
 * versions in hex without padding, bytes as two lower-case digits, and decimals up to the largest
 * 64-bit value.
 */
#include "archive/archive_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ArchiveText, WordsReadAsTheMessagesHaveAlwaysShownThem) {
  EXPECT_EQ("0x00000140", hexWord(0x140));
  EXPECT_EQ("0x00000000", hexWord(0));
  EXPECT_EQ("0xDEADBEEF", hexWord(0xDEADBEEF));
  EXPECT_EQ("0xFFFFFFFF", hexWord(UINT32_MAX));
  EXPECT_EQ("v140", versionLabel(0x140));
  EXPECT_EQ("v0", versionLabel(0));
  EXPECT_EQ("v1ABCDEF0", versionLabel(0x1ABCDEF0));
  EXPECT_EQ("00", hexByte(0));
  EXPECT_EQ("0a", hexByte(0x0A));
  EXPECT_EQ("1b", hexByte(0x1B));
  EXPECT_EQ("ff", hexByte(0xFF));
  EXPECT_EQ("0", decimal(0));
  EXPECT_EQ("2147483647", decimal(2147483647));
  EXPECT_EQ("18446744073709551615", decimal(UINT64_MAX));
}

}  // namespace
