// Names that zkrinfo must show with care: bytes that are not UTF-8, which
// JSON replaces, and control bytes, which text shows escaped.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive_builder.h"
#include "test_support.h"
#ifndef _WIN32
#include "test_support_posix.h"
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// JSON strings are UTF-8: bytes that are not become U+FFFD, and the
// document still parses.
TEST(ZkrinfoNames, ANameThatIsNotUtf8StillGivesValidJson) {
  if (onWindows())
    GTEST_SKIP() << "only POSIX names may hold bytes that are not UTF-8";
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

// A name may hold an escape sequence or a line end: text output shows them
// escaped, so they neither drive the terminal nor forge a report line.
// JSON carries the name itself.
TEST(ZkrinfoNames, ControlBytesInANameAreShownEscapedInTextOnly) {
  if (onWindows()) GTEST_SKIP() << "Windows names cannot hold control bytes";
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

// The C1 controls in UTF-8 (CSI, OSC) drive a terminal as ESC does, and a
// backslash in a name would make "\x01" the four characters look like the
// byte: text shows both apart, on a terminal and into pipes; JSON carries
// the names themselves, with those controls escaped.
TEST(ZkrinfoNames, C1ControlsAndBackslashesAreShownApart) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names cannot hold control bytes or backslashes";
#else
  ScratchDir dir;
  const std::string letters = "a\\x01.zkr", byte = "a\x01.zkr";
  const std::string c1 = "b\xC2\x9B" "31m\xC2\x9D" "0;title\x07.zkr";
  const std::string shownC1 = "b\\u009b31m\\u009d0;title\\x07.zkr";
  const Bytes archive = buildBetaArchive(sampleArchivePlan(0x140));
  for (const std::string& name : {letters, byte, c1})
    ASSERT_TRUE(writeFileBytes(dir.file(name), archive));
  ASSERT_TRUE(writeFileBytes(dir.file("c\xC2\x9B" "2J.zkr"), textBytes("no")));

  RunResult checked = runZkrinfo({"--check", dir.path()});
  EXPECT_EQ(1, checked.exitStatus);
  for (const std::string& shown :
       {std::string("a\\\\x01.zkr"), std::string("a\\x01.zkr"), shownC1})
    EXPECT_NE(std::string::npos,
              checked.out.find("OK: " + dir.file(shown) + " is a v140"))
        << checked.out;
  EXPECT_EQ(0u, checked.err.find("Error: " + dir.file("c\\u009b2J.zkr") +
                                 ": offset 0: "))
      << checked.err;
  RunResult listed = runZkrinfo({dir.file(c1)});
  EXPECT_EQ(0u, listed.out.find(dir.file(shownC1) + ": v140 archive"))
      << listed.out;
  for (const RunResult* run : {&checked, &listed}) {
    EXPECT_TRUE(holdsNoControl(run->out)) << run->out;
    EXPECT_TRUE(holdsNoControl(run->err)) << run->err;
  }

  TerminalOptions terminal;
  terminal.echo = false;
  terminal.zkrinfo = true;
  RunResult onScreen = runOnTerminal({"--check", dir.path()}, terminal).run;
  EXPECT_EQ(1, onScreen.exitStatus);
  EXPECT_NE(std::string::npos, onScreen.out.find(shownC1)) << onScreen.out;
  EXPECT_TRUE(holdsNoControl(onScreen.out)) << onScreen.out;

  RunResult asJson = runZkrinfo({"--check", "--json", dir.path()});
  EXPECT_TRUE(holdsNoControl(asJson.out)) << asJson.out;
  json doc = json::parse(asJson.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << asJson.out;
  std::set<std::string> paths;
  for (const json& entry : doc["archives"]) paths.insert(entry["path"]);
  EXPECT_EQ((std::set<std::string>{dir.file(letters), dir.file(byte),
                                   dir.file(c1),
                                   dir.file("c\xC2\x9B" "2J.zkr")}),
            paths);
#endif
}

// NTFS takes a name that holds half of a UTF-16 pair, which has no UTF-8
// form: the walk and the wildcard's expansion report it, count it, and go
// on with the other archives.
TEST(ZkrinfoNames, ANameWithHalfASurrogatePairIsReportedAndPassedBy) {
  if (!onWindows())
    GTEST_SKIP() << "only Windows names are UTF-16, and may hold half a pair";
  ScratchDir dir;
  const Bytes archive = buildBetaArchive(sampleArchivePlan(0x140));
  std::string folder = dir.path();
  for (char& c : folder)
    if (c == '/') c = '\\';
  ASSERT_TRUE(writeFileBytes(folder + "\\a.zkr", archive));
  ASSERT_TRUE(writeFileBytes(folder + "\\c.zkr", archive));
  const fs::path lone = fs::path(folder) / fs::path(std::wstring(L"b\xD800.zkr"));
  {
    std::ofstream file(lone, std::ios::binary);
    file.write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
  }
  bool stored = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    stored = stored ||
             entry.path().filename().wstring() == std::wstring(L"b\xD800.zkr");
  if (!stored)
    GTEST_SKIP() << "this file system keeps no such name (Wine stores names "
                    "in UTF-8)";

  const std::string error =
      "Error: a name in " + folder + " cannot be read: \"b\xEF\xBF\xBD.zkr\" "
      "holds half of a UTF-16 surrogate pair (shown as U+FFFD), which has no "
      "UTF-8 form; rename it to check it\r\n";
  const std::string ok = "OK: " + folder + "\\a.zkr is a v140 archive";
  const std::string summary =
      "Checked 2 archives: 0 consistent v150, 2 convertible beta, 0 broken; 0 "
      "with dangling-ID warnings; 1 folder could not be read\r\n";
  for (const std::string& given : {folder, folder + "\\*.zkr"}) {
    SCOPED_TRACE(given);
    RunResult run = runZkrinfo({"--check", given});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(error, run.err);
    EXPECT_EQ(0u, run.out.find(ok)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\\c.zkr is a v140 archive"))
        << run.out;
    EXPECT_EQ(run.out.size() - summary.size(), run.out.rfind(summary))
        << run.out;
  }
  RunResult asJson = runZkrinfo({"--check", "--json", folder});
  json doc = json::parse(asJson.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << asJson.out;
  EXPECT_EQ(2u, doc["archives"].size());
  EXPECT_EQ(json::array({{{"path", folder},
                          {"message", error.substr(7, error.size() - 9)}}}),
            doc["unreadableFolders"]);
}

}  // namespace
