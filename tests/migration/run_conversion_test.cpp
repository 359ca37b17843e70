// A whole run through its observer, for what the console does not show.
#include "migration/run_conversion.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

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
// console's texts, and the bytes it moves into the work file: the body,
// written once, where the archive holds it, and the rebuilt ID table,
// whichever way each run of bytes went. Nothing is left to append.
TEST(RunConversion, ReportsItsStagesWarningsAndMovedBytes) {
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
    paths.kernelCopyMinimum = kernelCopyMinimum;
    ConversionResult run = convertArchive(dir.file("a.zkr"), observer, paths);
    ASSERT_EQ(ConversionResult::kConverted, run.outcome) << run.message;
    EXPECT_EQ(v150, readFileOrDie(dir.file("a.zkr")));
    const std::string entry = std::to_string(plan.ids.size() - 1);
    // The body pass's total is worked out before it reads a record, so it
    // counts a flag word for every record: at most 4 bytes each too many.
    ASSERT_GE(observer.events.size(), 3u);
    uint64_t estimate = 0;
    ASSERT_EQ(
        1, sscanf(observer.events[2].c_str(), "pass of %" SCNu64, &estimate));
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
    };
    EXPECT_EQ(expected, observer.events);
    EXPECT_EQ(body + 56 * plan.ids.size(), observer.moved);
  }
}

}  // namespace
