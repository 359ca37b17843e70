// The mapping that the ID pass reads record heads from.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_map.h"
#include "platform/open_file.h"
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
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer its own handler is the action the fault goes on
  // to: it reports the fault and exits rather than dying by the signal.
  EXPECT_DEATH((void)*gone, "AddressSanitizer: BUS");
#else
  EXPECT_EXIT((void)*gone, testing::KilledBySignal(SIGBUS), "");
#endif
  unmapFile(&map);
  fclose(f);
}

// The owner releases its descriptor and its mapping however it goes: at
// the end of its scope, and when it opens another file.
TEST(OpenFile, ReleasesTheFileAndItsMappingWhenItGoesOrMovesOn) {
  ScratchDir dir;
  Bytes data = patternBytes(10000, 9);
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), data));
  ASSERT_TRUE(writeFileBytes(dir.file("b.zkr"), Bytes(3, 1)));
  int first = -1;
  {
    OpenFile file;
    ASSERT_TRUE(file.openForReading(dir.file("a.zkr")).ok());
    EXPECT_EQ(10000u, file.length());
    ASSERT_TRUE(file.map().ok());
    ASSERT_TRUE(file.mapped());
    Bytes copied(data.size());
    EXPECT_TRUE(file.copyMapped(0, copied.data(), copied.size()));
    EXPECT_EQ(data, copied);
    first = fileno(file.stream());

    ASSERT_TRUE(file.openForReading(dir.file("b.zkr")).ok());
    EXPECT_FALSE(file.mapped());
    EXPECT_EQ(3u, file.length());
    EXPECT_EQ(dir.file("b.zkr"), file.path());
    // The first descriptor was closed before the second was opened, so the
    // system handed out the same number again.
    EXPECT_EQ(first, fileno(file.stream()));
    file.setBuffer(16);
    EXPECT_EQ(1, fgetc(file.stream()));
  }
  EXPECT_EQ(-1, fcntl(first, F_GETFD));
  EXPECT_EQ(EBADF, errno);

  OpenFile missing;
  FileStatus status = missing.openForReading(dir.file("none.zkr"));
  EXPECT_EQ("cannot open " + dir.file("none.zkr") +
                ": No such file or directory",
            status.message);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_TRUE(missing.close());
}

}  // namespace
