// The fuzz target's oracle is only as good as its agreement with the layout
// rules, so it is checked here against the archive builder; then every input
// the fuzzer ever broke the program with is replayed through the program.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "conversion_oracle.h"
#include "test_support.h"

namespace {

// Gives twelve plans: four shapes for each of three versions. The agreement test and the seed
// replay both walk this list, so a shape added here is covered by both.
std::vector<std::pair<std::string, ArchivePlan>> validPlans() {
  std::vector<std::pair<std::string, ArchivePlan>> plans;
  for (uint32_t version : {0x130u, 0x140u, 0x141u}) {
    // The tag is decimal, so a failure trace for 0x130 reads "304 full" and one for 0x140 "320
    // full".
    std::string tag = std::to_string(version);
    ArchivePlan full = sampleArchivePlan(version);
    ArchivePlan noFoley = full;
    noFoley.foley.clear();
    ArchivePlan noIds = full;
    noIds.ids.clear();
    // Only the version is set, so the archive has no records, IDs or Foley entries and every table
    // in it is empty.
    ArchivePlan headerOnly;
    headerOnly.version = version;
    plans.push_back({tag + " full", full});
    plans.push_back({tag + " without Foley", noFoley});
    plans.push_back({tag + " without IDs", noIds});
    plans.push_back({tag + " header only", headerOnly});
  }
  return plans;
}

TEST(ConversionOracle, AgreesWithTheArchiveBuilder) {
  for (const auto& named : validPlans()) {
    SCOPED_TRACE(named.first);
    // One plan feeds both builders: the beta archive is the oracle's input, the v150 archive the
    // answer it must reach byte for byte.
    ExpectedRun run = expectedRun(buildBetaArchive(named.second));
    ASSERT_EQ(Outcome::kConverted, run.outcome);
    EXPECT_EQ(buildV150Archive(named.second), run.archive);
    std::string broken;
    EXPECT_TRUE(checkV150Layout(run.archive, &broken)) << broken;
  }
}

TEST(ConversionOracle, RefusesAndFailsWhereTheProgramMust) {
  Bytes v140 = buildBetaArchive(sampleArchivePlan(0x140));
  Bytes v150 = v140;
  putWord(v150, 0, 0x150);
  Bytes v120 = v140;
  putWord(v120, 0, 0x120);
  // The Foley table comes last in the file, so dropping one byte cuts that table and leaves
  // everything before it whole.
  Bytes cut(v140.begin(), v140.end() - 1);
  Bytes lyingIds = v140;
  putWord(lyingIds, 20, 1000);
  // Refused is for a version outside the convertible range, failed for a damaged file. The 23 zero
  // bytes are one short of the 24-byte header and would read as version 0, so length has to be
  // judged before version.
  const struct {
    const char* name;
    Bytes source;
    Outcome outcome;
  } cases[] = {
      {"v150", v150, Outcome::kRefused},
      {"before v130", v120, Outcome::kRefused},
      {"shorter than a header", Bytes(23, 0), Outcome::kFailed},
      {"last Foley byte missing", cut, Outcome::kFailed},
      {"more IDs than the file holds", lyingIds, Outcome::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome, expectedRun(c.source).outcome);
  }
}

TEST(ConversionOracle, LayoutCheckCatchesEachKindOfFault) {
  const Bytes good = buildV150Archive(sampleArchivePlan(0x140));
  // The first record starts after the 24-byte header and the 56-byte ID entries: with five IDs, at
  // 24 + 280 = 304. Its format code is the word 4 bytes in.
  const size_t sampleArea = 24 + 56 * sampleArchivePlan(0x140).ids.size();
  // Each call patches one word in a fresh copy, so a case carries a single fault. ID entry 0
  // starts at byte 24, which puts its record offset at 28, its size at 32 and its copied head at
  // 44.
  auto with = [&](size_t offset, uint32_t word) {
    Bytes bytes = good;
    putWord(bytes, offset, word);
    return bytes;
  };
  Bytes longer = good;
  longer.push_back(0);
  const struct {
    const char* name;
    Bytes archive;
    const char* complaint;
  } cases[] = {
      {"wrong version", with(0, 0x140), "version"},
      {"Foley table offset off by 4", with(16, getWord(good, 16) + 4),
       "foleyTableOffset"},
      {"a record left at format code 100", with(sampleArea + 4, 100),
       "format code 100"},
      {"an ID pointing inside a record", with(24 + 4, getWord(good, 28) + 4),
       "ID entry 0"},
      {"an ID with the wrong size", with(24 + 8, getWord(good, 32) + 1),
       "ID entry 0"},
      {"a copied head that differs", with(24 + 20, getWord(good, 44) ^ 1),
       "ID entry 0"},
      {"a byte after the Foley table", longer, "does not end"},
      {"more records than there are", with(4, 1000), "record"},
  };
  std::string broken;
  // The unpatched archive must pass first, or the rejections below would prove nothing about the
  // patches.
  ASSERT_TRUE(checkV150Layout(good, &broken)) << broken;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that a complaint left by the previous case cannot satisfy the search below.
    broken.clear();
    EXPECT_FALSE(checkV150Layout(c.archive, &broken));
    EXPECT_NE(std::string::npos, broken.find(c.complaint)) << broken;
  }
}

// Runs one input through the program itself and checks what it left.
void expectPromiseKept(const Bytes& input) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("f.zkr"), input));
  RunResult run = runZkrupdate({dir.file("f.zkr")});
  // Any other status, such as one from a crash, breaks the promise whatever the input was.
  ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.exitStatus;
  // Status 0 covers both a conversion and a refusal; only the printed "Done!" tells them apart.
  Outcome outcome = run.exitStatus == 1 ? Outcome::kFailed
                    : run.out.find("Done!") != std::string::npos
                        ? Outcome::kConverted
                        : Outcome::kRefused;
  std::string broken;
  EXPECT_TRUE(checkRunAftermath(input, expectedRun(input), outcome, dir.path(),
                                "f", &broken))
      << broken << "\n" << run.err;
}

TEST(FuzzFindings, EverySeedKeepsThePromise) {
  for (const auto& named : validPlans()) {
    SCOPED_TRACE(named.first);
    expectPromiseKept(buildBetaArchive(named.second));
  }
}

// Inputs that once broke the program, kept in fuzz/findings/ once fixed.
TEST(FuzzFindings, EveryStoredFindingKeepsThePromise) {
  std::vector<std::string> paths;
  // With an error code the iterator does not throw: a missing folder yields no entries, and the
  // test is skipped instead of failing.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(ZKR_FUZZ_FINDINGS_DIR, error))
    paths.push_back(entry.path().string());
  if (paths.empty())
    GTEST_SKIP() << "no stored findings in " << ZKR_FUZZ_FINDINGS_DIR;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Bytes bytes;
    ASSERT_TRUE(readFileBytes(path, &bytes));
    expectPromiseKept(bytes);
  }
}

}  // namespace
