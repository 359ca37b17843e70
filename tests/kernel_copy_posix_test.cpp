// The copy between files that the system does for the body and append
// passes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/kernel_copy.h"
#include "test_support.h"

namespace {

// No file is opened here under these names; the size-limit test looks for kTo in the error
// message.
const std::string kFrom = "from.tmp";
const std::string kTo = "to.new";

TEST(KernelCopy, MovesTheBytesBetweenOffsetsAndLeavesStreamsAlone) {
  Bytes data = patternBytes(300000, 5);
  FILE* from = streamWith(data);
  FILE* to = streamWith(textBytes("0123456789"));
  // Stream positions 7 and 3 differ from the copy's offsets 1000 and 10, so a copy that started
  // from them or moved them would fail the checks below.
  fseek(from, 7, SEEK_SET);
  fseek(to, 3, SEEK_SET);
  uint64_t copied = 0;
  // Offset 10 is the end of the ten digits: source bytes 1000 to 200999 extend the target to
  // 200010 bytes.
  FileStatus status = copyFileRange(CopyEnd{from, kFrom, 1000},
                                    CopyEnd{to, kTo, 10}, 200000, &copied);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(200000u, copied);
  EXPECT_EQ(7, ftell(from));
  EXPECT_EQ(3, ftell(to));
  Bytes expected = textBytes("0123456789");
  expected.insert(expected.end(), data.begin() + 1000, data.begin() + 201000);
  EXPECT_EQ(expected, contentsOf(to));
  fclose(from);
  fclose(to);
}

TEST(KernelCopy, SaysWhenTheSourceEndsEarly) {
  FILE* from = streamWith(patternBytes(100000, 6));
  FILE* to = tmpfile();
  uint64_t copied = 0;
  // Only 50000 of the 60000 bytes exist past offset 50000. The status is still ok, so a caller
  // learns of the short copy from the count alone.
  EXPECT_TRUE(copyFileRange(CopyEnd{from, kFrom, 50000}, CopyEnd{to, kTo, 0},
                            60000, &copied)
                  .ok());
  EXPECT_EQ(50000u, copied);
  fclose(from);
  fclose(to);
}

// A device cannot take part in the system's copy: the caller must be told
// to move the bytes itself, not that the copy failed.
TEST(KernelCopy, FromADeviceIsUnsupportedNotFailed) {
  FILE* from = fopen("/dev/zero", "rb");
  ASSERT_NE(nullptr, from);
  FILE* to = tmpfile();
  // Starts at 1 so that the 0 expected below shows the call set it.
  uint64_t copied = 1;
  FileStatus status = copyFileRange(CopyEnd{from, kFrom, 0},
                                    CopyEnd{to, kTo, 0}, 100000, &copied);
  EXPECT_TRUE(status.notSupported()) << status.message;
  EXPECT_EQ(0u, copied);
  fclose(from);
  fclose(to);
}

TEST(KernelCopy, PastTheFileSizeLimitBlamesTheTarget) {
  FILE* from = streamWith(patternBytes(200000, 7));
  FILE* to = tmpfile();
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // By default this signal ends the process; ignored, it lets the write fail with EFBIG instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // Lowering just the soft limit lets an unprivileged process raise it again.
  limit.rlim_cur = 100000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  uint64_t copied = 0;
  FileStatus status = copyFileRange(CopyEnd{from, kFrom, 0},
                                    CopyEnd{to, kTo, 0}, 200000, &copied);
  // The limit holds for the whole process, so it is lifted before anything else writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(status.targetFull());
  EXPECT_EQ(EFBIG, status.systemCode);
  EXPECT_EQ("cannot write to to.new: File too large", status.message);
  // What fitted below the limit is counted even though the copy failed.
  EXPECT_EQ(100000u, copied);
  fclose(from);
  fclose(to);
}

}  // namespace
