// The names a run is given and the names it makes: beyond ASCII, deep in
// long folder names, short 8.3 forms and their case, and names the old
// Windows calls take for devices.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <unistd.h>
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

// Dropped from Explorer, a name beyond ASCII arrives on the command line;
// the archive, its work files and its backup must carry that very name.
TEST(ZkrupdateNames, ConvertsAnArchiveWithANameBeyondAscii) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX takes a name's bytes as they are; Windows turns them into UTF-16";
#else
  const std::string name = "\xC3\x9C" "berschall-\xE9\x9F\xB3";  // Überschall-音
  ScratchDir dir;
  std::string path = dir.file(name + ".zkr");
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  ASSERT_TRUE(writeFileBytes(path, source));

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
  EXPECT_EQ(source, readFileOrDie(path + ".bak"));
  EXPECT_EQ((std::set<std::wstring>{L"\u00DCberschall-\u97F3.zkr",
                                    L"\u00DCberschall-\u97F3.zkr.bak"}),
            wideNames(dir));

  // A work file in the way is named in the error as it was given.
  ASSERT_TRUE(writeFileBytes(dir.file(name + ".tmp"), textBytes("mine")));
  ASSERT_TRUE(writeFileBytes(path, source));
  ASSERT_EQ(0, remove((path + ".bak").c_str()));
  run = runZkrupdate({path});
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_EQ("Error: " + dir.file(name + ".tmp") +
                " is in the way: it already exists, and this run does not "
                "overwrite it; it may be left over from a run that was "
                "stopped: move or delete it, then drop the archive again\r\n",
            run.err);
#endif
}

// A path far past the old 260-character limit converts, work files and
// backup (four characters longer still) included.
TEST(ZkrupdateNames, AnArchiveDeepInLongFolderNamesConverts) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows limits a path to 260 characters";
#else
  ScratchDir dir;
  std::wstring folder = L"\\\\?\\" + widePath(dir.path());
  std::string path = dir.path();
  for (int level = 0; level < 3; ++level) {
    std::string name(90, static_cast<char>('a' + level));
    path += "\\" + name;
    folder += L"\\" + std::wstring(name.begin(), name.end());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  path += "\\music.zkr";
  ASSERT_GT(path.size(), 300u);
  Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeWideFile(folder + L"\\music.zkr", source));

  RunResult run = runZkrupdate({path});

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
  EXPECT_EQ((std::set<std::wstring>{L"music.zkr", L"music.zkr.bak"}),
            wideNamesIn(folder));
  EXPECT_EQ("", zkrinfoCheckProblem(path));
  removeWideTree(L"\\\\?\\" + widePath(dir.path()) + L"\\" +
                 std::wstring(90, L'a'));
#endif
}

#ifdef _WIN32
// The 8.3 name the file system gave `path`, in the case asked for; empty
// when it gave none. Asked of the folder's listing: a short form of the
// whole path needs one for every folder above, which Wine fails to give now
// and then in a temporary folder of thousands of like names.
std::string shortNameOf(const std::string& path, bool upperCase) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(widePath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  FindClose(search);
  std::wstring name = found.cAlternateFileName;
  std::string narrow(name.begin(), name.end());  // 8.3 names are ASCII
  for (char& c : narrow)
    c = static_cast<char>(upperCase ? std::toupper(c) : std::tolower(c));
  std::string longName = path.substr(path.find_last_of("\\/") + 1);
  return narrow == longName ? "" : narrow;
}
#endif

// Some launchers pass the archive by its 8.3 name. The run must work on the
// long name: the archive keeps it, and the backup and work files are named
// from it.
TEST(ZkrupdateNames, AShortNameConvertsTheArchiveUnderItsLongName) {
#ifndef _WIN32
  GTEST_SKIP() << "8.3 short names are Windows'";
#else
  for (bool upperCase : {false, true}) {
    SCOPED_TRACE(upperCase ? "upper case" : "lower case");
    ScratchDir dir;
    std::string path = dir.file("Background Music.zkr");
    ArchivePlan plan = sampleArchivePlan(0x140);
    Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, source));
    std::string shortName = shortNameOf(path, upperCase);
    if (shortName.empty())
      GTEST_SKIP() << "the file system gives no 8.3 names here";
    std::string shortPath = dir.file(shortName);

    // zkrinfo judges the name the same way.
    RunResult check = runZkrinfo({"--check", shortPath});
    EXPECT_EQ(0, check.exitStatus);
    EXPECT_NE(std::string::npos, check.out.find("zkrupdate can convert"))
        << check.out;

    RunResult run = runZkrupdate({shortPath});

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
    EXPECT_EQ((std::set<std::string>{"Background Music.zkr",
                                     "Background Music.zkr.bak"}),
              dir.names());
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
  }
#endif
}

// A file whose own long name ends in ".ZKR" is refused, by either name, with
// a hint on the way out; zkrinfo says zkrupdate refuses it.
TEST(ZkrupdateNames, AnUpperCaseLongNameIsRefusedWithAHint) {
#ifndef _WIN32
  GTEST_SKIP() << "8.3 short names are Windows'";
#else
  ScratchDir dir;
  std::string path = dir.file("Loud Background.ZKR");
  Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeFileBytes(path, source));
  std::vector<std::string> given = {path};
  std::string shortName = shortNameOf(path, true);
  if (shortName.empty())
    std::printf("no 8.3 name here: only the long name is tried\n");
  else
    given.push_back(dir.file(shortName));
  for (const std::string& name : given) {
    SCOPED_TRACE(name);
    RunResult run = runZkrupdate({name});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ("Incorrect file_type dropped onto window\r\n"
              "Press [enter key] to exit.",
              run.out);
    EXPECT_EQ("Warning: " + path +
                  " ends in \".ZKR\"; rename it to end in \".zkr\", in "
                  "lower case, and drop it again\r\n",
              run.err);
    EXPECT_EQ(std::set<std::string>{"Loud Background.ZKR"}, dir.names());
    EXPECT_EQ(source, readFileOrDie(path));

    RunResult check = runZkrinfo({"--check", name});
    EXPECT_EQ(0, check.exitStatus);
    EXPECT_NE(std::string::npos,
              check.out.find(", but zkrupdate refuses the upper-case "
                             "extension: "))
        << check.out;
  }
#endif
}

// The archive dropped twice, or by two of its names, is one archive: it
// is converted, and no warning says it was not. A file that is another
// keeps the warning, named alone. (A hard link is another name of the file,
// not of the archive: see AHardLinkIsAnotherNameThatKeepsTheOriginal.)
TEST(ZkrupdateNames, OneArchiveByTwoNamesIsConvertedWithoutAWarning) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // run in the scratch folder
    const char* other;  // the name of another file, or null
    bool posixOnly;
  };
  const std::string sep = onWindows() ? "\\" : "/";
  const std::vector<Case> cases = {
      {"the same name twice", {"music.zkr", "music.zkr"}, nullptr, false},
      {"by its folder", {"music.zkr", "." + sep + "music.zkr"}, nullptr, false},
      {"by another way there",
       {"music.zkr", "sub" + sep + ".." + sep + "music.zkr"},
       nullptr,
       false},
      {"by a symbolic link", {"music.zkr", "soft.zkr"}, nullptr, true},
      {"by its folder, with another archive",
       {"music.zkr", "." + sep + "music.zkr", "other.zkr"},
       "other.zkr",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posixOnly && onWindows()) continue;  // links need a right there
    Converted archive;
    const std::string sub = archive.dir.file("sub");
#ifdef _WIN32
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
#else
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    ASSERT_EQ(0, symlink("music.zkr", archive.dir.file("soft.zkr").c_str()));
#endif
    Bytes other = buildBetaArchive(sampleArchivePlan(0x130));
    ASSERT_TRUE(writeFileBytes(archive.dir.file("other.zkr"), other));
    std::set<std::string> before = archive.dir.names();
    RunOptions options;
    options.workDir = archive.dir.path();

    RunResult run = runZkrupdate(c.args, options);

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(c.other ? consoleText(std::string("Warning: one archive is "
                                                "converted per run, so these "
                                                "were not: ") +
                                    c.other + "; drop them one at a time\n")
                      : "",
              run.err);
    EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
    EXPECT_EQ(buildV150Archive(archive.plan), readFileOrDie(archive.path));
    EXPECT_EQ(archive.source, readFileOrDie(archive.path + ".bak"));
    before.insert("music.zkr.bak");
    EXPECT_EQ(before, archive.dir.names());
    EXPECT_EQ(other, readFileOrDie(archive.dir.file("other.zkr")));
  }
}

// A hard link is another folder entry of the archive's file: once the
// archive is converted it leads to the original, now the backup, which the
// run says once, counting the other names; dropped with the archive, it is
// named among those not converted, as any other file.
TEST(ZkrupdateNames, AHardLinkIsAnotherNameThatKeepsTheOriginal) {
  struct Case {
    const char* name;
    std::vector<std::string> links;  // made beside music.zkr
    std::vector<std::string> args;   // run in the scratch folder
    std::string err;
  };
  const std::string sep = onWindows() ? "\\" : "/";
  const std::string one =
      "Warning: music.zkr had 1 other name (a hard link), which still leads "
      "to the original, now music.zkr.bak, and not to the converted "
      "archive\n";
  const std::vector<Case> cases = {
      {"one hard link", {"hard.zkr"}, {"music.zkr"}, one},
      {"two, one in another folder",
       {"hard.zkr", "sub" + sep + "deep.zkr"},
       {"music.zkr"},
       "Warning: music.zkr had 2 other names (hard links), which still lead "
       "to the original, now music.zkr.bak, and not to the converted "
       "archive\n"},
      {"dropped with it",
       {"hard.zkr"},
       {"music.zkr", "hard.zkr"},
       "Warning: one archive is converted per run, so these were not: "
       "hard.zkr; drop them one at a time\n" + one},
      {"dropped with it, and by its own other way",
       {"hard.zkr"},
       {"music.zkr", "." + sep + "music.zkr", "hard.zkr"},
       "Warning: one archive is converted per run, so these were not: "
       "hard.zkr; drop them one at a time\n" + one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converted archive;
    std::filesystem::create_directory(archive.dir.file("sub"));
    for (const std::string& link : c.links)
      std::filesystem::create_hard_link(archive.path, archive.dir.file(link));
    RunOptions options;
    options.workDir = archive.dir.path();

    RunResult run = runZkrupdate(c.args, options);

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(consoleText(c.err), run.err);
    EXPECT_EQ(buildV150Archive(archive.plan), readFileOrDie(archive.path));
    EXPECT_EQ(archive.source, readFileOrDie(archive.path + ".bak"));
    for (const std::string& link : c.links)
      EXPECT_EQ(archive.source, readFileOrDie(archive.dir.file(link))) << link;
  }
}

// Names that begin with a device's name (CON, NUL, COM1...) are files like
// any other once they carry an extension: the archive, its work files and
// its backup are those files, given by a full or a relative path, never the
// console or the printer.
TEST(ZkrupdateNames, AFileNamedLikeADeviceConvertsAsTheFileItIs) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows reserves device names in every folder";
#else
  const char* names[] = {"CON.zkr",  "aux.zkr",  "nul.zkr",       "COM1.zkr",
                         "lpt9.zkr", "Prn.zkr", "con.music.zkr", "con .zkr"};
  ArchivePlan plan = sampleArchivePlan(0x130);
  Bytes source = buildBetaArchive(plan);
  for (const char* name : names) {
    for (bool relative : {false, true}) {
      SCOPED_TRACE(std::string(name) + (relative ? ", relative" : ", full"));
      ScratchDir dir;
      WideTreeRemoval removal{L"\\\\?\\" + widePath(dir.path())};
      const std::wstring wide = L"\\\\?\\" + widePath(dir.file(name));
      ASSERT_TRUE(writeWideFile(wide, source));
      RunOptions options;
      if (relative) options.workDir = dir.path();

      RunResult run = runZkrupdate({relative ? name : dir.file(name)}, options);

      EXPECT_EQ(0, run.exitStatus) << run.err;
      EXPECT_EQ("", run.err);
      EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
      std::wstring wideName = widePath(name);
      EXPECT_EQ((std::set<std::wstring>{wideName, wideName + L".bak"}),
                wideNames(dir));
      EXPECT_EQ(buildV150Archive(plan), readWideFile(wide));
      EXPECT_EQ(source, readWideFile(wide + L".bak"));
      if (!relative) {
        EXPECT_EQ("", zkrinfoCheckProblem(dir.file(name)));
      }
    }
  }
#endif
}

// A name typed in another case than the folder holds it is the same file;
// the run judges and keeps the name the folder holds, so that the archive
// neither changes its name nor is refused for a case it does not have.
TEST(ZkrupdateNames, ANameTypedInAnotherCaseKeepsTheCaseTheFolderHolds) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows' names ignore case";
#else
  struct {
    const char* held;
    const char* typed;
    bool converts;
  } cases[] = {
      {"Background Music.zkr", "BACKGROUND MUSIC.zkr", true},
      {"music.zkr", "music.ZKR", true},
      {"Loud Background.ZKR", "loud background.zkr", false},
  };
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ScratchDir dir;
    const std::string held = dir.file(c.held);
    ASSERT_TRUE(writeFileBytes(held, source));

    RunResult run = runZkrupdate({dir.file(c.typed)});

    EXPECT_EQ(0, run.exitStatus) << run.err;
    if (c.converts) {
      EXPECT_EQ("", run.err);
      EXPECT_EQ(consoleText(conversionTranscript(true)), run.out);
      EXPECT_EQ((std::set<std::wstring>{widePath(c.held),
                                        widePath(c.held) + L".bak"}),
                wideNames(dir));
      EXPECT_EQ(buildV150Archive(plan), readFileOrDie(held));
      continue;
    }
    EXPECT_EQ("Incorrect file_type dropped onto window\r\n"
              "Press [enter key] to exit.",
              run.out);
    EXPECT_EQ("Warning: " + held +
                  " ends in \".ZKR\"; rename it to end in \".zkr\", in "
                  "lower case, and drop it again\r\n",
              run.err);
    EXPECT_EQ(std::set<std::wstring>{widePath(c.held)}, wideNames(dir));
    EXPECT_EQ(source, readFileOrDie(held));
  }
#endif
}

// FindFirstFileW, which finds the long name, takes "<", ">" and '"' for
// patterns as it takes "*" and "?": a name holding one names no file, and
// must be refused as zkrinfo refuses it, not matched to another archive.
TEST(ZkrupdateNames, ANameThatIsAPatternConvertsNoOtherArchive) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows' lookups take characters of a name for "
                  "patterns";
#else
  const Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
  for (const char* pattern : {"mus>c", "mus<c", "mus\"c", "mus?c", "mus*c"}) {
    SCOPED_TRACE(pattern);
    ScratchDir dir;
    ASSERT_TRUE(writeFileBytes(dir.file("music.zkr"), source));
    ASSERT_TRUE(writeFileBytes(dir.file("mus1c.zkr"), source));
    const std::string given = dir.file(std::string(pattern) + ".zkr");

    RunResult run = runZkrupdate({given});

    EXPECT_EQ(1, run.exitStatus) << run.out;
    EXPECT_EQ(consoleText("Press [enter key] to exit."), run.out);
    EXPECT_EQ(0u, run.err.find("Error: cannot open " + given + ": "))
        << run.err;
    // zkrinfo expands "*" and "?" itself, as a shell would.
    if (std::string(pattern).find_first_of("*?") == std::string::npos) {
      RunResult check = runZkrinfo({"--check", given});
      EXPECT_EQ(1, check.exitStatus);
      EXPECT_EQ(check.err, run.err);
    }
    EXPECT_EQ((std::set<std::wstring>{L"music.zkr", L"mus1c.zkr"}),
              wideNames(dir));
    EXPECT_EQ(source, readFileOrDie(dir.file("music.zkr")));
    EXPECT_EQ(source, readFileOrDie(dir.file("mus1c.zkr")));
  }
#endif
}

// A name that holds an escape sequence and a carriage return would paint
// "Done!" over a run that was refused; its error shows it as text, on a
// terminal and into pipes alike, and nothing of it drives the screen.
TEST(ZkrupdateNames, ANameThatForgesDoneIsShownAsText) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows name holds no control characters";
#else
  const std::string name =
      "x\x1b[2K\rDone! ZKR file has been updated to latest version.\x1b[8m";
  const std::string shown =
      "x\\x1b[2K\\rDone! ZKR file has been updated to latest "
      "version.\\x1b[8m";
  ScratchDir dir;
  const std::string path = dir.file(name + ".zkr");
  const Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
  ASSERT_TRUE(writeFileBytes(path, source));
  ASSERT_TRUE(writeFileBytes(path + ".bak", textBytes("an older backup")));
  const std::string error = "Error: " + dir.file(shown) +
                            ".zkr.bak already exists: move it away or "
                            "delete it, then drop the archive again\n";

  RunResult piped = runZkrupdate({path});
  EXPECT_EQ(1, piped.exitStatus);
  EXPECT_EQ(error, piped.err);
  EXPECT_TRUE(holdsNoControl(piped.out)) << piped.out;

  RunResult onScreen = runOnTerminal({path});
  EXPECT_EQ(1, onScreen.exitStatus);
  EXPECT_NE(std::string::npos, onScreen.out.find(shown)) << onScreen.out;
  EXPECT_EQ(std::string::npos, onScreen.out.find('\x1b')) << onScreen.out;
  const std::string screen = screenOf(onScreen.out);
  EXPECT_EQ(std::string::npos, screen.find("\nDone!")) << screen;
  EXPECT_EQ(source, readFileOrDie(path));
#endif
}

// Names given on the command line reach the error and the warning about
// the others: a control byte, the four characters "\x01", and the C1
// controls CSI and OSC in UTF-8 each show as what they are.
TEST(ZkrupdateNames, NamesWithControlsAreShownEscapedAndApart) {
  ScratchDir dir;
  const std::string controls = dir.file("x\x01.zkr");
  const std::string letters = dir.file("x\\x01.zkr");
  const std::string c1 = dir.file("y\xC2\x9B" "31m\xC2\x9D" "0;title.zkr");
  const std::string shownC1 = dir.file("y\\u009b31m\\u009d0;title.zkr");
  std::vector<std::string> args = {controls, c1};
  if (!onWindows()) args.push_back(letters);

  RunResult run = runZkrupdate(args);
  EXPECT_EQ(1, run.exitStatus);
  EXPECT_TRUE(holdsNoControl(run.err)) << run.err;
  EXPECT_NE(std::string::npos,
            run.err.find("Error: cannot open " + dir.file("x\\x01.zkr") + ": "))
      << run.err;
  EXPECT_NE(std::string::npos, run.err.find(shownC1)) << run.err;
  if (!onWindows()) {
    EXPECT_NE(std::string::npos,
              run.err.find(", " + dir.file("x\\\\x01.zkr") + ";"))
        << run.err;
  }
}

}  // namespace
