// zkrinfo on POSIX systems: a folder it may not read, and a file name that
// is not UTF-8, which only these systems allow.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// A name that begins with '-' is an archive after "--", and "--" itself is
// no path; before it such a name is still refused as an option.
TEST(ZkrinfoPosix, DoubleDashEndsTheOptions) {
  ScratchDir dir;
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeFileBytes(dir.file("-old.zkr"), beta));
  ASSERT_TRUE(writeFileBytes(dir.file("b.zkr"), beta));
  RunOptions inDir;
  inDir.workDir = dir.path();

  RunResult checked = runZkrinfo({"--check", "--", "-old.zkr", "b.zkr"}, inDir);
  EXPECT_EQ(0, checked.exitStatus) << checked.err;
  EXPECT_EQ(0u, checked.out.find("OK: -old.zkr is a v140 archive")) << checked.out;
  EXPECT_NE(std::string::npos, checked.out.find("\nOK: b.zkr is a v140"));
  EXPECT_NE(std::string::npos, checked.out.find("\nChecked 2 archives: "));

  // Options after "--" are names too.
  RunResult listed = runZkrinfo({"--json", "--", "-old.zkr", "--check"}, inDir);
  EXPECT_EQ(1, listed.exitStatus);
  json doc = json::parse(listed.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << listed.out;
  EXPECT_EQ("list", doc["command"]);
  ASSERT_EQ(2u, doc["archives"].size());
  EXPECT_TRUE(doc["archives"][0]["error"].is_null());
  EXPECT_EQ("--check", doc["archives"][1]["path"]);
  EXPECT_FALSE(doc["archives"][1]["error"].is_null());

  RunResult refused = runZkrinfo({"--check", "-old.zkr"}, inDir);
  EXPECT_EQ(2, refused.exitStatus);
  EXPECT_EQ(0u, refused.err.find("Error: unknown option -old.zkr\n"));
  RunResult nothing = runZkrinfo({"--check", "--"}, inDir);
  EXPECT_EQ(2, nothing.exitStatus);
  EXPECT_EQ(0u, nothing.err.find("Error: no archive given\n"));
}

// The help and the usage text are the whole of such a run's output: one
// that cannot be written is a failure, not a success or the usual refusal.
TEST(ZkrinfoPosix, HelpOrUsageThatCannotBeWrittenEndsWithExitOne) {
  const struct {
    const char* redirected;
    int exitStatus;
    const char* err;
  } cases[] = {
      {"--help >/dev/full", 1,
       "Error: cannot write to standard output: No space left on device\n"},
      {"--help >/dev/null", 0, ""},
      {"--check 2>/dev/full", 1, ""},
      {"--check 2>/dev/null", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirected);
    RunResult run = runProgram(
        "/bin/sh", {"-c", std::string("exec \"$0\" ") + c.redirected,
                    ZKRINFO_PATH});
    EXPECT_EQ(c.exitStatus, run.exitStatus);
    EXPECT_EQ(c.err, run.err);
  }
}

// A name may hold an escape sequence or a line end: text output shows them
// escaped, so they neither drive the terminal nor forge a report line.
// JSON carries the name itself.
TEST(ZkrinfoPosix, ControlBytesInANameAreShownEscapedInTextOnly) {
  ScratchDir dir;
  const std::string name = "a\x1b[31m\nOK: fake\t\x7f.zkr";
  const std::string shown = "a\\x1b[31m\\nOK: fake\\t\\x7f.zkr";
  ASSERT_TRUE(writeFileBytes(dir.file(name),
                             buildBetaArchive(sampleArchivePlan(0x140))));
  ASSERT_TRUE(writeFileBytes(dir.file(name + "2"), textBytes("short")));
  RunOptions inDir;
  inDir.workDir = dir.path();
  auto holdsNoControlByte = [](const std::string& text) {
    for (char c : text)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
        return false;
    return true;
  };

  RunResult checked = runZkrinfo({"--check", name, name + "2"}, inDir);
  EXPECT_EQ(1, checked.exitStatus);
  EXPECT_EQ(0u, checked.out.find("OK: " + shown + " is a v140 archive"))
      << checked.out;
  EXPECT_EQ(0u, checked.err.find("Error: " + shown + "2: offset 0: "))
      << checked.err;
  RunResult listed = runZkrinfo({name}, inDir);
  EXPECT_EQ(0, listed.exitStatus);
  EXPECT_EQ(0u, listed.out.find(shown + ": v140 archive")) << listed.out;
  RunResult refused = runZkrinfo({"-" + name}, inDir);
  EXPECT_EQ(0u, refused.err.find("Error: unknown option -" + shown + "\n"));
  for (const RunResult* run : {&checked, &listed, &refused}) {
    EXPECT_TRUE(holdsNoControlByte(run->out)) << run->out;
    EXPECT_TRUE(holdsNoControlByte(run->err)) << run->err;
  }

  RunResult asJson = runZkrinfo({"--check", "--json", name}, inDir);
  json doc = json::parse(asJson.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << asJson.out;
  EXPECT_EQ(name, doc["archives"][0]["path"]);
}

// Another program cuts an archive short again and again while a folder is
// checked: that archive fails with a sentence of its own, and every other
// one is still reported. Each run has many chances to meet the file cut short,
// and the test runs until one has.
TEST(ZkrinfoPosix, AnArchiveCutShortWhileReadFailsAloneInAFolderRun) {
  if (runsWrapped()) GTEST_SKIP() << "too slow under the checker";
  ScratchDir dir;
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), beta));
  ASSERT_TRUE(writeFileBytes(dir.file("z.zkr"), beta));
  // A v150 archive of three million empty records: all zero bytes after
  // the header, so the file holds the same bytes whenever it is whole.
  const uint32_t records = 3000000;
  const uint64_t length = 24 + uint64_t{36} * records;
  writeSparseArchive(dir.file("m.zkr"),
                     {0x150, records, 24, 0, static_cast<uint32_t>(length), 0},
                     length);
  ASSERT_EQ("", zkrinfoCheckProblem(dir.file("m.zkr")));

  std::atomic<bool> stop(false);
  std::thread cutter([&] {
    while (!stop) {
      std::filesystem::resize_file(dir.file("m.zkr"), 4096);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      std::filesystem::resize_file(dir.file("m.zkr"), length);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  const std::string changed =
      "Error: " + dir.file("m.zkr") + " changed while it was being read\n";
  bool met = false;
  for (int run = 0; run < 40 && !met; ++run) {
    for (const char* mode : {"--check", "--limit"}) {
      std::vector<std::string> args = {mode};
      if (std::string(mode) == "--limit") args.push_back("0");
      args.push_back(dir.path());
      RunResult result = runZkrinfo(args);
      SCOPED_TRACE(std::string(mode) + ": " + result.err);
      // The cut may come before the run opens the file, or miss its reads.
      ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1)
          << result.exitStatus;
      EXPECT_NE(std::string::npos, result.out.find(dir.file("a.zkr")));
      EXPECT_NE(std::string::npos, result.out.find(dir.file("z.zkr")));
      if (std::string(mode) == "--check") {
        EXPECT_NE(std::string::npos, result.out.find("\nChecked 3 archives: "));
      }
      if (result.err == changed) met = true;
    }
  }
  stop = true;
  cutter.join();
  EXPECT_TRUE(met) << "no run read the archive while it was cut short";
}

}  // namespace
