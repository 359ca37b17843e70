// The mapping and the in-kernel copy of the ID and body passes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/file_map.h"
#include "test_support.h"

namespace {

TEST(FileMap, MapsTheWholeFileAndAnEmptyOneAsEmpty) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{70000}}) {
    SCOPED_TRACE(size);
    Bytes data = patternBytes(size, 3);
    FILE* f = streamWith(data);
    FileMap map;
    std::string err;
    ASSERT_TRUE(mapForReading(f, "f.tmp", &map, &err)) << err;
    ASSERT_EQ(size, map.length);
    EXPECT_EQ(data, Bytes(map.bytes, map.bytes + map.length));
    unmapFile(&map);
    EXPECT_EQ(nullptr, map.bytes);
    EXPECT_EQ(0u, map.length);
    fclose(f);
  }
}

TEST(FileMap, RangeCopyMovesTheBytesBetweenOffsetsAndLeavesStreamsAlone) {
  Bytes data = patternBytes(300000, 5);
  FILE* from = streamWith(data);
  FILE* to = streamWith(textBytes("0123456789"));
  fseek(from, 7, SEEK_SET);
  fseek(to, 3, SEEK_SET);
  uint64_t copied = 0;
  int error = 0;
  ASSERT_EQ(kRangeCopied,
            copyFileRange(from, 1000, to, 10, 200000, &copied, &error));
  EXPECT_EQ(7, ftell(from));
  EXPECT_EQ(3, ftell(to));
  Bytes expected = textBytes("0123456789");
  expected.insert(expected.end(), data.begin() + 1000, data.begin() + 201000);
  EXPECT_EQ(expected, contentsOf(to));
  fclose(from);
  fclose(to);
}

TEST(FileMap, RangeCopySaysWhenTheSourceEndsEarly) {
  FILE* from = streamWith(patternBytes(100000, 6));
  FILE* to = tmpfile();
  uint64_t copied = 0;
  int error = 0;
  EXPECT_EQ(kRangeSourceEnded,
            copyFileRange(from, 50000, to, 0, 60000, &copied, &error));
  EXPECT_EQ(50000u, copied);
  fclose(from);
  fclose(to);
}

// A device cannot take part in the system's copy: the caller must be told
// to move the bytes itself, not that the copy failed.
TEST(FileMap, RangeCopyFromADeviceIsUnsupportedNotFailed) {
  FILE* from = fopen("/dev/zero", "rb");
  ASSERT_NE(nullptr, from);
  FILE* to = tmpfile();
  uint64_t copied = 1;
  int error = 0;
  EXPECT_EQ(kRangeUnsupported,
            copyFileRange(from, 0, to, 0, 100000, &copied, &error));
  EXPECT_EQ(0u, copied);
  fclose(from);
  fclose(to);
}

TEST(FileMap, RangeCopyPastTheFileSizeLimitFails) {
  FILE* from = streamWith(patternBytes(200000, 7));
  FILE* to = tmpfile();
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  limit.rlim_cur = 100000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  uint64_t copied = 0;
  int error = 0;
  RangeCopyResult result =
      copyFileRange(from, 0, to, 0, 200000, &copied, &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(kRangeTargetFull, result);
  EXPECT_EQ(EFBIG, error);
  EXPECT_EQ(100000u, copied);
  fclose(from);
  fclose(to);
}

}  // namespace
