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

  FILE* in = nullptr;
  FileStatus status = openForReading(path, &in);
  ASSERT_TRUE(status.ok()) << status.message;
  uint64_t length = 0;
  ASSERT_TRUE(fileLength(in, path, &length).ok());
  EXPECT_EQ(markerAt + 1, length);
  ASSERT_TRUE(seekTo(in, path, markerAt).ok());
  EXPECT_EQ('Z', fgetc(in));
  uint64_t position = 0;
  ASSERT_TRUE(tellPosition(in, path, &position).ok());
  EXPECT_EQ(markerAt + 1, position);
  EXPECT_EQ(EOF, fgetc(in));
  ASSERT_TRUE(seekTo(in, path, (uint64_t{1} << 31) + 1).ok());  // in the hole
  EXPECT_EQ(0, fgetc(in));
  fclose(in);
}

}  // namespace
