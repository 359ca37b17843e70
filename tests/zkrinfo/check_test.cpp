// zkrinfo --check: deliberately corrupted v150 archives, each caught at the
// right offset; dangling IDs as warnings; and for beta archives, a verdict
// that agrees with what the converter then does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.h"
#include "info/check_archive_cases.h"
#include "test_support.h"

namespace {

TEST(ZkrinfoCheck, TheProgramReportsTheFirstInconsistencyWithStatusOne) {
  for (const CorruptCase& c : corruptCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("bad.zkr");
    Bytes bytes = c.bytes();
    ASSERT_TRUE(writeFileBytes(path, bytes));
    RunResult run = runZkrinfo({"--check", path});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(consoleText("Error: " + withPath(c.expectedError, path) + "\n"),
              run.err);
    EXPECT_EQ(bytes, readFileOrDie(path));
  }
}


// The converter keeps a dangling ID's offset and size and zeroes its head
// copy: the check names it but passes the archive.
TEST(ZkrinfoCheck, ADanglingIdIsAWarningNotAnError) {
  struct {
    const char* name;
    Bytes bytes;
    const char* warning;
    const char* ok;
  } cases[] = {
      {"v150", buildV150Archive(withDanglingId(0x140)),
       "Warning: PATH: offset 308: sound ID 0x0BADF00D (entry 5) points at "
       "offset 31, where no sample record starts\n",
       "OK: PATH is a consistent v150 archive: 6 sound IDs, 4 sample "
       "records, 2 Foley entries, 1 dangling, 922 bytes\n"},
      {"v140", buildBetaArchive(withDanglingId(0x140)),
       "Warning: PATH: offset 156: sound ID 0x0BADF00D (entry 5) points at "
       "offset 31, where no sample record starts; zkrupdate will keep its "
       "offset and size and give it an all-zero record head\n",
       "OK: PATH is a v140 archive that zkrupdate can convert: 6 sound IDs, "
       "4 sample records, 2 Foley entries, 1 dangling; its v150 form will be "
       "922 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("a.zkr");
    ASSERT_TRUE(writeFileBytes(path, c.bytes));
    RunResult run = runZkrinfo({"--check", path});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(consoleText(withPath(c.warning, path)), run.err);
    EXPECT_EQ(consoleText(withPath(c.ok, path)), run.out);
  }
}

// --- Beta archives: the check tells beforehand what the converter will do --

struct ForecastCase {
  const char* name;
  std::function<void(const std::string&)> write;
  const char* checkSays;  // part of the check's line, after "OK: " or "Error: "
};

std::function<void(const std::string&)> plan(ArchivePlan p) {
  return [p](const std::string& path) {
    ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(p)));
  };
}

// The v140 sample archive with words patched, and `resize` bytes dropped
// (negative) or zero bytes added (positive) at its end.
std::function<void(const std::string&)> sampleWith(
    std::vector<std::pair<size_t, uint32_t>> patches, long resize = 0) {
  return [patches, resize](const std::string& path) {
    Bytes b = buildBetaArchive(sampleArchivePlan(0x140));
    for (const auto& p : patches) putWord(b, p.first, p.second);
    b.resize(static_cast<size_t>(static_cast<long>(b.size()) + resize));
    ASSERT_TRUE(writeFileBytes(path, b));
  };
}

std::vector<ForecastCase> forecastCases() {
  ArchivePlan noIds = sampleArchivePlan(0x140);
  noIds.ids.clear();
  ArchivePlan foleyOnly = sampleArchivePlan(0x130);
  foleyOnly.records.clear();
  foleyOnly.ids.clear();
  ArchivePlan headerOnly;
  ArchivePlan odd = sampleArchivePlan(0x140);
  odd.version = 0x151;
  const uint32_t hugeData = 2147483532;  // v150 form ends at 2^31
  return {
      {"v130", plan(sampleArchivePlan(0x130)), "is a v130 archive"},
      {"v140", plan(sampleArchivePlan(0x140)), "is a v140 archive"},
      {"version 0x151", plan(odd), "is a v151 archive"},
      {"no sound IDs", plan(noIds), "0 sound IDs"},
      {"Foley entries only", plan(foleyOnly), "0 sample records"},
      {"nothing but a header", plan(headerOnly), "0 Foley entries"},
      {"a trailing byte after the Foley table", sampleWith({}, 1),
       "is a v140 archive"},
      {"cut inside the header", sampleWith({}, -700), "offset 0:"},
      {"cut inside the Foley table", sampleWith({}, -1), "offset 402:"},
      {"a data size past the end", sampleWith({{303 + 16, 0x7FFFFFF0}}),
       "offset 350:"},
      {"a sample count past the end", sampleWith({{4, 0xFFFFFFFF}}),
       "offset 4:"},
      {"a Foley count past the end", sampleWith({{12, 1000000}}),
       "offset 402:"},
      {"an ID count past the end", sampleWith({{20, 0x40000000}}),
       "offset 32:"},
      {"an ID table past the end", sampleWith({{8, 5000}, {20, 0}}),
       "offset 706: the file ends 4298 bytes before the word that locates"},
      {"a record too large for v150",
       [=](const std::string& path) {
         writeSparseArchive(path, {0x140, 1, 24,  0, 0, 1,        7, 48, 0, 0, 0,
                            0,     0, 110, 0, 0, hugeData, 0, 0,  0, 0},
                     48 + 36 + uint64_t{hugeData});
       },
       "its v150 form would be 2147483648 bytes"},
      {"too many sound IDs for v150",
       [](const std::string& path) {
         writeSparseArchive(path, {0x130, 0, 24, 0, 0, 38347922},
                     24 + 16 * uint64_t{38347922});
       },
       "its v150 form would be 2147483656 bytes"},
      {"a record past 4 GiB",
       [](const std::string& path) {
         writeSparseArchive(path, {0x140, 2, 24, 0, 0, 0, 0, 0xFFFFFFF0},
                     uint64_t{0xFFFFFFF0} + 200);
       },
       "offset 4294967316: sample record 1 lies past the 4 GiB"},
  };
}

TEST(ZkrinfoCheck, ABetaVerdictForetellsTheConversion) {
  for (const ForecastCase& c : forecastCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("a.zkr");
    c.write(path);

    RunResult check = runZkrinfo({"--check", path});
    ASSERT_TRUE(check.exitStatus == 0 || check.exitStatus == 1);
    std::string verdict = check.exitStatus == 0 ? check.out : check.err;
    EXPECT_NE(std::string::npos, verdict.find(c.checkSays)) << verdict;
    EXPECT_EQ(1, std::count(verdict.begin(), verdict.end(), '\n')) << verdict;

    RunResult convert = runZkrupdate({path});
    EXPECT_EQ(check.exitStatus, convert.exitStatus) << convert.err;
    if (check.exitStatus != 0) continue;
    // The predicted length is the converted archive's, and that passes too.
    std::string predicted = check.out.substr(check.out.rfind("will be ") + 8);
    EXPECT_EQ(consoleText(std::to_string(readFileOrDie(path).size()) +
                          " bytes\n"),
              predicted);
    RunResult after = runZkrinfo({"--check", path});
    EXPECT_EQ(0, after.exitStatus) << after.err;
    EXPECT_EQ(0u, after.out.find("OK: " + path + " is a consistent v150"))
        << after.out;
  }
}

}  // namespace

namespace {

// Records are found through a table of their starts: an archive of 100
// records, each named by one ID in reverse order, and IDs
// that point just past a start, before the first record, at the end of the
// sample area and past the last start, where none starts.
TEST(ZkrinfoCheck, FindsEveryRecordAcrossTheSearchBlocks) {
  ArchivePlan plan;
  plan.version = 0x140;
  for (int i = 0; i < 100; ++i) {
    RecordPlan r;
    r.formatCode = i % 3 == 0 ? 100 : 110;
    r.opaque[0] = static_cast<uint32_t>(i);
    r.data = patternBytes(static_cast<size_t>(i % 7), static_cast<uint32_t>(i));
    plan.records.push_back(r);
  }
  for (int i = 99; i >= 0; --i) {
    IdPlan id;
    id.soundId = 0x1000 + static_cast<uint32_t>(i);
    id.record = i;
    plan.ids.push_back(id);
  }
  std::swap(plan.ids[0], plan.ids[99]);  // the first must name record 0
  IdPlan nowhere;
  nowhere.record = -1;
  plan.ids.resize(104, nowhere);
  // Where the records lie does not depend on where those four IDs point.
  Bytes v150 = buildV150Archive(plan);
  uint32_t areaEnd = getWord(v150, 16);
  uint32_t record32 = getWord(v150, 24 + 56 * 67 + 4);  // ID 67 names it
  uint32_t record99 = getWord(v150, 24 + 56 * 99 + 4);
  const uint32_t offsets[] = {record32 + 1, 0, areaEnd, record99 + 1};
  for (int k = 0; k < 4; ++k) plan.ids[100 + k].offset = offsets[k];
  v150 = buildV150Archive(plan);
  ASSERT_EQ(24u + 56 * 104, getWord(v150, 24 + 4));
  ASSERT_EQ(record32, getWord(v150, 24 + 56 * 67 + 4));

  ScratchDir dir;
  std::string path = dir.file("many.zkr");
  ASSERT_TRUE(writeFileBytes(path, v150));
  RunResult check = runZkrinfo({"--check", path});
  EXPECT_EQ(0, check.exitStatus) << check.err;
  EXPECT_EQ(consoleText("OK: " + path +
                        " is a consistent v150 archive: 104 sound IDs, 100 "
                        "sample records, 0 Foley entries, 4 dangling, " +
                        std::to_string(v150.size()) + " bytes\n"),
            check.out);
  EXPECT_EQ(4, std::count(check.err.begin(), check.err.end(), '\n'))
      << check.err;

  RunResult listing = runZkrinfo({"--limit", "0", path});
  EXPECT_EQ(0, listing.exitStatus);
  size_t rows = 0;
  for (size_t at = 0;
       (at = listing.out.find("(no sample record starts here)", at)) !=
       std::string::npos;
       ++at)
    ++rows;
  EXPECT_EQ(4u, rows) << listing.out;
}

// A search looks at the starts of one stretch of the sample area: forty
// small records before one of 1 MiB share a stretch, and IDs name each of
// them and point just past three, where none starts. A listing of more
// than 1,024 rows takes its records from the heads the walk kept, a
// shorter one reads them from the file: their rows are the same.
TEST(ZkrinfoCheck, FindsRecordsCrowdedIntoOneStretchAndListsThemAlike) {
  ArchivePlan plan;
  plan.version = 0x140;
  for (int i = 0; i < 41; ++i) {
    RecordPlan r;
    r.formatCode = i % 4 == 0 ? 100 : 110;
    if (r.formatCode != 100 && i % 3 != 0) {
      r.extensionFlag = 0x80000000u | static_cast<uint32_t>(i);
      r.extension = patternBytes(static_cast<size_t>(i % 5 + 1), 7);
    }
    r.opaque[0] = static_cast<uint32_t>(i);
    r.data = patternBytes(i == 40 ? size_t{1} << 20 : static_cast<size_t>(i % 9),
                          static_cast<uint32_t>(i));
    plan.records.push_back(r);
  }
  for (int i = 0; i < 1100; ++i) {
    IdPlan id;
    id.soundId = 0x2000 + static_cast<uint32_t>(i);
    id.record = i < 41 ? i : 40 - i % 41;
    plan.ids.push_back(id);
  }
  Bytes v150 = buildV150Archive(plan);
  const int pastStartOf[] = {5, 17, 39};
  for (int k = 0; k < 3; ++k) {
    IdPlan& id = plan.ids[1000 + k];
    id.offset = getWord(v150, 24 + 56 * pastStartOf[k] + 4) + 1;
    id.record = -1;
  }
  v150 = buildV150Archive(plan);

  ScratchDir dir;
  const std::string newer = dir.file("crowded.zkr");
  const std::string older = dir.file("crowded140.zkr");
  ASSERT_TRUE(writeFileBytes(newer, v150));
  ASSERT_TRUE(writeFileBytes(older, buildBetaArchive(plan)));
  RunResult check = runZkrinfo({"--check", newer});
  EXPECT_EQ(0, check.exitStatus) << check.err;
  EXPECT_NE(std::string::npos,
            check.out.find("1100 sound IDs, 41 sample records, 0 Foley "
                           "entries, 3 dangling, "))
      << check.out;
  for (const std::string& path : {newer, older}) {
    SCOPED_TRACE(path);
    RunResult all = runZkrinfo({"--limit", "0", path});
    RunResult few = runZkrinfo({"--limit", "1024", path});
    EXPECT_EQ(0, all.exitStatus);
    EXPECT_EQ(0, few.exitStatus);
    size_t shown = few.out.find("  ... 76 more not shown");
    ASSERT_NE(std::string::npos, shown) << few.out;
    EXPECT_EQ(few.out.substr(0, shown), all.out.substr(0, shown));
    size_t none = 0;
    for (size_t at = 0; (at = all.out.find("(no sample record starts here)",
                                           at)) != std::string::npos;
         ++at)
      ++none;
    if (path == newer) {
      EXPECT_EQ(3u, none);
    }
  }
}

}  // namespace

namespace {

using nlohmann::json;

// A conversion stopped between its last two renames leaves ARCHIVE.bak, the
// original, and STEM.new, the conversion, and no ARCHIVE: a check of the
// folder, or of the missing ARCHIVE itself, says which is which and how to
// finish or undo, and counts it as broken; a listing says the same. Either
// file alone is no sign of it, and an ARCHIVE that is there is checked as
// ever.
TEST(ZkrinfoCheck, AnArchiveStoppedBetweenItsLastTwoRenamesIsReported) {
  const Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  const Bytes v150 = buildV150Archive(sampleArchivePlan(0x140));
  const char separator = static_cast<char>(
      std::filesystem::path::preferred_separator);
  struct {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
    const char* archive;  // the name checked, in the folder
    const char* expected;  // "stopped", "missing", "none" or "OK"
  } cases[] = {
      {"stopped between the renames",
       {{"music.zkr.bak", beta}, {"music.new", v150}}, "music.zkr", "stopped"},
      {"in capitals",
       {{"MUSIC.ZKR.bak", beta}, {"MUSIC.new", v150}}, "MUSIC.ZKR", "stopped"},
      {"only the original", {{"music.zkr.bak", beta}}, "music.zkr", "missing"},
      {"only the conversion", {{"music.new", v150}}, "music.zkr", "missing"},
      {"the archive is there",
       {{"music.zkr", v150}, {"music.zkr.bak", beta}, {"music.new", v150}},
       "music.zkr", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (onWindows() && std::string(c.name) == "in capitals") continue;
    ScratchDir dir;
    for (const auto& file : c.files)
      ASSERT_TRUE(writeFileBytes(dir.file(file.first), file.second));
    const std::string expected = c.expected;
    const std::string inFolder = dir.path() + separator + c.archive;
    auto errorFor = [&](const std::string& archive) {
      const std::string stem = archive.substr(0, archive.size() - 4);
      return archive +
             " is missing, and a run was stopped between its last two "
             "steps: " + stem + ".new is the converted archive and " +
             archive + ".bak the original; rename " + stem + ".new to " +
             archive + " to keep the conversion, or " + archive +
             ".bak back to " + archive + " to undo it";
    };

    RunResult folder = runZkrinfo({"--check", dir.path()});
    RunResult named = runZkrinfo({"--check", dir.file(c.archive)});
    if (expected == "stopped") {
      EXPECT_EQ(1, folder.exitStatus);
      EXPECT_EQ(consoleText("Error: " + errorFor(inFolder) + "\n"),
                folder.err);
      EXPECT_EQ(consoleText("Checked 1 archive: 0 consistent v150, 0 "
                            "convertible beta, 1 broken; 0 with dangling-ID "
                            "warnings\n"),
                folder.out);
      EXPECT_EQ(1, named.exitStatus);
      EXPECT_EQ(consoleText("Error: " + errorFor(dir.file(c.archive)) + "\n"),
                named.err);
      EXPECT_EQ("", named.out);

      RunResult asJson = runZkrinfo({"--check", "--json", dir.path()});
      EXPECT_EQ(1, asJson.exitStatus);
      json doc = json::parse(asJson.out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << asJson.out;
      ASSERT_EQ(1u, doc["archives"].size());
      const json& a = doc["archives"][0];
      EXPECT_EQ(inFolder, a["path"]);
      EXPECT_EQ("broken", a["verdict"]);
      EXPECT_EQ(nullptr, a["bytes"]);
      EXPECT_EQ(json({{"offset", nullptr}, {"message", errorFor(inFolder)}}),
                a["problem"]);
      EXPECT_EQ(1, doc["summary"]["broken"]);

      // A listing says the same, in text and in JSON.
      RunResult listed = runZkrinfo({dir.path()});
      EXPECT_EQ(1, listed.exitStatus);
      EXPECT_EQ(consoleText("Error: " + errorFor(inFolder) + "\n"),
                listed.err);
      RunResult listedJson = runZkrinfo({"--json", dir.file(c.archive)});
      EXPECT_EQ(1, listedJson.exitStatus);
      doc = json::parse(listedJson.out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << listedJson.out;
      EXPECT_EQ(json({{"offset", nullptr},
                      {"message", errorFor(dir.file(c.archive))}}),
                doc["archives"][0]["error"]);
    } else if (expected == "missing") {
      EXPECT_EQ(0, folder.exitStatus) << folder.err;
      EXPECT_EQ(consoleText("Checked 0 archives: 0 consistent v150, 0 "
                            "convertible beta, 0 broken; 0 with dangling-ID "
                            "warnings\n"),
                folder.out);
      EXPECT_EQ(1, named.exitStatus);
      EXPECT_EQ(consoleText("Error: cannot open " + dir.file(c.archive) +
                            ": " + missingFileReason() + "\n"),
                named.err);
    } else {
      EXPECT_EQ(0, folder.exitStatus) << folder.err;
      EXPECT_EQ(0u, folder.out.find("OK: " + inFolder + " is a consistent "
                                    "v150 archive"))
          << folder.out;
      EXPECT_EQ(0, named.exitStatus) << named.err;
    }
  }
}

}  // namespace

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The error zkrupdate ends on, without its "Error: " and line end.
std::string errorText(const std::string& err) {
  std::string text = err;
  if (text.compare(0, 7, "Error: ") == 0) text.erase(0, 7);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// zkrinfo --check answers whether zkrupdate can convert the archive where
// it lies: what would stop the run before its work is the check's error,
// in the run's own words, in text and JSON, and the exit status says so;
// with nothing in the way the OK line stays.
TEST(ZkrinfoCheck, SaysWhatWouldStopZkrupdateWhereTheArchiveLies) {
  struct {
    const char* name;
    std::vector<const char*> inTheWay;  // files put beside the archive
    bool folderUnwritable;              // POSIX: for the checking account
  } cases[] = {
      {"nothing in the way", {}, false},
      {"a leftover work file", {"music.tmp"}, false},
      {"both work files left over", {"music.tmp", "music.new"}, false},
      {"the backup's name taken", {"music.zkr.bak"}, false},
      {"a folder the account may not write", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folderUnwritable && onWindows()) continue;
    ScratchDir dir;
    const std::string path = dir.file("music.zkr");
    const ArchivePlan plan = sampleArchivePlan(0x140);
    ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(plan)));
    for (const char* name : c.inTheWay)
      ASSERT_TRUE(writeFileBytes(dir.file(name), textBytes("someone's")));
    RunOptions as;
    if (c.folderUnwritable) {
      // Root may write any folder: the account is then nobody's.
      fs::permissions(dir.path(), fs::perms(runningAsRoot() ? 0755 : 0555));
      if (runningAsRoot()) as.runAsUser = 65534;
    }

    RunResult text = runZkrinfo({"--check", path}, as);
    RunResult asJson = runZkrinfo({"--check", "--json", path}, as);
    RunResult conversion = runZkrupdate({path}, as);
    fs::permissions(dir.path(), fs::perms(0700));

    json doc = json::parse(asJson.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << asJson.out;
    const json& a = doc["archives"].at(0);
    EXPECT_EQ("convertible-beta", a["verdict"]);
    if (conversion.exitStatus == 0) {
      EXPECT_EQ(std::string(c.name), "nothing in the way") << conversion.err;
      EXPECT_EQ(0, text.exitStatus) << text.err;
      EXPECT_EQ(0u, text.out.find(consoleText(
                        "OK: " + path + " is a v140 archive that zkrupdate "
                        "can convert: ")))
          << text.out;
      EXPECT_EQ(nullptr, a["conversionBlocked"]);
      EXPECT_EQ(0, doc["summary"]["conversionBlocked"]);
      EXPECT_EQ(0, asJson.exitStatus);
      continue;
    }
    const std::string said = path +
                             " is a v140 archive, but zkrupdate would "
                             "refuse to convert it there: " +
                             errorText(conversion.err);
    EXPECT_EQ(1, text.exitStatus);
    EXPECT_EQ("", text.out);
    EXPECT_EQ(consoleText("Error: " + said + "\n"), text.err);
    EXPECT_EQ(1, asJson.exitStatus);
    EXPECT_EQ(json({{"offset", nullptr}, {"message", said}}),
              a["conversionBlocked"]);
    EXPECT_EQ(nullptr, a["problem"]);
    EXPECT_EQ(1, doc["summary"]["convertibleBeta"]);
    EXPECT_EQ(1, doc["summary"]["conversionBlocked"]);
  }
}

// Checked as part of a folder, a blocked archive is counted apart.
TEST(ZkrinfoCheck, AFolderCountsTheArchivesThatCannotBeConvertedWhereTheyLie) {
  ScratchDir dir;
  const Bytes beta = buildBetaArchive(sampleArchivePlan(0x130));
  for (const char* name : {"free.zkr", "stuck.zkr", "stuck.zkr.bak"})
    ASSERT_TRUE(writeFileBytes(dir.file(name), beta));

  RunResult run = runZkrinfo({"--check", dir.path()});

  EXPECT_EQ(1, run.exitStatus);
  EXPECT_NE(std::string::npos,
            run.out.find(consoleText(
                "Checked 2 archives: 0 consistent v150, 2 convertible beta, "
                "0 broken; 0 with dangling-ID warnings; 1 beta archive "
                "cannot be converted where it lies\n")))
      << run.out;
  EXPECT_NE(std::string::npos, run.err.find("stuck.zkr.bak already exists"))
      << run.err;
}

}  // namespace
