// What the file calls must do alike on every platform.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "test_support.h"

namespace {

// Lengths and positions past 2 and 4 GiB come through whole, where a 32-bit
// long (Windows) or a 32-bit offset would wrap. The file is sparse: a hole,
// then one marker byte appended without any seek.
TEST(FileOps, LengthsAndSeeksPastFourGiB) {
  const uint64_t markerAt = (uint64_t{1} << 32) + 5;
  ScratchDir dir;
  std::string path = dir.file("big");
  ASSERT_TRUE(writeFileBytes(path, Bytes()));
  std::filesystem::resize_file(path, markerAt);
  FILE* append = fopen(path.c_str(), "ab");
  ASSERT_NE(nullptr, append);
  ASSERT_EQ('Z', fputc('Z', append));
  ASSERT_EQ(0, fclose(append));

  std::string err;
  FILE* in = openForReading(path, &err);
  ASSERT_NE(nullptr, in) << err;
  uint64_t length = 0;
  ASSERT_TRUE(fileLength(in, &length));
  EXPECT_EQ(markerAt + 1, length);
  ASSERT_TRUE(seekTo(in, markerAt));
  EXPECT_EQ('Z', fgetc(in));
  EXPECT_EQ(EOF, fgetc(in));
  ASSERT_TRUE(seekTo(in, (uint64_t{1} << 31) + 1));  // inside the hole
  EXPECT_EQ(0, fgetc(in));
  fclose(in);
}

}  // namespace
