// The body pass called directly, for what the program's output cannot
// show: the relocation table and the heads it keeps for the ID pass.
#include "migration/convert_body.h"

#include <gtest/gtest.h>

#include <string>

#include "migration/work_file.h"
#include "test_support.h"

namespace {

// An archive built from `plan`, opened, planned and converted as a run
// does, its body in a.tmp.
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
};

TEST(ConvertBody, RelocationTableFollowsEveryRecordAndKeepsItsHead) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan plan = sampleArchivePlan(version);
    ConvertedArchive run(plan);
    const std::vector<SampleRelocation>& table = run.converted.relocations;
    const Bytes body = readFileOrDie(run.body.path());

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
  EXPECT_EQ(Bytes(v150.begin() + 24, v150.end()),
            readFileOrDie(run.body.path()));
}

}  // namespace
