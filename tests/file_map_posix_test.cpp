// The mapping that the ID pass reads record heads from.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// Another program may cut the file short while it is mapped: a copy from
// the pages that are gone fails, as often as it is tried, and the bytes
// still there read as before. A fault outside any copy still stops the
// process as the system's own action would.
TEST(FileMap, ACopyFromPagesCutAwayFailsAndOtherFaultsStillStop) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  Bytes data = patternBytes(4 * page, 5);
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(1u, fwrite(data.data(), data.size(), 1, f));
  ASSERT_EQ(0, fflush(f));
  FileMap map;
  ASSERT_TRUE(mapForReading(f, "cut.zkr", &map).ok());
  ASSERT_EQ(0, ftruncate(fileno(f), static_cast<off_t>(page)));

  unsigned char bytes[16];
  EXPECT_TRUE(copyFromMap(map, 8, bytes, sizeof bytes));
  EXPECT_EQ(0, memcmp(data.data() + 8, bytes, sizeof bytes));
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(copyFromMap(map, 2 * page + 4, bytes, sizeof bytes));
    EXPECT_FALSE(copyFromMap(map, page - 8, bytes, sizeof bytes));
  }
  EXPECT_TRUE(copyFromMap(map, page - 16, bytes, sizeof bytes));
  EXPECT_EQ(0, memcmp(data.data() + page - 16, bytes, sizeof bytes));
  EXPECT_EQ("cut.zkr changed while it was being read", mapChangedText("cut.zkr"));

  const volatile unsigned char* gone = map.bytes + 3 * page;
  EXPECT_EXIT((void)*gone, testing::KilledBySignal(SIGBUS), "");
  unmapFile(&map);
  fclose(f);
}

}  // namespace
