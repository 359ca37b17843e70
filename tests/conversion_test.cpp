// The passes called directly, for what the program's output cannot show:
// the relocation table, copyBytes, and the swap's rescue when a rename fails.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "migration/migration.h"
#include "platform/file_ops.h"
#include "test_support.h"

namespace {

// A job on `path`, opened and with its header read, as the front end does.
ConversionJob openedJob(const std::string& path) {
  ConversionJob job = makeConversionJob(path);
  std::string err;
  job.source = openForReading(path, &err);
  EXPECT_NE(nullptr, job.source) << err;
  EXPECT_TRUE(fileLength(job.source, &job.sourceLength));
  EXPECT_TRUE(readZKRheader(job.header, job.source));
  job.sourceVersion = job.header.version;
  return job;
}

TEST(Conversion, JobPathsReplaceTheExtensionButTheBackupAppends) {
  struct {
    const char* source;
    const char* output;
    const char* body;
    const char* backup;
  } cases[] = {
      {"music.zkr", "music.new", "music.tmp", "music.zkr.bak"},
      {".zkr", ".new", ".tmp", ".zkr.bak"},
      {"C:\\Sounds\\a.b.zkr", "C:\\Sounds\\a.b.new", "C:\\Sounds\\a.b.tmp",
       "C:\\Sounds\\a.b.zkr.bak"},
  };
  for (const auto& c : cases) {
    ConversionJob job = makeConversionJob(c.source);
    EXPECT_EQ(c.source, job.sourcePath);
    EXPECT_EQ(c.output, job.outputPath);
    EXPECT_EQ(c.body, job.bodyPath);
    EXPECT_EQ(c.backup, job.backupPath);
  }
}

TEST(Conversion, RelocationTableFollowsEveryRecord) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ScratchDir dir;
    ArchivePlan plan = sampleArchivePlan(version);
    ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(plan)));
    ConversionJob job = openedJob(dir.file("a.zkr"));

    convertBody(job);
    ASSERT_EQ("", job.error);

    // Old positions from the builder; new sizes from the layout rules: the
    // code-100 records gain their 4-byte flag word.
    const uint32_t newSizes[] = {36 + 50, 36 + 33, 36 + 4 + 7 + 20, 36};
    ASSERT_EQ(plan.records.size() + 1, job.relocations.size());
    uint32_t newOffset = 0;
    for (size_t i = 0; i < plan.records.size(); ++i) {
      EXPECT_EQ(betaRecordOffset(plan, i), job.relocations[i].oldOffset);
      EXPECT_EQ(newOffset, job.relocations[i].newOffset);
      EXPECT_EQ(newSizes[i], job.relocations[i].newSize);
      newOffset += newSizes[i];
    }
    EXPECT_EQ(newOffset, job.relocations.back().newOffset);
    EXPECT_EQ(0x150u, job.header.version);
    EXPECT_EQ(24 + 56 * 5 + newOffset, job.header.foleyTableOffset);
    EXPECT_EQ(newOffset + 2 * 152, readFileOrDie(job.bodyPath).size());
    closeReadFile(job.source);
  }
}

TEST(Conversion, NoRecordsLeavesOneRelocationEntryAndReadsFoleyAtTheLocator) {
  ScratchDir dir;
  ArchivePlan plan = sampleArchivePlan(0x140);
  plan.records.clear();
  plan.ids.clear();
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(plan)));
  ConversionJob job = openedJob(dir.file("a.zkr"));

  convertBody(job);
  ASSERT_EQ("", job.error);
  ASSERT_EQ(1u, job.relocations.size());
  EXPECT_EQ(0u, job.relocations[0].newOffset);
  EXPECT_EQ(24u, job.header.foleyTableOffset);
  Bytes v150 = buildV150Archive(plan);
  EXPECT_EQ(Bytes(v150.begin() + 24, v150.end()), readFileOrDie(job.bodyPath));
  closeReadFile(job.source);
}

TEST(Conversion, CopyBytesMovesExactlyTheCountAcrossChunks) {
  for (uint32_t count : {0u, 1u, (1u << 20) - 1, 1u << 20, (1u << 20) + 17}) {
    SCOPED_TRACE(count);
    Bytes data = patternBytes(count + 100, count);
    FILE* from = tmpfile();
    FILE* to = tmpfile();
    fwrite(data.data(), data.size(), 1, from);
    fseek(from, 50, SEEK_SET);
    fputs("x", to);
    ASSERT_TRUE(copyBytes(from, to, count));
    EXPECT_EQ(50 + static_cast<long>(count), ftell(from));
    EXPECT_EQ(1 + static_cast<long>(count), ftell(to));
    Bytes copied(count);
    rewind(to);
    ASSERT_EQ('x', fgetc(to));
    EXPECT_EQ(count, fread(copied.data(), 1, count, to));
    EXPECT_EQ(Bytes(data.begin() + 50, data.begin() + 50 + count), copied);
    fclose(from);
    fclose(to);
  }
}

TEST(Conversion, CopyBytesReportsASourceThatEndsEarly) {
  FILE* from = tmpfile();
  FILE* to = tmpfile();
  fputs("short", from);
  rewind(from);
  EXPECT_FALSE(copyBytes(from, to, 6));
  EXPECT_FALSE(ferror(to));
  fclose(from);
  fclose(to);
}

// Whether a run goes through the streams or the system's copy, the target
// must get its buffered bytes first, then the run, and both streams must
// carry on just past it.
TEST(Conversion, MoveBytesLeavesBothStreamsJustPastTheRun) {
  for (uint64_t count : {0u, 10u, 65535u, 65536u, 300000u}) {
    SCOPED_TRACE(count);
    Bytes data = patternBytes(count + 100, static_cast<uint32_t>(count));
    FILE* from = tmpfile();
    FILE* to = tmpfile();
    fwrite(data.data(), data.size(), 1, from);
    rewind(from);
    char skipped[50];
    ASSERT_EQ(1u, fread(skipped, sizeof skipped, 1, from));  // fills its buffer
    fputc('x', to);                                           // left buffered
    ConversionJob job = makeConversionJob("m.zkr");

    ASSERT_TRUE(moveBytes(job, from, "from", 50, to, "to", 1, count));
    EXPECT_EQ("", job.error);
    EXPECT_EQ(data[50 + count], fgetc(from));
    fputc('y', to);

    Bytes expected = textBytes("x");
    expected.insert(expected.end(), data.begin() + 50,
                    data.begin() + 50 + count);
    expected.push_back('y');
    fflush(to);
    rewind(to);
    Bytes written(expected.size() + 1);
    written.resize(fread(written.data(), 1, written.size(), to));
    EXPECT_EQ(expected, written);
    fclose(from);
    fclose(to);
  }
}

// A device cannot take part in the system's copy; the bytes must still
// arrive, through the streams, and later runs must not try again.
#ifndef _WIN32
// /dev/zero: a file the system's copy refuses to read from.
TEST(Conversion, MoveBytesFallsBackToTheStreams) {
  FILE* from = fopen("/dev/zero", "rb");
  ASSERT_NE(nullptr, from);
  FILE* to = tmpfile();
  fputc('x', to);
  ConversionJob job = makeConversionJob("m.zkr");
  ASSERT_TRUE(moveBytes(job, from, "zero", 0, to, "to", 1, 100000));
  EXPECT_TRUE(job.kernelCopyUnsupported);
  EXPECT_EQ(100001, ftell(to));
  Bytes expected = textBytes("x");
  expected.resize(100001, 0);
  fflush(to);
  rewind(to);
  Bytes written(100002);
  written.resize(fread(written.data(), 1, written.size(), to));
  EXPECT_EQ(expected, written);
  fclose(from);
  fclose(to);
}
#endif

TEST(Conversion, MoveBytesReportsASourceThatEndsEarlyOnEitherPath) {
  for (uint64_t count : {1000u, 200000u}) {
    SCOPED_TRACE(count);
    FILE* from = tmpfile();
    FILE* to = tmpfile();
    Bytes data = patternBytes(count - 1, 8);
    fwrite(data.data(), data.size(), 1, from);
    rewind(from);
    ConversionJob job = makeConversionJob("m.zkr");
    EXPECT_FALSE(moveBytes(job, from, "from", 0, to, "to", 0, count));
    EXPECT_EQ("from ended while it was being read; was it changed during the "
              "run?",
              job.error);
    fclose(from);
    fclose(to);
  }
}

// The three files of a finished assembly, ready for the swap.
struct SwapFiles {
  ScratchDir dir;
  ConversionJob job = makeConversionJob(dir.file("m.zkr"));
  SwapFiles() {
    writeFileBytes(job.sourcePath, textBytes("source"));
    writeFileBytes(job.bodyPath, textBytes("body"));
    writeFileBytes(job.outputPath, textBytes("output"));
    job.bodyToRemove = job.outputToRemove = true;
  }
};

TEST(Conversion, SwapKeepsTheSourceAsBackup) {
  SwapFiles files;
  replaceSource(files.job);
  EXPECT_EQ("", files.job.error);
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.job.sourcePath));
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.job.backupPath));
  EXPECT_EQ((std::set<std::string>{"m.zkr", "m.zkr.bak"}), files.dir.names());
}

TEST(Conversion, SwapPutsTheSourceBackWhenTheSecondRenameFails) {
  SwapFiles files;
  remove(files.job.outputPath.c_str());  // nothing left to move in
  replaceSource(files.job);
  EXPECT_NE(std::string::npos,
            files.job.error.find("cannot rename " + files.job.outputPath +
                                 " to " + files.job.sourcePath))
      << files.job.error;
  EXPECT_NE(std::string::npos,
            files.job.error.find(files.job.sourcePath + " was left as it was"));
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.job.sourcePath));
  EXPECT_EQ((std::set<std::string>{"m.zkr"}), files.dir.names());
}

TEST(Conversion, SwapThatCannotMoveTheSourceLeavesNoWorkFiles) {
  SwapFiles files;
  remove(files.job.sourcePath.c_str());  // gone from under the run
  replaceSource(files.job);
  EXPECT_EQ(0u, files.job.error.find("cannot rename " + files.job.sourcePath))
      << files.job.error;
  cleanUpAfterFailure(files.job);
  EXPECT_EQ(std::set<std::string>{}, files.dir.names());
}

TEST(Conversion, SwapStopsBeforeTheRenamesWhenTheBodyCannotBeDeleted) {
  SwapFiles files;
  remove(files.job.bodyPath.c_str());
  replaceSource(files.job);
  EXPECT_EQ(0u, files.job.error.find("cannot delete " + files.job.bodyPath))
      << files.job.error;
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.job.sourcePath));
  cleanUpAfterFailure(files.job);
  EXPECT_EQ((std::set<std::string>{"m.zkr"}), files.dir.names());
}

}  // namespace
