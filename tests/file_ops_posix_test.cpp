/*
 * Checks the POSIX file calls on real files: what they leave on disk, which FileStatus kind they
 * return and the exact sentence they report. The rename tests run once for each entry of kRenames,
 * with a fresh ScratchDir each time, so both ways of renaming must give the same results and
 * texts. The expected reasons are the system's English error texts.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_ops_posix.h"
#include "test_support.h"

namespace {

using RenameFunction = FileStatus (*)(const std::string&, const std::string&);

struct RenameCase {
  const char* name;
  RenameFunction rename;
};

const RenameCase kRenames[] = {
    {"no-replace rename", renameNoReplace},
    {"link fallback", renameByLink},
};

TEST(FileOps, RenameMovesAFileToAFreeName) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
    FileStatus status = c.rename(dir.file("a"), dir.file("b"));
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("b")));
    // The old name must be gone too: a link made without removing its source would leave both a
    // and b here.
    EXPECT_EQ((std::set<std::string>{"b"}), dir.names());
  }
}

TEST(FileOps, RenameNeverReplacesAnExistingTarget) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
    ASSERT_TRUE(writeFileBytes(dir.file("b"), textBytes("B")));
    // A plain POSIX rename() would replace b without a word, so the bytes of both files are
    // checked below as well as the status.
    FileStatus status = c.rename(dir.file("a"), dir.file("b"));
    EXPECT_TRUE(status.alreadyExists());
    EXPECT_EQ(EEXIST, status.systemCode);
    EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") +
                  ": File exists",
              status.message);
    EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("a")));
    EXPECT_EQ(textBytes("B"), readFileOrDie(dir.file("b")));
  }
}

TEST(FileOps, RenameOfAMissingFileSaysWhich) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    FileStatus status = c.rename(dir.file("a"), dir.file("b"));
    EXPECT_EQ(FileStatus::kFailed, status.kind);
    EXPECT_EQ(ENOENT, status.systemCode);
    EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") +
                  ": No such file or directory",
              status.message);
  }
}

TEST(FileOps, CreateNewFileRefusesAnythingInTheWay) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("taken"), textBytes("keep")));
  FILE* made = nullptr;
  EXPECT_TRUE(createNewFile(dir.file("taken"), &made).alreadyExists());
  EXPECT_EQ(nullptr, made);
  EXPECT_EQ(textBytes("keep"), readFileOrDie(dir.file("taken")));

  // Here the parent folders are missing, so the failure is kFailed with ENOENT's text, not
  // alreadyExists: nothing stands in the way.
  FileStatus status = createNewFile(dir.file("no/such/dir"), &made);
  EXPECT_EQ(FileStatus::kFailed, status.kind);
  EXPECT_EQ(nullptr, made);
  EXPECT_EQ("cannot create " + dir.file("no/such/dir") +
                ": No such file or directory",
            status.message);

  // made is still null from the refusals above, so a stream found in it now comes from this call.
  ASSERT_TRUE(createNewFile(dir.file("free"), &made).ok());
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(1u, fwrite("x", 1, 1, made));
  EXPECT_EQ(0, fclose(made));
  EXPECT_EQ(textBytes("x"), readFileOrDie(dir.file("free")));
}

TEST(FileOps, FailuresNameTheFile) {
  ScratchDir dir;
  EXPECT_EQ("cannot delete " + dir.file("gone") + ": No such file or directory",
            deleteFile(dir.file("gone")).message);
  FILE* in = nullptr;
  EXPECT_EQ("cannot open " + dir.file("gone") + ": No such file or directory",
            openForReading(dir.file("gone"), &in).message);
  EXPECT_EQ(nullptr, in);
  // A pipe cannot be written to the disk.
  int ends[2];
  // Syncing a pipe fails with EINVAL, which brings out the failure without needing a faulty disk.
  ASSERT_EQ(0, pipe(ends));
  // From here the stream owns ends[1]: fclose closes it, and only ends[0] is left for close.
  FILE* pipeEnd = fdopen(ends[1], "wb");
  ASSERT_NE(nullptr, pipeEnd);
  EXPECT_EQ("cannot write the pipe to the disk: Invalid argument",
            syncToDisk(pipeEnd, "the pipe").message);
  fclose(pipeEnd);
  close(ends[0]);
}

}  // namespace
