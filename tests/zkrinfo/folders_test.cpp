// zkrinfo over many archives: files and folders on one command line, a
// folder tree walked for archives, one line per archive and the summary of
// a check, and listings one after another; a folder it may not read, an
// archive cut short while a folder is read, and on Windows the wildcards
// it expands itself and folders with names beyond ASCII.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs zkrinfo as a user who may not read `locked`: root reads every
// folder, so as root the run drops to the nobody account.
RunResult runLockedOut(const std::vector<std::string>& args) {
  RunOptions options;
  if (runningAsRoot()) options.runAsUser = 65534;
  return runZkrinfo(args, options);
}

// A path the program found below a PATH given: what was given, then the
// names below it, each after the system's separator.
std::string below(const std::string& given, const std::string& relative) {
  std::string path = given;
  if (relative.empty()) return path;
  for (char c : "/" + relative)
    path += c == '/' ? static_cast<char>(fs::path::preferred_separator) : c;
  return path;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  EXPECT_EQ(start, text.size()) << "the output ends inside a line";
  return out;
}


// A game folder as a modder has it:
//   broken/cut.zkr          v150, one byte short
//   broken/junk.Zkr         not an archive at all
//   good.zkr                v150
//   good.zkr.bak            v140; only read when named
//   notes.txt               a v140 archive under another name; never read
//   sub/OLD.ZKR             v130
//   sub/beta.zkr            v140
//   sub/deeper.zkr/dangling.zkr   v150 with a sound ID that names no record
//   empty/                  nothing
void makeGameFolder(const std::string& root) {
  for (const char* folder : {"broken", "sub/deeper.zkr", "empty"})
    ASSERT_TRUE(fs::create_directories(root + "/" + folder));
  Bytes v150 = buildV150Archive(sampleArchivePlan(0x140));
  Bytes cut = v150;
  cut.pop_back();
  Bytes v140 = buildBetaArchive(sampleArchivePlan(0x140));
  struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"broken/cut.zkr", cut},
      {"broken/junk.Zkr", textBytes("just some text\n")},
      {"good.zkr", v150},
      {"good.zkr.bak", v140},
      {"notes.txt", v140},
      {"sub/OLD.ZKR", buildBetaArchive(sampleArchivePlan(0x130))},
      {"sub/beta.zkr", v140},
      {"sub/deeper.zkr/dangling.zkr", buildV150Archive(withDanglingId())},
  };
  for (const auto& f : files)
    ASSERT_TRUE(writeFileBytes(root + "/" + f.name, f.bytes)) << f.name;
}

struct ExpectedLine {
  const char* kind;  // "OK", or "Error" and "Warning" on standard error
  size_t path;       // the PATH given that it was found from
  std::string rest;  // and the names below that PATH, if it is a folder
};

struct ManyCase {
  const char* name;
  std::vector<std::string> paths;  // below the game folder; "" is the folder
  int exitStatus;
  std::vector<ExpectedLine> lines;  // in the order a console shows them
  const char* summary;
};

std::vector<ManyCase> manyCases() {
  return {
      {"the whole tree",
       {""},
       1,
       {{"Error", 0, "broken/cut.zkr"},
        {"Error", 0, "broken/junk.Zkr"},
        {"OK", 0, "good.zkr"},
        {"OK", 0, "sub/OLD.ZKR"},
        {"OK", 0, "sub/beta.zkr"},
        {"Warning", 0, "sub/deeper.zkr/dangling.zkr"},
        {"OK", 0, "sub/deeper.zkr/dangling.zkr"}},
       "Checked 6 archives: 2 consistent v150, 2 convertible beta, 2 broken; "
       "1 with dangling-ID warnings"},
      {"a folder and a backup named explicitly",
       {"sub", "good.zkr.bak"},
       0,
       {{"OK", 0, "OLD.ZKR"},
        {"OK", 0, "beta.zkr"},
        {"Warning", 0, "deeper.zkr/dangling.zkr"},
        {"OK", 0, "deeper.zkr/dangling.zkr"},
        {"OK", 1, ""}},
       "Checked 4 archives: 1 consistent v150, 3 convertible beta, 0 broken; "
       "1 with dangling-ID warnings"},
      {"files, one of them missing and one not an archive by name",
       {"good.zkr", "missing.zkr", "notes.txt"},
       1,
       {{"OK", 0, ""}, {"Error", 1, ""}, {"OK", 2, ""}},
       "Checked 3 archives: 1 consistent v150, 1 convertible beta, 1 broken; "
       "0 with dangling-ID warnings"},
      {"a folder with nothing in it",
       {"empty"},
       0,
       {},
       "Checked 0 archives: 0 consistent v150, 0 convertible beta, 0 broken; "
       "0 with dangling-ID warnings"},
  };
}

TEST(ZkrinfoMany, ChecksEachArchiveFoundAndSumsThemUp) {
  ScratchDir dir;
  makeGameFolder(dir.path());
  for (const ManyCase& c : manyCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> given;
    for (const std::string& p : c.paths)
      given.push_back(p.empty() ? dir.path() : dir.path() + "/" + p);
    std::vector<std::string> args = given;
    args.insert(args.begin(), "--check");
    RunOptions merged;
    merged.mergeOutput = true;
    RunResult run = runZkrinfo(args, merged);
    EXPECT_EQ(c.exitStatus, run.exitStatus);

    std::vector<std::string> got = lines(run.out);
    ASSERT_EQ(c.lines.size() + 1, got.size()) << run.out;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const ExpectedLine& want = c.lines[i];
      std::string kind = want.kind;
      std::string path = below(given[want.path], want.rest);
      std::string start = kind + ": " + path + (kind == "OK" ? " is a" : ": ");
      if (c.paths[want.path] == "missing.zkr")
        start = "Error: cannot open " + path + ": " + missingFileReason();
      EXPECT_EQ(0u, got[i].find(start)) << got[i] << "\nwanted: " << start;
    }
    EXPECT_EQ(c.summary, got.back());
  }
}

// The summary is for a run over many: one file named reports as it always
// has, and its status alone tells whether it is broken.
TEST(ZkrinfoMany, OneFileNamedHasNoSummary) {
  ScratchDir dir;
  makeGameFolder(dir.path());
  RunResult good = runZkrinfo({"--check", dir.file("good.zkr")});
  EXPECT_EQ(0, good.exitStatus);
  EXPECT_EQ(1u, lines(good.out).size()) << good.out;
  RunResult broken = runZkrinfo({"--check", dir.file("broken/cut.zkr")});
  EXPECT_EQ(1, broken.exitStatus);
  EXPECT_EQ("", broken.out);
}

TEST(ZkrinfoMany, ListsArchivesOneAfterAnotherEachUnderItsName) {
  ScratchDir dir;
  makeGameFolder(dir.path());
  struct {
    const char* name;
    std::vector<std::string> paths;
    int exitStatus;
    std::vector<std::string> headed;  // the archives listed, in order
    std::vector<std::string> errors;  // the archives that could not be
  } cases[] = {
      {"two files", {"good.zkr", "sub/beta.zkr"}, 0,
       {"good.zkr", "sub/beta.zkr"}, {}},
      // A failure between two listings leaves one blank line between them.
      {"a broken one between", {"sub/OLD.ZKR", "broken/junk.Zkr", "good.zkr"},
       1, {"sub/OLD.ZKR", "good.zkr"}, {"broken/junk.Zkr"}},
      {"a folder", {"sub"}, 0,
       {"sub/OLD.ZKR", "sub/beta.zkr", "sub/deeper.zkr/dangling.zkr"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--limit", "1"};
    for (const std::string& p : c.paths) args.push_back(dir.path() + "/" + p);
    RunResult run = runZkrinfo(args);
    EXPECT_EQ(c.exitStatus, run.exitStatus);
    // Named files keep their names; the folder's are found below it.
    auto shown = [&](const std::string& name) {
      return c.paths.size() == 1
                 ? below(dir.path() + "/sub", name.substr(4))
                 : dir.path() + "/" + name;
    };
    std::vector<std::string> got = lines(run.out);
    std::vector<std::string> headings;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i].find(" archive (version word ") == std::string::npos)
        continue;
      headings.push_back(got[i].substr(0, got[i].find(": v1")));
      // Every listing but the first follows one blank line, after the
      // Foley summary that ends the one before.
      if (i == 0) continue;
      ASSERT_GE(i, 2u);
      EXPECT_EQ("", got[i - 1]);
      EXPECT_EQ(0u, got[i - 2].find("Foley table: ")) << got[i - 2];
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.headed) expected.push_back(shown(name));
    EXPECT_EQ(expected, headings) << run.out;
    EXPECT_EQ(0u, got.at(0).find(expected.at(0) + ": ")) << run.out;

    std::vector<std::string> errors = lines(run.err);
    ASSERT_EQ(c.errors.size(), errors.size()) << run.err;
    for (size_t i = 0; i < errors.size(); ++i)
      EXPECT_EQ(0u, errors[i].find("Error: " + shown(c.errors[i]) + ": "))
          << errors[i];
  }
}

TEST(ZkrinfoMany, AFolderItMayNotReadIsReportedCountedAndPassedBy) {
  if (onWindows())
    GTEST_SKIP() << "locks a folder with POSIX access modes";
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  for (const char* folder : {"a", "locked", "z"})
    ASSERT_TRUE(fs::create_directory(dir.file(folder)));
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  for (const char* name : {"a/one.zkr", "locked/hidden.zkr", "z/two.zkr"})
    ASSERT_TRUE(writeFileBytes(dir.file(name), beta));
  fs::permissions(dir.file("locked"), fs::perms(0700));
  // Folders the checking account may write: their archives can be
  // converted where they lie.
  for (const char* folder : {"a", "z"})
    fs::permissions(dir.file(folder), fs::perms(0777));
  if (!runningAsRoot()) fs::permissions(dir.file("locked"), fs::perms::none);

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

  // So that it can be removed.
  fs::permissions(dir.file("locked"), fs::perms(0700));
}

// Another program cuts an archive short again and again while a folder is
// checked: that archive fails with a sentence of its own, and every other
// one is still reported. Each run has many chances to meet the file cut short,
// and the test runs until one has.
TEST(ZkrinfoMany, AnArchiveCutShortWhileReadFailsAloneInAFolderRun) {
  if (onWindows())
    GTEST_SKIP() << "cuts short a file that another program is reading, "
                    "which POSIX allows";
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

// A reader that goes away (`zkrinfo ... | head -1`) ends the run at the
// first write that fails: by SIGPIPE where it has its default action, else
// with the system's reason and exit status 1. No later archive is read,
// nor reported on standard error.
TEST(ZkrinfoMany, AReaderThatGoesAwayEndsTheRunAtTheFirstFailedWrite) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"),
                             buildBetaArchive(sampleArchivePlan(0x140))));
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(writeFileBytes(dir.file("b" + std::to_string(i) + ".zkr"),
                               textBytes("no archive")));
  const std::string failed = consoleText(
      "Error: cannot write to standard output: " + closedPipeReason() + "\n");
  const std::vector<std::vector<std::string>> commands = {
      {"--check", dir.path()}, {dir.path()}, {"--limit", "0", dir.path()},
      {"--check", "--json", dir.path()}};
  // Windows has no such signal: a write fails, as with it ignored.
  for (bool ignored : {onWindows(), true}) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + (ignored ? ", SIGPIPE ignored" : ""));
      RunOptions options;
      options.outputReaderGone = true;
      options.pipeSignalIgnored = ignored;
      RunResult run = runZkrinfo(args, options);
#ifndef _WIN32
      EXPECT_EQ(ignored ? 1 : -SIGPIPE, run.exitStatus);
#else
      EXPECT_EQ(1, run.exitStatus);
#endif
      EXPECT_EQ(ignored ? failed : "", run.err);
    }
  }
}

TEST(ZkrinfoMany, OnWindowsItExpandsWildcardsInAnyCase) {
  if (!onWindows())
    GTEST_SKIP() << "cmd.exe leaves wildcards to the program; POSIX shells "
                    "expand them";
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

TEST(ZkrinfoMany, OnWindowsItWalksAFolderWithNamesBeyondAscii) {
  if (!onWindows())
    GTEST_SKIP() << "a folder given with backslashes, which only Windows "
                    "takes as separators";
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

}  // namespace
