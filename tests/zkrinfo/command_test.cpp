// zkrinfo's command line: wrong usage, options in any place, help and
// version, "--" before names that look like options, and help or usage
// that cannot be written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive_builder.h"
#include "test_support.h"

namespace {

using nlohmann::json;

const char kUsage[] =
    "usage: zkrinfo [--json] [--limit N] PATH...  |  "
    "zkrinfo --check [--json] PATH...\n";

Bytes sampleV140() { return buildBetaArchive(sampleArchivePlan(0x140)); }

TEST(ZkrinfoCommand, WrongUsageGetsTheUsageLineAndStatusTwo) {
  struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "no archive given"},
      {{"--check"}, "no archive given"},
      {{"--limit", "5"}, "no archive given"},
      {{"--limit"}, "--limit needs a number"},
      {{"--limit", "-1", "a.zkr"},
       "--limit needs a whole number of rows, not \"-1\""},
      {{"a.zkr", "--limit", "ten"},
       "--limit needs a whole number of rows, not \"ten\""},
      {{"--limit", "", "a.zkr"},
       "--limit needs a whole number of rows, not \"\""},
      {{"--check", "--limit", "5", "a.zkr"},
       "--limit caps the listing's rows; --check lists none"},
      {{"--verbose", "a.zkr"}, "unknown option --verbose"},
      {{""}, "the archive's name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    RunResult run = runZkrinfo(c.args);
    EXPECT_EQ(2, run.exitStatus);
    EXPECT_EQ(consoleText(std::string("Error: ") + c.problem + "\n" + kUsage),
              run.err);
    EXPECT_EQ("", run.out);
  }
}

TEST(ZkrinfoCommand, OptionsMayComeAfterTheArchiveAndHelpPrintsUsage) {
  ScratchDir dir;
  std::string path = dir.file("any name.bak");  // no extension is required
  ASSERT_TRUE(writeFileBytes(path, sampleV140()));
  RunResult limited = runZkrinfo({path, "--limit", "2"});
  EXPECT_EQ(0, limited.exitStatus);
  EXPECT_NE(std::string::npos, limited.out.find("... 3 more not shown"));
  RunResult checked = runZkrinfo({path, "--check"});
  EXPECT_EQ(0, checked.exitStatus);
  EXPECT_EQ(0u, checked.out.find("OK: " + path)) << checked.out;

  // "/?" is how Windows programs are asked; it wins over an archive too.
  for (const char* ask : {"--help", "-h", "/?"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{ask}, {path, ask}}) {
      SCOPED_TRACE(args.back() + " after " + std::to_string(args.size() - 1) +
                   " other arguments");
      RunResult help = runZkrinfo(args);
      EXPECT_EQ(0, help.exitStatus);
      EXPECT_EQ(consoleText(kUsage), help.out);
      EXPECT_EQ("", help.err);
    }
  }
}

// The version comes from the project's, so that a release names itself.
TEST(ZkrinfoCommand, VersionPrintsTheProjectVersion) {
  ScratchDir dir;
  std::string path = dir.file("music.zkr");
  ASSERT_TRUE(writeFileBytes(path, sampleV140()));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {path, "--version"},
        {"--check", "--version", path}}) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    RunResult version = runZkrinfo(args);
    EXPECT_EQ(0, version.exitStatus);
    EXPECT_EQ(consoleText("zkrinfo " ZKR_VERSION "\n"), version.out);
    EXPECT_EQ("", version.err);
  }
}

// A name that begins with '-' is an archive after "--", and "--" itself is
// no path; before it such a name is still refused as an option.
TEST(ZkrinfoCommand, DoubleDashEndsTheOptions) {
  ScratchDir dir;
  Bytes beta = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeFileBytes(dir.file("-old.zkr"), beta));
  ASSERT_TRUE(writeFileBytes(dir.file("b.zkr"), beta));
  RunOptions inDir;
  inDir.workDir = dir.path();

  RunResult checked = runZkrinfo({"--check", "--", "-old.zkr", "b.zkr"}, inDir);
  EXPECT_EQ(0, checked.exitStatus) << checked.err;
  EXPECT_EQ(0u, checked.out.find("OK: -old.zkr is a v140 archive")) << checked.out;
  EXPECT_NE(std::string::npos,
            checked.out.find(consoleText("\nOK: b.zkr is a v140")));
  EXPECT_NE(std::string::npos,
            checked.out.find(consoleText("\nChecked 2 archives: ")));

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
  EXPECT_EQ(0u, refused.err.find(consoleText("Error: unknown option -old.zkr\n")));
  RunResult nothing = runZkrinfo({"--check", "--"}, inDir);
  EXPECT_EQ(2, nothing.exitStatus);
  EXPECT_EQ(0u, nothing.err.find(consoleText("Error: no archive given\n")));
}

// The help and the usage text are the whole of such a run's output: one
// that cannot be written is a failure, not a success or the usual refusal.
TEST(ZkrinfoCommand, HelpOrUsageThatCannotBeWrittenEndsWithExitOne) {
  if (onWindows() || !std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "needs a POSIX shell and /dev/full, a device that is "
                    "always full";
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
                    zkrinfoPath()});
    EXPECT_EQ(c.exitStatus, run.exitStatus);
    EXPECT_EQ(c.err, run.err);
  }
}

}  // namespace
