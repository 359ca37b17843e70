// The open file that zkrinfo reads archives through.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/open_file.h"
#include "test_support.h"

namespace {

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
