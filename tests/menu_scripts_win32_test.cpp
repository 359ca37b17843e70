// The release's add-to-menu.cmd and remove-from-menu.cmd, run as a user
// would from the unpacked folder, with the registry read back by reg.exe.
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "test_support_win32.h"

namespace {

const char kClasses[] =
    "HKEY_CURRENT_USER\\Software\\Classes\\SystemFileAssociations";
const std::string kZkr = std::string(kClasses) + "\\.zkr";
const std::string kEntry = kZkr + "\\shell\\zkrupdate";

RunResult reg(const std::vector<std::string>& args) {
  RunOptions options;
  options.input = "";
  return runProgram("reg.exe", args, options);
}

bool keyExists(const std::string& key) { return reg({"query", key}).exitStatus == 0; }

// Runs a script in its folder, as a double-click in Explorer does, with its
// input at its end so that the closing "pause" returns. Named from inside
// its folder, since cmd /c would split a quoted path at the "&".
RunResult runScript(const std::string& folder, const char* script) {
  RunOptions options;
  options.input = "";
  options.workDir = folder;
  return runProgram("cmd.exe", {"/c", script}, options);
}

std::string windowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A folder as the unpacked zip: the scripts and zkrupdate.exe, under a name
// with spaces and an ampersand, which the scripts must carry into the
// command as they are.
class MenuScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (keyExists(kEntry))
      GTEST_SKIP() << kEntry << " is in use; the test leaves it alone";
    folder_ = windowsPath(dir_.file("Sound Tools & more"));
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    std::string built = windowsPath(programPath(ZKRUPDATE_NAME));
    std::string builtFolder = built.substr(0, built.rfind('\\') + 1);
    for (const char* name : {"add-to-menu.cmd", "remove-from-menu.cmd"})
      ASSERT_TRUE(CopyFileA((builtFolder + name).c_str(),
                            (folder_ + "\\" + name).c_str(), TRUE))
          << name;
    // Empty keys left by an earlier run go; anything else stays, and the
    // test then cannot tell its own keys apart.
    runScript(folder_, "remove-from-menu.cmd");
    if (keyExists(kZkr)) {
      folder_.clear();
      GTEST_SKIP() << kZkr << " holds more than this entry; left alone";
    }
  }
  void TearDown() override {
    if (!folder_.empty()) {
      reg({"delete", kZkr + "\\shell\\other", "/f"});
      runScript(folder_, "remove-from-menu.cmd");
    }
  }
  bool placeProgram() {
    return CopyFileA(programPath(ZKRUPDATE_NAME).c_str(), program().c_str(),
                     TRUE) != 0;
  }
  std::string program() const { return folder_ + "\\zkrupdate.exe"; }

  ScratchDir dir_;
  std::string folder_;
};

TEST_F(MenuScripts, AddTwiceGivesOneEntryAndRemoveTwiceLeavesNoKey) {
  ASSERT_TRUE(placeProgram());
  RunResult added = runScript(folder_, "add-to-menu.cmd");
  EXPECT_EQ(0, added.exitStatus) << added.out << added.err;
  RunResult first = reg({"query", kZkr, "/s"});
  RunResult again = runScript(folder_, "add-to-menu.cmd");
  EXPECT_EQ(0, again.exitStatus) << again.out << again.err;
  EXPECT_EQ(first.out, reg({"query", kZkr, "/s"}).out);

  RunResult label = reg({"query", kEntry, "/ve"});
  EXPECT_EQ(0, label.exitStatus);
  EXPECT_NE(std::string::npos,
            label.out.find("REG_SZ    Upgrade to v150 with zkrupdate\r\n"))
      << label.out;
  RunResult command = reg({"query", kEntry + "\\command", "/ve"});
  EXPECT_EQ(0, command.exitStatus);
  EXPECT_NE(std::string::npos,
            command.out.find("REG_SZ    \"" + program() + "\" \"%1\"\r\n"))
      << command.out;

  for (int run = 0; run < 2; ++run) {
    RunResult removed = runScript(folder_, "remove-from-menu.cmd");
    EXPECT_EQ(0, removed.exitStatus) << run << removed.out << removed.err;
  }
  EXPECT_FALSE(keyExists(kZkr));
}

TEST_F(MenuScripts, RemovingKeepsWhatAnotherProgramPutBeside) {
  ASSERT_TRUE(placeProgram());
  ASSERT_EQ(0, reg({"add", kZkr + "\\shell\\other", "/ve", "/d", "Other",
                    "/f"}).exitStatus);
  EXPECT_EQ(0, runScript(folder_, "add-to-menu.cmd").exitStatus);
  EXPECT_TRUE(keyExists(kEntry));
  EXPECT_EQ(0, runScript(folder_, "remove-from-menu.cmd").exitStatus);
  EXPECT_FALSE(keyExists(kEntry));
  RunResult other = reg({"query", kZkr + "\\shell\\other", "/ve"});
  EXPECT_EQ(0, other.exitStatus);
  EXPECT_NE(std::string::npos, other.out.find("Other")) << other.out;
}

TEST_F(MenuScripts, AddingWithoutTheProgramBesideChangesNothing) {
  RunResult added = runScript(folder_, "add-to-menu.cmd");
  EXPECT_EQ(1, added.exitStatus);
  EXPECT_NE(std::string::npos, added.out.find("zkrupdate.exe is not in this folder"))
      << added.out;
  EXPECT_FALSE(keyExists(kZkr));
}

}  // namespace
