// The mapping that the ID pass reads record heads from.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_map.h"
#include "test_support.h"

namespace {

TEST(FileMap, MapsTheWholeFileAndAnEmptyOneAsEmpty) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{70000}}) {
    SCOPED_TRACE(size);
    Bytes data = patternBytes(size, 3);
    FILE* f = streamWith(data);
    FileMap map;
    FileStatus status = mapForReading(f, "f.tmp", &map);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(size, map.length);
    EXPECT_EQ(data, Bytes(map.bytes, map.bytes + map.length));
    unmapFile(&map);
    EXPECT_EQ(nullptr, map.bytes);
    EXPECT_EQ(0u, map.length);
    fclose(f);
  }
}

// The ID pass falls back to reading heads when the system refuses: the
// refusal must come back as a failure, not as an empty map.
TEST(FileMap, AFileOpenOnlyForWritingIsRefusedByName) {
  ScratchDir dir;
  FILE* f = fopen(dir.file("w.tmp").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(1u, fwrite("x", 1, 1, f));
  ASSERT_EQ(0, fflush(f));
  FileMap map;
  FileStatus status = mapForReading(f, "w.tmp", &map);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ("cannot map w.tmp: Permission denied", status.message);
  EXPECT_EQ(nullptr, map.bytes);
  fclose(f);
}

}  // namespace
