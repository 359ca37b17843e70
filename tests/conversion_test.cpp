// The passes called directly, for what the program's output cannot show:
// the relocation table, copyBytes, and the swap's rescue when a rename fails.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "migration/bulk_io.h"
#include "migration/migration.h"
#include "migration/read_source.h"
#include "migration/record_heads.h"
#include "migration/record_index.h"
#include "migration/run_conversion.h"
#include "test_support.h"

namespace {

QuietObserver gQuiet;

// Opens the job's source and reads its header, as a run does.
void openJob(ConversionJob& job) {
  std::string err;
  ASSERT_TRUE(openSource(job, &err)) << err;
  ASSERT_TRUE(readSourceHeader(job, &err)) << err;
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
    ConversionJob job(c.source, gQuiet);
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
    ConversionJob job(dir.file("a.zkr"), gQuiet);
    openJob(job);

    std::string err;
    ASSERT_TRUE(convertBody(job, &err)) << err;

    // Old positions from the builder; new sizes from the layout rules: the
    // code-100 records gain their 4-byte flag word.
    const uint32_t newSizes[] = {36 + 50, 36 + 33, 36 + 4 + 7 + 20, 36};
    ASSERT_EQ(plan.records.size() + 1, job.v150.relocations.size());
    uint32_t newOffset = 0;
    for (size_t i = 0; i < plan.records.size(); ++i) {
      EXPECT_EQ(betaRecordOffset(plan, i), job.v150.relocations[i].oldOffset);
      EXPECT_EQ(newOffset, job.v150.relocations[i].newOffset);
      EXPECT_EQ(newSizes[i], job.v150.relocations[i].newSize);
      newOffset += newSizes[i];
    }
    EXPECT_EQ(newOffset, job.v150.relocations.back().newOffset);
    EXPECT_EQ(0x150u, job.v150Header.version);
    EXPECT_EQ(24 + 56 * 5 + newOffset, job.v150Header.foleyTableOffset);
    EXPECT_EQ(newOffset + 2 * 152, readFileOrDie(job.bodyPath).size());
  }
}

TEST(Conversion, NoRecordsLeavesOneRelocationEntryAndReadsFoleyAtTheLocator) {
  ScratchDir dir;
  ArchivePlan plan = sampleArchivePlan(0x140);
  plan.records.clear();
  plan.ids.clear();
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(plan)));
  ConversionJob job(dir.file("a.zkr"), gQuiet);
  openJob(job);

  std::string err;
  ASSERT_TRUE(convertBody(job, &err)) << err;
  ASSERT_EQ(1u, job.v150.relocations.size());
  EXPECT_EQ(0u, job.v150.relocations[0].newOffset);
  EXPECT_EQ(24u, job.v150Header.foleyTableOffset);
  Bytes v150 = buildV150Archive(plan);
  EXPECT_EQ(Bytes(v150.begin() + 24, v150.end()), readFileOrDie(job.bodyPath));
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

// Two run files in a scratch folder: `from`, holding `data` and open for
// reading, and `to`, created by the run.
struct CopyFiles {
  ScratchDir dir;
  RunFile from{dir.file("from.zkr")};
  RunFile to{dir.file("to.tmp")};
  explicit CopyFiles(const Bytes& data) {
    EXPECT_TRUE(writeFileBytes(from.path(), data));
    EXPECT_TRUE(from.openForReading(1 << 14).ok());
    EXPECT_TRUE(to.create(1 << 20, from).ok());
  }
  Bytes finished() {
    EXPECT_TRUE(to.finishWriting().ok());
    return readFileOrDie(to.path());
  }
};

// Whether a run goes through the streams or the system's copy, the target
// must get its buffered bytes first, then the run, and both streams must
// carry on just past it.
TEST(Conversion, MoveBytesLeavesBothStreamsJustPastTheRun) {
  for (uint64_t count : {0u, 10u, 65535u, 65536u, 300000u}) {
    SCOPED_TRACE(count);
    Bytes data = patternBytes(count + 100, static_cast<uint32_t>(count));
    CopyFiles files(data);
    char skipped[50];
    ASSERT_EQ(1u, fread(skipped, sizeof skipped, 1, files.from.stream()));
    fputc('x', files.to.stream());  // left buffered
    ByteMover mover;

    std::string err;
    ASSERT_TRUE(moveBytes(mover, files.from, files.to, count, &err)) << err;
#ifndef _WIN32  // where the system copies, it must still be willing to
    EXPECT_FALSE(mover.kernelCopyRefused);
#endif
    EXPECT_EQ(data[50 + count], fgetc(files.from.stream()));
    fputc('y', files.to.stream());

    Bytes expected = textBytes("x");
    expected.insert(expected.end(), data.begin() + 50,
                    data.begin() + 50 + count);
    expected.push_back('y');
    EXPECT_EQ(expected, files.finished());
  }
}

#ifndef _WIN32
// A target open for appending cannot take part in the system's copy; the
// bytes must still arrive, through the streams, and later runs must not try
// again.
TEST(Conversion, MoveBytesFallsBackToTheStreams) {
  Bytes data = patternBytes(300000, 9);
  CopyFiles files(data);
  int fd = fileno(files.to.stream());
  ASSERT_EQ(0, fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND));
  ByteMover mover;
  std::string err;
  ASSERT_TRUE(moveBytes(mover, files.from, files.to, 200000, &err)) << err;
  EXPECT_TRUE(mover.kernelCopyRefused);
  ASSERT_TRUE(moveBytes(mover, files.from, files.to, 100000, &err)) << err;
  EXPECT_EQ(data, files.finished());
}
#endif

TEST(Conversion, MoveBytesReportsASourceThatEndsEarlyOnEitherPath) {
  for (uint64_t count : {1000u, 200000u}) {
    SCOPED_TRACE(count);
    CopyFiles files(patternBytes(count - 1, 8));
    ByteMover mover;
    std::string err;
    EXPECT_FALSE(moveBytes(mover, files.from, files.to, count, &err));
    EXPECT_EQ(files.from.path() +
                  " ended while it was being read; was it changed during the "
                  "run?",
              err);
  }
}

// The passes' buffers: records read at rising and jumping positions, runs
// short enough for the buffers and long enough for the system's copy, all
// arrive in order, each byte once.
TEST(Conversion, ReadWindowAndWriteBufferMoveEveryPieceInOrder) {
  struct Piece {
    uint64_t position;
    uint64_t count;
  };
  const Piece pieces[] = {
      {0, 36},        {36, 100},           {136, 65535},
      {65671, 65536}, {131207, 1048576},   {1179783, 4},
      {1179787, 1},   {2000000, 1048575},  {17, 3},
      {3048575, 1048577}, {4097152, 2848},
  };
  Bytes data = patternBytes(4100000, 21);
  CopyFiles files(data);
  ReadWindow window(files.from);
  ByteMover mover;
  WriteBuffer buffer(files.to, mover);
  Bytes expected;
  std::string err;
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.position);
    // A piece small enough to fetch is fetched, then moved as a run.
    if (piece.count <= kBulkBufferSize) {
      const unsigned char* bytes = nullptr;
      ASSERT_TRUE(window.fetch(piece.position, piece.count, &bytes, &err))
          << err;
      EXPECT_EQ(Bytes(data.begin() + piece.position,
                      data.begin() + piece.position + piece.count),
                Bytes(bytes, bytes + piece.count));
    }
    ASSERT_TRUE(buffer.moveFrom(window, piece.position, piece.count, &err))
        << err;
    expected.insert(expected.end(), data.begin() + piece.position,
                    data.begin() + piece.position + piece.count);
  }
  ASSERT_TRUE(buffer.append(data.data(), 5, &err)) << err;
  expected.insert(expected.end(), data.begin(), data.begin() + 5);
  ASSERT_TRUE(buffer.flush(&err)) << err;
  EXPECT_EQ(expected, files.finished());
}

TEST(Conversion, ReadWindowReportsAFileThatEndsBeforeThePiece) {
  CopyFiles files(patternBytes(1000, 4));
  ReadWindow window(files.from);
  const unsigned char* bytes = nullptr;
  std::string err;
  EXPECT_TRUE(window.fetch(990, 10, &bytes, &err)) << err;
  EXPECT_FALSE(window.fetch(990, 11, &bytes, &err));
  EXPECT_EQ(files.from.path() +
                " ended while it was being read; was it changed during the "
                "run?",
            err);
}

#ifndef _WIN32
// Another program cuts the body file short while the ID pass reads heads
// from its mapping: the pass fails with a message, where touching the lost
// pages would have stopped the program with a bus error.
TEST(Conversion, HeadsFromABodyCutShortUnderItsMappingFailCleanly) {
  Bytes data = patternBytes(1 << 20, 5);
  CopyFiles files(textBytes("source"));
  ASSERT_EQ(data.size(),
            fwrite(data.data(), 1, data.size(), files.to.stream()));
  ASSERT_TRUE(files.to.switchToReading(64).ok());
  HeadSource heads(files.to, true);
  ASSERT_TRUE(heads.mapped());
  RecordHead head;
  std::string err;
  ASSERT_TRUE(heads.read(500000, &head, &err)) << err;
  RecordHead expected = decodeRecordHead(data.data() + 500000);
  EXPECT_EQ(expected.header.word0, head.header.word0);
  EXPECT_EQ(expected.extensionFlag, head.extensionFlag);

  ASSERT_EQ(0, truncate(files.to.path().c_str(), 4096));
  for (uint32_t position : {500000u, 900000u}) {
    EXPECT_FALSE(heads.read(position, &head, &err));
    EXPECT_EQ(files.to.path() + " changed while it was being read", err);
  }
  // What the file still holds reads as before.
  ASSERT_TRUE(heads.read(0, &head, &err)) << err;
  EXPECT_EQ(decodeRecordHead(data.data()).header.word0, head.header.word0);
}
#endif

// The index must find exactly the records a full scan would: every record's
// offset, and nothing between, before or after them, however unevenly the
// records lie, and whether few or more records than buckets.
TEST(Conversion, RecordIndexFindsExactlyTheRecordsAScanWould) {
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets;
  };
  std::vector<Case> cases = {
      {"one record", {24}},
      {"two far apart", {100, 0xFFFFFFF0u}},
      {"even", {}},
      {"a long record among short ones", {}},
      {"more records than buckets", {}},
  };
  for (uint32_t i = 0; i < 1000; ++i) cases[2].offsets.push_back(24 + 100 * i);
  for (uint32_t i = 0; i < 500; ++i) cases[3].offsets.push_back(24 + 36 * i);
  for (uint32_t i = 0; i < 500; ++i)
    cases[3].offsets.push_back(400000000u + 40 * i);
  for (uint32_t i = 0; i < RecordIndex::kMaxBuckets + 5000; ++i)
    cases[4].offsets.push_back(1000 + 37 * i + (i % 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SampleRelocation> table;
    for (uint32_t offset : c.offsets) table.push_back({offset, 0, 0});
    table.push_back({0, 0, 0});  // the entry after the last record
    const RecordIndex index(table);
    std::vector<uint32_t> keys = {0, 1, UINT32_MAX};
    for (size_t i = 0; i < c.offsets.size(); i += 1 + c.offsets.size() / 3000)
      for (int delta : {-1, 0, 1}) keys.push_back(c.offsets[i] + delta);
    keys.push_back(c.offsets.back());
    std::vector<const SampleRelocation*> found(keys.size());
    index.find(keys.data(), keys.size(), found.data());
    for (size_t k = 0; k < keys.size(); ++k) {
      auto at = std::lower_bound(
          table.begin(), table.end() - 1, keys[k],
          [](const SampleRelocation& r, uint32_t key) {
            return r.oldOffset < key;
          });
      const SampleRelocation* expected =
          at != table.end() - 1 && at->oldOffset == keys[k] ? &*at : nullptr;
      ASSERT_EQ(expected, found[k]) << "key " << keys[k];
    }
  }
}

// Keeps what a run reports, in order.
struct RecordingObserver : RunObserver {
  std::vector<std::string> events;
  uint64_t moved = 0;
  void stage(const char* text) override { events.push_back(text); }
  void warning(const std::string& message) override {
    events.push_back("warning: " + message);
  }
  void startPass(uint64_t total) override {
    events.push_back("pass of " + std::to_string(total));
  }
  void bytesMoved(uint64_t count) override { moved += count; }
  void endPass() override {}
};

// A run tells its observer every stage and warning, in the order of the
// console's texts, and the bytes it moves into the work files: the body,
// once written and once appended, and the rebuilt ID table, whichever way
// each run of bytes went.
TEST(Conversion, ARunReportsItsStagesWarningsAndMovedBytes) {
  for (uint64_t kernelCopyMinimum : {uint64_t{1} << 16, uint64_t{1}}) {
    SCOPED_TRACE(kernelCopyMinimum);
    ScratchDir dir;
    ArchivePlan plan = sampleArchivePlan(0x130);
    plan.records[0].data = patternBytes(200000, 3);  // a run for the system
    IdPlan dangling;
    dangling.soundId = 0xABC;
    dangling.record = -1;
    dangling.offset = 7;
    plan.ids.push_back(dangling);
    ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(plan)));
    const Bytes v150 = buildV150Archive(plan);
    const uint64_t body = v150.size() - 24 - 56 * plan.ids.size();

    RecordingObserver observer;
    FastPaths paths;
    paths.mover.kernelCopyMinimum = kernelCopyMinimum;
    ConversionResult run = convertArchive(dir.file("a.zkr"), observer, paths);
    ASSERT_EQ(ConversionResult::kConverted, run.outcome) << run.message;
    EXPECT_EQ(v150, readFileOrDie(dir.file("a.zkr")));
    const std::string entry = std::to_string(plan.ids.size() - 1);
    // The body pass's total is worked out before it reads a record, so it
    // counts a flag word for every record: at most 4 bytes each too many.
    ASSERT_GE(observer.events.size(), 3u);
    uint64_t estimate = 0;
    ASSERT_EQ(1, sscanf(observer.events[2].c_str(), "pass of %" SCNu64,
                        &estimate));
    EXPECT_GE(estimate, body);
    EXPECT_LE(estimate, body + 4 * plan.records.size());
    const std::vector<std::string> expected = {
        "Reading main ZKR Header...",
        "Updating Sound Samples (HWL files)...",
        "pass of " + std::to_string(estimate),
        "Updating Foley Table...",
        "Writing updated ZKR Header...",
        "Updating Sound IDs Table...",
        "warning: sound ID 0x00000ABC (entry " + entry +
            ") points at offset 7, where no sample record starts; it keeps "
            "its old offset and size, and its copy of the record head is "
            "left as zeros",
        "Appending Sound Samples (HWL) Table and Foley Table...",
        "pass of " + std::to_string(body),
    };
    EXPECT_EQ(expected, observer.events);
    EXPECT_EQ(2 * body + 56 * plan.ids.size(), observer.moved);
  }
}

// A work file goes with the run unless the run handed it over; a file that
// was there before the run is never touched.
TEST(Conversion, RunFilesRemoveOnlyWhatTheRunCreatedAndKept) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("theirs.tmp"), textBytes("keep")));
  ASSERT_TRUE(writeFileBytes(dir.file("model"), textBytes("m")));
  {
    RunFile model(dir.file("model"));
    ASSERT_TRUE(model.openForReading(64).ok());
    RunFile theirs(dir.file("theirs.tmp"));
    EXPECT_TRUE(theirs.create(64, model).alreadyExists());
    RunFile dropped(dir.file("dropped.tmp"));
    ASSERT_TRUE(dropped.create(64, model).ok());
    fputs("half-written", dropped.stream());
    RunFile finished(dir.file("finished.tmp"));
    ASSERT_TRUE(finished.create(64, model).ok());
    ASSERT_TRUE(finished.finishWriting().ok());
    RunFile kept(dir.file("kept.new"));
    ASSERT_TRUE(kept.create(64, model).ok());
    fputs("converted", kept.stream());
    ASSERT_TRUE(kept.finishWriting().ok());
    kept.handOver();
    EXPECT_EQ((std::set<std::string>{"dropped.tmp", "finished.tmp", "kept.new",
                                     "model", "theirs.tmp"}),
              dir.names());
  }
  EXPECT_EQ((std::set<std::string>{"kept.new", "model", "theirs.tmp"}),
            dir.names());
  EXPECT_EQ(textBytes("keep"), readFileOrDie(dir.file("theirs.tmp")));
  EXPECT_EQ(textBytes("converted"), readFileOrDie(dir.file("kept.new")));
}

// The three files of a finished assembly, ready for the swap. Ending the
// run (resetting `job`) removes what the run still owns.
struct SwapFiles {
  ScratchDir dir;
  std::unique_ptr<ConversionJob> job{
      new ConversionJob(dir.file("m.zkr"), gQuiet)};
  SwapFiles() {
    writeFileBytes(job->sourcePath, textBytes("source"));
    EXPECT_TRUE(job->source.openForReading(64).ok());
    for (RunFile* file : {&job->body, &job->output}) {
      EXPECT_TRUE(file->create(64, job->source).ok());
      EXPECT_TRUE(file->finishWriting().ok());
    }
    writeFileBytes(job->bodyPath, textBytes("body"));
    writeFileBytes(job->outputPath, textBytes("output"));
    job->source.close();  // as the assembly leaves it
  }
};

TEST(Conversion, SwapKeepsTheSourceAsBackup) {
  SwapFiles files;
  std::string err;
  EXPECT_TRUE(replaceSource(*files.job, &err)) << err;
  files.job.reset();
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.dir.file("m.zkr")));
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.dir.file("m.zkr.bak")));
  EXPECT_EQ((std::set<std::string>{"m.zkr", "m.zkr.bak"}), files.dir.names());
}

TEST(Conversion, SwapPutsTheSourceBackWhenTheSecondRenameFails) {
  SwapFiles files;
  remove(files.job->outputPath.c_str());  // nothing left to move in
  std::string err;
  EXPECT_FALSE(replaceSource(*files.job, &err));
  const std::string rename = "cannot rename " + files.dir.file("m.new") +
                             " to " + files.dir.file("m.zkr") + ": ";
  const std::string undone = "; " + files.dir.file("m.zkr") +
                             " was left as it was";
  EXPECT_EQ(0u, err.find(rename)) << err;
  ASSERT_GT(err.size(), rename.size() + undone.size()) << err;
  EXPECT_EQ(undone, err.substr(err.size() - undone.size())) << err;
  files.job.reset();
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.dir.file("m.zkr")));
  EXPECT_EQ((std::set<std::string>{"m.zkr"}), files.dir.names());
}

// An existing backup stops the swap, and the finished archive is kept for
// the user, even once the run has ended.
TEST(Conversion, SwapKeepsTheConvertedArchiveWhenTheBackupNameIsTaken) {
  SwapFiles files;
  writeFileBytes(files.job->backupPath, textBytes("older backup"));
  std::string err;
  EXPECT_FALSE(replaceSource(*files.job, &err));
  EXPECT_EQ(files.job->backupPath + " already exists and was left untouched, "
                "so " + files.job->sourcePath +
                " was not replaced; the converted archive is " +
                files.job->outputPath,
            err);
  files.job.reset();
  EXPECT_EQ((std::set<std::string>{"m.new", "m.zkr", "m.zkr.bak"}),
            files.dir.names());
  EXPECT_EQ(textBytes("older backup"),
            readFileOrDie(files.dir.file("m.zkr.bak")));
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.dir.file("m.new")));
}

TEST(Conversion, SwapThatCannotMoveTheSourceLeavesNoWorkFiles) {
  SwapFiles files;
  remove(files.job->sourcePath.c_str());  // gone from under the run
  std::string err;
  EXPECT_FALSE(replaceSource(*files.job, &err));
  EXPECT_EQ(0u, err.find("cannot rename " + files.job->sourcePath)) << err;
  files.job.reset();
  EXPECT_EQ(std::set<std::string>{}, files.dir.names());
}

// The renames do not need the body file gone: when it cannot be deleted the
// swap still goes through, and the body is left to the user.
TEST(Conversion, SwapGoesOnWhenTheBodyCannotBeDeleted) {
  SwapFiles files;
  remove(files.job->bodyPath.c_str());
  ASSERT_TRUE(std::filesystem::create_directory(files.job->bodyPath));
  ASSERT_TRUE(writeFileBytes(files.job->bodyPath + "/x", textBytes("x")));
  std::string err;
  EXPECT_TRUE(replaceSource(*files.job, &err)) << err;
  files.job.reset();
  EXPECT_EQ(textBytes("output"), readFileOrDie(files.dir.file("m.zkr")));
  EXPECT_EQ(textBytes("source"), readFileOrDie(files.dir.file("m.zkr.bak")));
  EXPECT_EQ((std::set<std::string>{"m.tmp", "m.zkr", "m.zkr.bak"}),
            files.dir.names());
}

// What the cleanup cannot remove is named, with what to do about it; what
// it can remove is gone.
TEST(Conversion, WorkFilesThatCannotBeRemovedAreNamed) {
  SwapFiles files;
  remove(files.job->bodyPath.c_str());
  ASSERT_TRUE(std::filesystem::create_directory(files.job->bodyPath));
  ASSERT_TRUE(writeFileBytes(files.job->bodyPath + "/x", textBytes("x")));
  std::string leftovers = removeWorkFiles(*files.job);
  const std::string named =
      "; " + files.job->bodyPath + " could not be removed: ";
  EXPECT_EQ(0u, leftovers.find(named)) << leftovers;
  const std::string advice = "; delete it before the next run";
  ASSERT_GT(leftovers.size(), named.size() + advice.size());
  EXPECT_EQ(advice, leftovers.substr(leftovers.size() - advice.size()));
  EXPECT_EQ((std::set<std::string>{"m.tmp", "m.zkr"}), files.dir.names());
}

}  // namespace
