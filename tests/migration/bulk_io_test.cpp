// The passes' buffers and their long runs: every byte once, in order,
// whichever way it went, and a file that ends early named as such.
#include "migration/bulk_io.h"

#include <string>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Counts what the buffers report.
struct CountingObserver : QuietObserver {
  uint64_t moved = 0;
  void bytesMoved(uint64_t count) override { moved += count; }
};

// `from`, holding `data` and open for reading, and `to`, created new, in a
// scratch folder.
struct CopyFiles {
  ScratchDir dir;
  File from;
  File to;
  explicit CopyFiles(const Bytes& data) {
    EXPECT_TRUE(writeFileBytes(dir.file("from.zkr"), data));
    EXPECT_TRUE(from.openForReading(dir.file("from.zkr")).ok());
    EXPECT_TRUE(to.createNew(dir.file("to.tmp")).ok());
  }
  Bytes finished() {
    EXPECT_TRUE(to.close().ok());
    return readFileOrDie(dir.file("to.tmp"));
  }
};

const std::string kEnded =
    " ended while it was being read; was it changed during the run?";

// A run between buffered bytes: what is buffered goes first, then the run,
// then what follows, for runs short enough for the window, longer than it,
// and long enough for the system's copy, with the copy's thresholds as the
// program has them and as low as they go. The buffer starts past the end of
// an empty file, where the body pass starts, off any page boundary: every
// way of writing must put its bytes where the buffer has come to, and the
// room before them stays as it was.
TEST(BulkIo, ARunArrivesBetweenWhatCameBeforeAndAfterIt) {
  FastPaths low;
  low.kernelCopyMinimum = 1;
  low.copyAlignment = 16;
  for (const FastPaths& paths : {FastPaths(), low}) {
    for (uint64_t count : {0u, 1u, 10u, 65535u, 65536u, 300000u, (1u << 20) - 1,
                           1u << 20, (1u << 20) + 17, 20u << 20}) {
      SCOPED_TRACE(std::to_string(paths.kernelCopyMinimum) + " " +
                   std::to_string(count));
      Bytes data = patternBytes(count + 100, static_cast<uint32_t>(count));
      CopyFiles files(data);
      CountingObserver observer;
      ReadWindow window(files.from);
      const size_t start = 4099;
      WriteBuffer buffer(files.to, start, paths, observer);
      Status status;
      unsigned char* x = buffer.reserve(1, &status);
      ASSERT_TRUE(x) << status.message;
      *x = 'x';
      status = buffer.moveFrom(window, 50, count);
      ASSERT_TRUE(status.ok()) << status.message;
      unsigned char* y = buffer.reserve(1, &status);
      ASSERT_TRUE(y) << status.message;
      *y = 'y';
      ASSERT_TRUE(buffer.flush().ok());
#ifndef _WIN32  // where the system copies, it must still be willing to
      EXPECT_FALSE(buffer.systemCopyRefused());
#endif

      Bytes expected(start, 0);
      expected.push_back('x');
      expected.insert(expected.end(), data.begin() + 50,
                      data.begin() + 50 + count);
      expected.push_back('y');
      EXPECT_EQ(expected.size() - start, observer.moved);
      EXPECT_EQ(expected.size(), files.to.length());
      EXPECT_EQ(expected, files.finished());
    }
  }
}

// Records read at rising and jumping positions, runs short enough for the
// buffers and long enough for the system's copy, all arrive in order, each
// byte once.
TEST(BulkIo, ReadWindowAndWriteBufferMoveEveryPieceInOrder) {
  struct Piece {
    uint64_t position;
    uint64_t count;
  };
  const Piece pieces[] = {
      {0, 36},           {36, 100},
      {136, 65535},      {65671, 65536},
      {131207, 1048576}, {1179783, 4},
      {1179787, 1},      {2000000, 1048575},
      {17, 3},           {3048575, 1048577},
      {4097152, 2848},
  };
  Bytes data = patternBytes(4100000, 21);
  CopyFiles files(data);
  QuietObserver quiet;
  FastPaths paths;
  ReadWindow window(files.from);
  WriteBuffer buffer(files.to, 0, paths, quiet);
  Bytes expected;
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.position);
    // A piece small enough to fetch is fetched, then moved as a run.
    if (piece.count <= kBulkBufferSize) {
      Status status;
      const unsigned char* bytes =
          window.fetch(piece.position, piece.count, &status);
      ASSERT_TRUE(bytes) << status.message;
      EXPECT_EQ(Bytes(data.begin() + piece.position,
                      data.begin() + piece.position + piece.count),
                Bytes(bytes, bytes + piece.count));
    }
    Status status = buffer.moveFrom(window, piece.position, piece.count);
    ASSERT_TRUE(status.ok()) << status.message;
    expected.insert(expected.end(), data.begin() + piece.position,
                    data.begin() + piece.position + piece.count);
  }
  ASSERT_TRUE(buffer.flush().ok());
  EXPECT_EQ(expected, files.finished());
}

// A source that ends before the run, on every way a run can go, and before
// a piece the window is asked for.
TEST(BulkIo, AFileThatEndsEarlyIsNamed) {
  for (uint64_t count : {1000u, 200000u, 3000000u}) {
    SCOPED_TRACE(count);
    CopyFiles files(patternBytes(count - 1, 8));
    QuietObserver quiet;
    FastPaths paths;
    ReadWindow window(files.from);
    WriteBuffer buffer(files.to, 0, paths, quiet);
    Status status = buffer.moveFrom(window, 0, count);
    EXPECT_EQ(Status::kTruncated, status.kind);
    EXPECT_EQ(files.from.path() + kEnded, status.message);
  }
  CopyFiles files(patternBytes(1000, 4));
  ReadWindow window(files.from);
  Status status;
  EXPECT_TRUE(window.fetch(990, 10, &status));
  EXPECT_FALSE(window.fetch(990, 11, &status));
  EXPECT_EQ(files.from.path() + kEnded, status.message);
}

#ifndef _WIN32
// A target open for appending cannot take part in the system's copy; the
// bytes must still arrive, through the buffers, run after run.
TEST(BulkIo, ATargetTheSystemCannotCopyToGetsTheBytesThroughTheBuffers) {
  Bytes data = patternBytes(300000, 9);
  CopyFiles files(data);
  int fd = files.to.native();
  ASSERT_EQ(0, fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND));
  QuietObserver quiet;
  FastPaths paths;
  ReadWindow window(files.from);
  WriteBuffer buffer(files.to, 0, paths, quiet);
  ASSERT_TRUE(buffer.moveFrom(window, 0, 200000).ok());
  EXPECT_TRUE(buffer.systemCopyRefused());
  ASSERT_TRUE(buffer.moveFrom(window, 200000, 100000).ok());
  ASSERT_TRUE(buffer.flush().ok());
  EXPECT_EQ(data, files.finished());
}
#endif

}  // namespace
