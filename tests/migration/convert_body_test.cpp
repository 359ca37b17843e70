// The body pass called directly, for what the program's output cannot
// show: the relocation table and the heads it keeps for the ID pass.
#include "migration/convert_body.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/sample_area.h"
#include "migration/work_file.h"
#include "test_support.h"

namespace {

// An archive built from `plan`, opened, planned and converted as a run
// does, its body in a.tmp where the v150 archive holds it.
struct ConvertedArchive {
  ScratchDir dir;
  Source source;
  BodyPlan plan;
  WorkFile body{dir.file("a.tmp")};
  ConvertedBody converted;

  explicit ConvertedArchive(const ArchivePlan& archive) {
    EXPECT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(archive)));
    EXPECT_TRUE(openSource(dir.file("a.zkr"), &source).ok());
    EXPECT_TRUE(readSourceHeader(&source).ok());
    Status status = planBody(source, &plan);
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_TRUE(body.create(source.file).ok());
    QuietObserver quiet;
    status =
        convertBody(source, plan, body.file(), FastPaths(), quiet, &converted);
    EXPECT_TRUE(status.ok()) << status.message;
  }

  // What the body pass wrote, past the room it left for the header and the
  // ID table, which it must not have touched.
  Bytes bodyBytes() {
    const Bytes file = readFileOrDie(body.path());
    const size_t start = static_cast<size_t>(plan.v150SampleAreaStart);
    EXPECT_LE(start, file.size());
    if (file.size() < start) return Bytes();
    EXPECT_EQ(Bytes(start, 0), Bytes(file.begin(), file.begin() + start));
    return Bytes(file.begin() + start, file.end());
  }
};

TEST(ConvertBody, RelocationTableFollowsEveryRecordAndKeepsItsHead) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version);
    ConvertedArchive run(plan);
    const std::vector<SampleRelocation>& table = run.converted.relocations;
    const Bytes body = run.bodyBytes();

    // Old positions from the builder; new sizes from the layout rules: the
    // code-100 records gain their 4-byte flag word.
    const uint32_t newSizes[] = {36 + 50, 36 + 33, 36 + 4 + 7 + 20, 36};
    ASSERT_EQ(plan.records.size() + 1, table.size());
    uint32_t newOffset = 0;
    for (size_t i = 0; i < plan.records.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(betaRecordOffset(plan, i), table[i].oldOffset);
      EXPECT_EQ(newOffset, table[i].newOffset);
      EXPECT_EQ(newSizes[i], table[i].newSize);
      // The head the ID pass copies is the one the body holds, as
      // converted: format code and size word included.
      unsigned char kept[kRecordHeadSize];
      encodeRecordHead(table[i].head, kept);
      EXPECT_EQ(Bytes(body.begin() + newOffset,
                      body.begin() + newOffset + kRecordHeadSize),
                Bytes(kept, kept + kRecordHeadSize));
      newOffset += newSizes[i];
    }
    EXPECT_EQ(newOffset, table.back().newOffset);
    EXPECT_EQ(0x150u, run.converted.v150Header.version);
    EXPECT_EQ(24 + 56 * 5 + newOffset,
              run.converted.v150Header.foleyTableOffset);
    EXPECT_EQ(newOffset + 2 * 152, body.size());
    // The size the pass announced before it read a record.
    EXPECT_GE(run.plan.bodyBytes, body.size());
    EXPECT_LE(run.plan.bodyBytes, body.size() + 4 * plan.records.size());
  }
}

TEST(ConvertBody, NoRecordsLeavesOneRelocationEntryAndReadsFoleyAtTheLocator) {
  ArchivePlan plan = sampleArchivePlan(0x140);
  plan.records.clear();
  plan.ids.clear();
  ConvertedArchive run(plan);
  ASSERT_EQ(1u, run.converted.relocations.size());
  EXPECT_EQ(0u, run.converted.relocations[0].newOffset);
  EXPECT_EQ(24u, run.converted.v150Header.foleyTableOffset);
  Bytes v150 = buildV150Archive(plan);
  EXPECT_EQ(Bytes(v150.begin() + 24, v150.end()), run.bodyBytes());
}

}  // namespace

// Measured, the plan counts what the run really writes, before any work:
// bytes after the Foley table are never read, and only the records without
// a flag word gain one. Where a record cannot be measured the plan keeps
// the bound from the file's length, and the body pass reports the fault
// itself.
TEST(ConvertBody, ThePlanCountsWhatTheRunWrites) {
  const struct {
    const char* name;
    uint32_t version;
    size_t tail;      // bytes after the Foley table
    bool cutRecord;   // the last record's data ends early
  } cases[] = {
      {"v130, nothing after the Foley table", 0x130, 0, false},
      {"v140, nothing after the Foley table", 0x140, 0, false},
      {"v130 with a tail", 0x130, 100000, false},
      {"v140 with a tail", 0x140, 100000, false},
      {"a record that ends early", 0x140, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchivePlan archive = sampleArchivePlan(c.version);
    Bytes bytes = buildBetaArchive(archive);
    if (c.cutRecord) {
      archive.foley.clear();
      bytes = buildBetaArchive(archive);
      bytes.resize(bytes.size() - 2);
    }
    bytes.insert(bytes.end(), c.tail, 0x5A);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), bytes));
    Source source;
    ASSERT_TRUE(openSource(dir.file("a.zkr"), &source).ok());
    ASSERT_TRUE(readSourceHeader(&source).ok());
    BodyPlan plan;
    Status status = planBody(source, &plan);
    ASSERT_TRUE(status.ok()) << status.message;
    const uint64_t bound = plan.bodyBytes;
    EXPECT_EQ(foreseenBodyLength(source.header, *source.layout,
                                 plan.sourceSampleAreaStart, bytes.size()),
              bound);
    measureBody(source, &plan);

    if (c.cutRecord) {
      EXPECT_EQ(bound, plan.bodyBytes);
      continue;
    }
    const Bytes v150 = buildV150Archive(archive);
    const uint64_t body = v150.size() - plan.v150SampleAreaStart;
    EXPECT_EQ(body, plan.bodyBytes);
    EXPECT_EQ(v150.size(), plan.bytesToWrite);
    EXPECT_LT(plan.bodyBytes, bound);
  }
}
