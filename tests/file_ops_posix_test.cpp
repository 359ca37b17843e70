#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_ops_posix.h"
#include "test_support.h"

namespace {

using RenameFunction = RenameResult (*)(const std::string&, const std::string&,
                                        std::string*);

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
    std::string err;
    EXPECT_EQ(kRenamed, c.rename(dir.file("a"), dir.file("b"), &err)) << err;
    EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("b")));
    EXPECT_EQ((std::set<std::string>{"b"}), dir.names());
  }
}

TEST(FileOps, RenameNeverReplacesAnExistingTarget) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("a"), textBytes("A")));
    ASSERT_TRUE(writeFileBytes(dir.file("b"), textBytes("B")));
    std::string err;
    EXPECT_EQ(kRenameTargetExists, c.rename(dir.file("a"), dir.file("b"), &err));
    EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") +
                  ": File exists",
              err);
    EXPECT_EQ(textBytes("A"), readFileOrDie(dir.file("a")));
    EXPECT_EQ(textBytes("B"), readFileOrDie(dir.file("b")));
  }
}

TEST(FileOps, RenameOfAMissingFileSaysWhich) {
  for (const RenameCase& c : kRenames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string err;
    EXPECT_EQ(kRenameFailed, c.rename(dir.file("a"), dir.file("b"), &err));
    EXPECT_EQ("cannot rename " + dir.file("a") + " to " + dir.file("b") +
                  ": No such file or directory",
              err);
  }
}

TEST(FileOps, CreateNewFileRefusesAnythingInTheWay) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("taken"), textBytes("keep")));
  bool exists = false;
  std::string err;
  EXPECT_EQ(nullptr, createNewFile(dir.file("taken"), &exists, &err));
  EXPECT_TRUE(exists);
  EXPECT_EQ(textBytes("keep"), readFileOrDie(dir.file("taken")));

  EXPECT_EQ(nullptr, createNewFile(dir.file("no/such/dir"), &exists, &err));
  EXPECT_FALSE(exists);
  EXPECT_EQ("cannot create " + dir.file("no/such/dir") +
                ": No such file or directory",
            err);

  FILE* made = createNewFile(dir.file("free"), &exists, &err);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(1u, fwrite("x", 1, 1, made));
  EXPECT_EQ(0, fclose(made));
  EXPECT_EQ(textBytes("x"), readFileOrDie(dir.file("free")));
}

TEST(FileOps, FailuresNameTheFile) {
  ScratchDir dir;
  std::string err;
  EXPECT_FALSE(deleteFile(dir.file("gone"), &err));
  EXPECT_EQ("cannot delete " + dir.file("gone") + ": No such file or directory",
            err);
  EXPECT_EQ(nullptr, openForReading(dir.file("gone"), &err));
  EXPECT_EQ("cannot open " + dir.file("gone") + ": No such file or directory",
            err);
  // A pipe cannot be written to the disk.
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  FILE* pipeEnd = fdopen(ends[1], "wb");
  ASSERT_NE(nullptr, pipeEnd);
  EXPECT_FALSE(syncToDisk(pipeEnd, "the pipe", &err));
  EXPECT_EQ("cannot write the pipe to the disk: Invalid argument", err);
  fclose(pipeEnd);
  close(ends[0]);
}

}  // namespace
