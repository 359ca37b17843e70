// zkrinfo --json: the document parsed back and read field by field, for a
// check and a listing of each layout, a broken archive, and names that JSON
// must escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive_builder.h"
#include "test_support.h"

namespace {

using nlohmann::json;

// Runs zkrinfo with --json on archives built in a scratch folder and checks the parsed document
// field by field. Each test writes its files or names one that is absent, runs the program, passes
// the result through the shared parse helper and compares against offsets and sizes worked out by
// hand from the sample plan. Checks and listings are both covered, for beta and v150 layouts,
// along with runs where an archive fails. The sample plan gives five IDs, four sample records and
// two Foley entries, and the expected numbers all rest on that.
json parsedOutput(const RunResult& run) {
  // With exceptions turned off, bad JSON comes back as a discarded value, so the next line can
  // report the raw output.
  json doc = json::parse(run.out, nullptr, false);
  // An ASSERT cannot stand here, because its bare return does not compile in a function that
  // returns a value.
  EXPECT_FALSE(doc.is_discarded()) << run.out;
  return doc;
}


TEST(ZkrinfoJson, ACheckReportsEachArchiveAndTheSummary) {
  ScratchDir dir;
  Bytes v150 = buildV150Archive(sampleArchivePlan(0x140));
  // The last byte belongs to the Foley table, so the header and counts of the cut copy still read
  // normally and only that table comes up short.
  Bytes cut = v150;
  cut.pop_back();
  // Quotes and a backslash, which JSON escapes, and characters beyond ASCII,
  // which it carries as UTF-8. Windows names hold no quote, and a backslash
  // there parts folders: one in a folder given with backslashes instead.
#ifdef _WIN32
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("in 'here'")));
  const std::string oddName = "in 'here'\\\xC3\x9C\xE9\x9F\xB3.zkr";
#else
  const std::string oddName = "say \"hi\" \\ \xC3\x9C\xE9\x9F\xB3.zkr";
#endif
  struct {
    std::string name;
    Bytes bytes;
    const char* verdict;
    const char* version;
    uint64_t v150Bytes;  // 0: null
    // The dangling entry is counted among the IDs as well, hence 6 and 1 in the last case. Its
    // extra 56-byte entry also makes that file 922 bytes instead of 866.
    uint64_t ids, dangling;
  } cases[] = {
      {"old.zkr", buildBetaArchive(sampleArchivePlan(0x130)),
       "convertible-beta", "v130",
       buildV150Archive(sampleArchivePlan(0x130)).size(), 5, 0},
      {"beta.zkr", buildBetaArchive(sampleArchivePlan(0x140)),
       "convertible-beta", "v140", v150.size(), 5, 0},
      {"new.zkr", v150, "consistent-v150", "v150", v150.size(), 5, 0},
      {"cut.zkr", cut, "broken", "v150", 0, 5, 0},
      {oddName, buildV150Archive(withDanglingId(0x140)), "consistent-v150",
       "v150", 922, 6, 1},
  };
  // Arguments are added in the order of the cases, and the loop further down pairs reports with
  // cases by index, so the program must report in command-line order.
  std::vector<std::string> args = {"--check", "--json"};
  for (const auto& c : cases) {
    ASSERT_TRUE(writeFileBytes(dir.file(c.name), c.bytes)) << c.name;
    args.push_back(dir.file(c.name));
  }
  RunResult run = runZkrinfo(args);
  // The one broken archive is enough for status 1. Its problem goes into the document, so standard
  // error stays empty.
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("", run.err);
  json doc = parsedOutput(run);
  EXPECT_EQ("check", doc["command"]);
  ASSERT_EQ(std::size(cases), doc["archives"].size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const json& a = doc["archives"][i];
    std::string path = dir.file(c.name);
    EXPECT_EQ(path, a["path"].get<std::string>());
    EXPECT_EQ(c.verdict, a["verdict"]);
    EXPECT_EQ(c.version, a["version"]);
    // The digits of the label are hexadecimal: "v150" without its first letter is read as 0x150,
    // which is 336 in the JSON.
    EXPECT_EQ(std::stoul(std::string(c.version).substr(1), nullptr, 16),
              a["versionWord"]);
    EXPECT_EQ(c.ids, a["counts"]["soundIds"]);
    EXPECT_EQ(4, a["counts"]["sampleRecords"]);
    EXPECT_EQ(2, a["counts"]["foleyEntries"]);
    EXPECT_EQ(c.dangling, a["counts"]["dangling"]);
    EXPECT_EQ(c.bytes.size(), a["bytes"]);
    if (c.v150Bytes == 0) {
      EXPECT_TRUE(a["v150Bytes"].is_null());
    } else {
      EXPECT_EQ(c.v150Bytes, a["v150Bytes"]);
    }
    if (std::string(c.verdict) == "broken") {
      // The Foley table starts after the 24-byte header, five 56-byte ID entries and 258 bytes of
      // samples: 24 + 280 + 258 = 562. The whole file has 866 bytes, the cut one 865, which leaves
      // 303 of the 304 needed.
      EXPECT_EQ(562, a["problem"]["offset"]);
      EXPECT_EQ(path +
                    ": offset 562: the file ends inside the Foley table of 2 "
                    "152-byte entries, which needs 304 bytes; only 303 remain",
                a["problem"]["message"]);
    } else {
      EXPECT_TRUE(a["problem"].is_null());
    }
    // Must stop the test on a mismatch, since the lines below index the first warning.
    ASSERT_EQ(c.dangling, a["warnings"].size());
    if (c.dangling != 0) {
      // Entry 5 starts at 24 + 5 * 56 = 304, and the warning points 4 bytes into it, at the word
      // that holds the sample offset.
      EXPECT_EQ(308, a["warnings"][0]["offset"]);
      EXPECT_EQ(path +
                    ": offset 308: sound ID 0x0BADF00D (entry 5) points at "
                    "offset 31, where no sample record starts",
                a["warnings"][0]["message"]);
    }
  }
  // The three verdicts add up to the total, 2 + 2 + 1 = 5. The dangling count overlaps them: that
  // archive is also one of the two consistent v150.
  const json& summary = doc["summary"];
  EXPECT_EQ(5, summary["archives"]);
  EXPECT_EQ(2, summary["consistentV150"]);
  EXPECT_EQ(2, summary["convertibleBeta"]);
  EXPECT_EQ(1, summary["broken"]);
  EXPECT_EQ(1, summary["withDanglingWarnings"]);
  EXPECT_EQ(0, summary["unreadableFolders"]);
  EXPECT_EQ(json::array(), doc["unreadableFolders"]);
}

// An archive that cannot be opened or whose header cannot be read has no
// version, counts or size to report.
TEST(ZkrinfoJson, AnArchiveWithoutAHeaderHasNullsAndAProblemWithoutOffset) {
  ScratchDir dir;
  RunResult run = runZkrinfo({"--check", "--json", dir.file("gone.zkr")});
  EXPECT_EQ(1, run.exitStatus);
  // Copies the entry, because the parsed document is a temporary that ends with this statement.
  json a = parsedOutput(run)["archives"].at(0);
  EXPECT_EQ("broken", a["verdict"]);
  for (const char* field : {"version", "versionWord", "counts", "bytes",
                            "v150Bytes"})
    EXPECT_TRUE(a[field].is_null()) << field;
  EXPECT_TRUE(a["problem"]["offset"].is_null());
  EXPECT_EQ("cannot open " + dir.file("gone.zkr") + ": " + missingFileReason(),
            a["problem"]["message"]);
}

// What one layout should list. The positions chain: idTableAt plus five entries gives sampleAt,
// and adding sampleBytes gives foleyAt. For v130 that is 32 + 5 * 16 = 112, then 112 + 250 = 362.
struct ListingCase {
  uint32_t version;
  bool v150;
  uint32_t idTableAt, idEntrySize, sampleAt, sampleBytes, format100;
  // The last field is the header word as stored. In the beta cases it is not the table's position,
  // which foleyAt holds; in v150 the two agree.
  uint32_t foleyEntrySize, foleyAt, foleyTableOffsetWord;
};

TEST(ZkrinfoJson, AListingHoldsTheHeaderTheRowsAndTheSummaries) {
  ArchivePlan plan = sampleArchivePlan(0x140);  // IDs at 32
  const ListingCase cases[] = {
      {0x130, false, 32, 16, 112, 250, 2, 140, 362, 0xF0F0F0F0},
      {0x140, false, 32, 24, 152, 250, 2, 152, 402, 0xF0F0F0F0},
      {0x150, true, 24, 56, 304, 258, 0, 152, 562, 562},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.version);
    ScratchDir dir;
    std::string path = dir.file("a.zkr");
    // The v150 archive is built from a v140 plan. This must be set before the builders and
    // betaRecordOffset use the plan, as record positions differ between v130 and v140.
    plan.version = c.v150 ? 0x140 : c.version;
    Bytes bytes = c.v150 ? buildV150Archive(plan) : buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, bytes));
    RunResult run = runZkrinfo({"--json", "--limit", "2", path});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    json doc = parsedOutput(run);
    EXPECT_EQ("list", doc["command"]);
    ASSERT_EQ(1u, doc["archives"].size());
    const json& a = doc["archives"][0];
    EXPECT_EQ(path, a["path"]);
    std::string label = c.v150 ? "v150" : c.version == 0x130 ? "v130" : "v140";
    EXPECT_EQ(label, a["version"]);
    EXPECT_EQ(label, a["readAs"]);
    EXPECT_EQ(bytes.size(), a["bytes"]);
    // These are the header's words as they stand: idTableOffset is 32 even for v150, where the
    // table is really found at 24, as idTable reports below.
    EXPECT_EQ(json({{"version", c.v150 ? 0x150 : c.version},
                    {"sampleCount", 4},
                    {"idTableOffset", 32},
                    {"foleyCount", 2},
                    {"foleyTableOffset", c.foleyTableOffsetWord},
                    {"idCount", 5}}),
              a["header"]);
    EXPECT_EQ(json({{"offset", c.idTableAt},
                    {"entrySize", c.idEntrySize},
                    {"entries", 5},
                    {"shown", 2}}),
              a["idTable"]);
    // The first two IDs name a record of format code 100 (110 once
    // converted, and 4 bytes longer) and one with a 7-byte extension.
    uint32_t record0 = c.sampleAt;
    uint32_t record1 = c.v150 ? 459 : betaRecordOffset(plan, plan.ids[1].record);
    // A beta record of format 100 has no extension flag, so the field is null; the converted one
    // has the flag with value 0. Those 4 bytes take the length from 82 to 86.
    json first = {{"formatCode", c.v150 ? 110 : 100},
                  {"dataSize", 50},
                  {"extensionFlag", c.v150 ? json(0) : json()},
                  {"extensionLength", nullptr},
                  {"length", c.v150 ? 86 : 82}};
    // Conversion leaves this record's length alone: 20 data bytes, the 7-byte extension and 40
    // bytes besides make 67 in every layout.
    json second = {{"formatCode", 101},
                   {"dataSize", 20},
                   {"extensionFlag", 0x80000000u},
                   {"extensionLength", 7},
                   {"length", 67}};
    ASSERT_EQ(2u, a["ids"].size()) << a["ids"];
    EXPECT_EQ(json({{"index", 0},
                    {"soundId", 0xA0000001u},
                    {"sampleOffset", record0},
                    {"sampleSize", c.v150 ? 86 : 82},
                    {"record", first}}),
              a["ids"][0]);
    EXPECT_EQ(json({{"index", 1},
                    {"soundId", 0xA0000002u},
                    {"sampleOffset", record1},
                    {"sampleSize", 67},
                    {"record", second}}),
              a["ids"][1]);
    // The totals cover the whole area despite the limit of 2. Two records of format 100 grow by 4
    // bytes each in v150, so 250 becomes 258 and none of that format remain.
    EXPECT_EQ(json({{"records", 4},
                    {"bytes", c.sampleBytes},
                    {"offset", c.sampleAt},
                    {"format100Records", c.format100}}),
              a["sampleArea"]);
    EXPECT_EQ(json({{"entries", 2},
                    {"entrySize", c.foleyEntrySize},
                    {"bytes", 2 * c.foleyEntrySize},
                    {"offset", c.foleyAt}}),
              a["foleyTable"]);
    EXPECT_TRUE(a["error"].is_null());
    EXPECT_EQ(json({{"archives", 1},
                    {"listed", 1},
                    {"failed", 0},
                    {"unreadableFolders", 0}}),
              doc["summary"]);
  }
}

TEST(ZkrinfoJson, EveryRowWithLimitZeroAndNullForARowWithoutRecord) {
  ScratchDir dir;
  std::string path = dir.file("a.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildV150Archive(withDanglingId(0x140))));
  RunResult run = runZkrinfo({"--json", "--limit", "0", path});
  EXPECT_EQ(0, run.exitStatus);
  // Held by value, since a reference into the temporary document would dangle after this line.
  const json ids = parsedOutput(run)["archives"][0]["ids"];
  ASSERT_EQ(6u, ids.size());
  for (size_t j = 0; j < ids.size(); ++j) EXPECT_EQ(j, ids[j]["index"]);
  EXPECT_EQ(0x0BADF00D, ids[5]["soundId"]);
  EXPECT_EQ(31, ids[5]["sampleOffset"]);
  EXPECT_EQ(77, ids[5]["sampleSize"]);
  // No record starts at offset 31, so the row keeps its three stored words and only the record is
  // null. The run still ends with 0.
  EXPECT_TRUE(ids[5]["record"].is_null());
}

// A listing that stops keeps what it read, and names the problem.
TEST(ZkrinfoJson, AListingThatFailsHasItsHeaderAndError) {
  ScratchDir dir;
  Bytes cut = buildBetaArchive(sampleArchivePlan(0x140));
  cut.pop_back();
  ASSERT_TRUE(writeFileBytes(dir.file("cut.zkr"), cut));
  ASSERT_TRUE(writeFileBytes(dir.file("good.zkr"),
                             buildV150Archive(sampleArchivePlan(0x140))));
  // The broken archive comes first, so the test also shows that a failure does not keep the next
  // one from being listed.
  RunResult run = runZkrinfo(
      {"--json", dir.file("cut.zkr"), dir.file("good.zkr")});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("", run.err);
  json doc = parsedOutput(run);
  ASSERT_EQ(2u, doc["archives"].size());
  const json& a = doc["archives"][0];
  EXPECT_EQ("v140", a["version"]);
  EXPECT_EQ(2, a["header"]["foleyCount"]);
  for (const char* field : {"idTable", "ids", "sampleArea", "foleyTable"})
    EXPECT_TRUE(a[field].is_null()) << field;
  // In v140 the Foley table starts at 32 + 5 * 24 + 250 = 402. The ID table before it is intact,
  // yet its fields are null too.
  EXPECT_EQ(402, a["error"]["offset"]);
  EXPECT_EQ(dir.file("cut.zkr") +
                ": offset 402: the file ends inside the Foley table of 2 "
                "152-byte entries, which needs 304 bytes; only 303 remain",
            a["error"]["message"]);
  EXPECT_TRUE(doc["archives"][1]["error"].is_null());
  EXPECT_EQ(5u, doc["archives"][1]["ids"].size());
  EXPECT_EQ(1, doc["summary"]["listed"]);
  EXPECT_EQ(1, doc["summary"]["failed"]);
}

}  // namespace
