// The mapping zkrinfo reads archives through, on Windows: the system will
// not shorten a file while a view of it is mapped, so its bytes cannot go
// away under a reader as they can on POSIX systems.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file_map.h"
#include "test_support.h"

namespace {

TEST(FileMapWin32, AMappedFileCannotBeCutShortUnderItsReader) {
  ScratchDir dir;
  const std::string path = dir.file("mapped.zkr");
  Bytes data = patternBytes(3 * 65536, 7);
  ASSERT_TRUE(writeFileBytes(path, data));
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  FileMap map;
  FileStatus status = mapForReading(f, path, &map);
  ASSERT_TRUE(status.ok()) << status.message;

  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  LARGE_INTEGER at;
  at.QuadPart = 100;
  ASSERT_TRUE(SetFilePointerEx(writer, at, nullptr, FILE_BEGIN));
  EXPECT_FALSE(SetEndOfFile(writer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_USER_MAPPED_FILE), GetLastError());
  CloseHandle(writer);

  Bytes copied(data.size());
  EXPECT_TRUE(copyFromMap(map, 0, copied.data(), copied.size()));
  EXPECT_EQ(data, copied);
  unmapFile(&map);
  fclose(f);
}

}  // namespace
