// zkrinfo over many archives: files and folders on one command line, a
// folder tree walked for archives, one line per archive and the summary of
// a check, and listings one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
