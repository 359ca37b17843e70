// zkrinfo on POSIX systems: a folder it may not read, and a file name that
// is not UTF-8, which only these systems allow.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "test_support.h"

namespace {

using nlohmann::json;

// Runs zkrinfo as a user who may not read `locked`: root reads every
// folder, so as root the run drops to the nobody account.
RunResult runLockedOut(const std::vector<std::string>& args) {
  if (geteuid() != 0) return runZkrinfo(args);
  std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534",
                                       "--clear-groups", ZKRINFO_PATH};
  asNobody.insert(asNobody.end(), args.begin(), args.end());
  return runProgram("/usr/bin/setpriv", asNobody);
}

TEST(ZkrinfoPosix, AFolderItMayNotReadIsReportedCountedAndPassedBy) {
  if (geteuid() == 0 && !std::filesystem::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "as root, needs setpriv to run as another user";
  ScratchDir dir;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  for (const char* folder : {"a", "locked", "z"})
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(folder)));
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  for (const char* name : {"a/one.zkr", "locked/hidden.zkr", "z/two.zkr"})
    ASSERT_TRUE(writeFileBytes(dir.file(name), beta));
  ASSERT_EQ(0, chmod(dir.file("locked").c_str(), 0700));
  if (geteuid() != 0) {
    ASSERT_EQ(0, chmod(dir.file("locked").c_str(), 0));
  }

  RunResult text = runLockedOut({"--check", dir.path()});
  EXPECT_EQ(1, text.exitStatus);
  EXPECT_EQ("Error: cannot read folder " + dir.file("locked") +
                ": Permission denied\n",
            text.err);
  EXPECT_EQ(0u, text.out.find("OK: " + dir.file("a/one.zkr") + " is a"))
      << text.out;
  EXPECT_NE(std::string::npos,
            text.out.find("\nOK: " + dir.file("z/two.zkr") + " is a"))
      << text.out;
  EXPECT_NE(std::string::npos,
            text.out.find("\nChecked 2 archives: 0 consistent v150, 2 "
                          "convertible beta, 0 broken; 0 with dangling-ID "
                          "warnings; 1 folder could not be read\n"))
      << text.out;

  RunResult listed = runLockedOut({"--json", dir.path()});
  EXPECT_EQ(1, listed.exitStatus);
  json doc = json::parse(listed.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << listed.out;
  EXPECT_EQ(2u, doc["archives"].size());
  EXPECT_EQ(json::array({{{"path", dir.file("locked")},
                          {"message", "cannot read folder " +
                                          dir.file("locked") +
                                          ": Permission denied"}}}),
            doc["unreadableFolders"]);
  EXPECT_EQ(1, doc["summary"]["unreadableFolders"]);

  chmod(dir.file("locked").c_str(), 0700);  // so that it can be removed
}

// JSON strings are UTF-8: bytes that are not become U+FFFD, and the
// document still parses.
TEST(ZkrinfoPosix, ANameThatIsNotUtf8StillGivesValidJson) {
  ScratchDir dir;
  std::string path = dir.file("bad\xFF\xFE name.zkr");
  ASSERT_TRUE(writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140))));
  for (const char* mode : {"--check", "--limit"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"--json", mode};
    if (std::string(mode) == "--limit") args.push_back("1");
    args.push_back(dir.path());
    RunResult run = runZkrinfo(args);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    json doc = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    ASSERT_EQ(1u, doc["archives"].size());
    EXPECT_EQ(dir.file("bad\xEF\xBF\xBD\xEF\xBF\xBD name.zkr"),
              doc["archives"][0]["path"]);
  }
}

// Without the address space to map the archive, zkrinfo reads it through
// its stream, and says the same as with the mapping: the check of a sound
// archive, of one with a wrong head copy, and the listing.
TEST(ZkrinfoPosix, WithoutRoomToMapTheArchiveItIsReadAlike) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  if (runsWrapped()) GTEST_SKIP() << "the checker needs the address space";
  ArchivePlan plan;
  RecordPlan record;
  record.data = patternBytes(600, 3);
  plan.records.assign(100000, record);  // about 64 MB
  IdPlan id;
  for (int i = 0; i < 1000; ++i) {
    id.soundId = static_cast<uint32_t>(i);
    id.record = (i * 97) % 100000;
    plan.ids.push_back(id);
  }
  plan.ids[0].record = 0;
  Bytes good = buildV150Archive(plan);
  Bytes wrongHead = good;
  putWord(wrongHead, 24 + 56 * 500 + 20 + 16, 601);  // a dataSize copy
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("good.zkr"), good));
  ASSERT_TRUE(writeFileBytes(dir.file("bad.zkr"), wrongHead));
  RunOptions limited;
  limited.addressSpaceLimit = 48 << 20;
  const std::vector<std::string> runs[] = {
      {"--check", dir.file("good.zkr")},
      {"--check", dir.file("bad.zkr")},
      {"--limit", "0", dir.file("good.zkr")},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back());
    RunResult mapped = runZkrinfo(args);
    RunResult streamed = runZkrinfo(args, limited);
    EXPECT_EQ(mapped.exitStatus, streamed.exitStatus) << streamed.err;
    EXPECT_EQ(mapped.out, streamed.out);
    EXPECT_EQ(mapped.err, streamed.err);
  }
  RunResult bad = runZkrinfo({"--check", dir.file("bad.zkr")}, limited);
  EXPECT_EQ(1, bad.exitStatus);
  EXPECT_NE(std::string::npos,
            bad.err.find("sound ID 0x000001F4 (entry 500)'s copy of dataSize "
                         "is 0x00000259"))
      << bad.err;
}

}  // namespace
