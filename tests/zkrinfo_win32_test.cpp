// zkrinfo on Windows: cmd.exe hands "*" and "?" to the program, which
// expands them itself; folders with names beyond ASCII are walked; "/?"
// asks for help.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "test_support.h"

namespace {

// A folder given with backslashes, as a Windows user types it.
std::string windowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// "a.zkr", "B.ZKR" and "Über 音.zkr" are v140 archives; "c.zkr.bak" and
// "notes.txt" are too, under names a folder walk passes over; "sub\深.zkr"
// is a v150 archive one folder down.
std::string makeFolder(const ScratchDir& dir) {
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  const char* betaNames[] = {"a.zkr", "B.ZKR", "\xC3\x9C" "ber \xE9\x9F\xB3.zkr",
                             "c.zkr.bak", "notes.txt"};
  for (const char* name : betaNames)
    EXPECT_TRUE(writeFileBytes(dir.file(name), beta)) << name;
  EXPECT_TRUE(std::filesystem::create_directory(
      std::filesystem::u8path(dir.file("sub"))));
  EXPECT_TRUE(writeFileBytes(dir.file("sub/\xE6\xB7\xB1.zkr"),
                             buildV150Archive(sampleArchivePlan(0x140))));
  return windowsPath(dir.path());
}

std::vector<std::string> okPaths(const std::string& out) {
  std::vector<std::string> paths;
  for (size_t at = 0; (at = out.find("OK: ", at)) != std::string::npos;) {
    size_t end = out.find(" is a ", at);
    paths.push_back(out.substr(at + 4, end - at - 4));
    at = end;
  }
  return paths;
}

TEST(ZkrinfoWin32, ExpandsWildcardsInAnyCase) {
  ScratchDir dir;
  std::string folder = makeFolder(dir);
  struct {
    const char* pattern;
    std::vector<std::string> names;  // in name order
    const char* summary;
  } cases[] = {
      {"*.zkr", {"B.ZKR", "a.zkr", "\xC3\x9C" "ber \xE9\x9F\xB3.zkr"},
       "Checked 3 archives: 0 consistent v150, 3 convertible beta, 0 broken; "
       "0 with dangling-ID warnings\r\n"},
      {"?.ZKR", {"B.ZKR", "a.zkr"},
       "Checked 2 archives: 0 consistent v150, 2 convertible beta, 0 broken; "
       "0 with dangling-ID warnings\r\n"},
      {"*.bak", {"c.zkr.bak"}, nullptr},  // one archive: no summary
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    RunResult run = runZkrinfo({"--check", folder + "\\" + c.pattern});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    std::vector<std::string> expected;
    for (const std::string& name : c.names)
      expected.push_back(folder + "\\" + name);
    EXPECT_EQ(expected, okPaths(run.out)) << run.out;
    if (c.summary) {
      EXPECT_NE(std::string::npos, run.out.find(c.summary)) << run.out;
    } else {
      EXPECT_EQ(std::string::npos, run.out.find("Checked")) << run.out;
    }
  }
  // A pattern that matches nothing reaches the check as it was typed.
  std::string none = folder + "\\*.none";
  RunResult run = runZkrinfo({"--check", none});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ(0u, run.err.find("Error: cannot open " + none + ": ")) << run.err;
}

TEST(ZkrinfoWin32, WalksAFolderWithNamesBeyondAscii) {
  ScratchDir dir;
  std::string folder = makeFolder(dir);
  RunResult run = runZkrinfo({"--check", folder});
  EXPECT_EQ(0, run.exitStatus) << run.err;
  std::vector<std::string> expected = {
      folder + "\\B.ZKR", folder + "\\a.zkr",
      folder + "\\sub\\\xE6\xB7\xB1.zkr",
      folder + "\\\xC3\x9C" "ber \xE9\x9F\xB3.zkr"};
  EXPECT_EQ(expected, okPaths(run.out)) << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("Checked 4 archives: 1 consistent v150, 3 "
                         "convertible beta, 0 broken; 0 with dangling-ID "
                         "warnings\r\n"))
      << run.out;
}

TEST(ZkrinfoWin32, SlashQuestionMarkPrintsUsage) {
  for (const char* ask : {"/?", "--help"}) {
    SCOPED_TRACE(ask);
    RunResult run = runZkrinfo({ask});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(0u, run.out.find("usage: zkrinfo ")) << run.out;
    EXPECT_EQ("", run.err);
  }
}

}  // namespace
