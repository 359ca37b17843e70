// An archive given by a symbolic link, as mod managers and shared asset
// folders deploy them: the run converts the file the link leads to, where it
// lies, and the link goes on leading to it.
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

#ifndef _WIN32
// The scratch folder as the system names it, every link in it followed.
std::string realFolder(const ScratchDir& dir) {
  char* real = realpath(dir.path().c_str(), nullptr);
  std::string path = real ? real : dir.path();
  free(real);
  return path;
}

std::string linkText(const std::string& link) {
  char buffer[PATH_MAX];
  ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
  return length < 0 ? "" : std::string(buffer, static_cast<size_t>(length));
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

struct Link {
  const char* at;    // the link's path in the scratch folder
  const char* text;  // what it holds
};

struct LinkCase {
  const char* name;
  std::vector<const char*> folders;  // made first, in order
  std::vector<Link> links;           // made in order; the first is given
  const char* archive;  // where the archive lies in the scratch folder
  std::string workDir;  // the run's folder, relative to the scratch folder
  std::string given;    // the path given, when not the scratch-folder path
};

// What each folder of the case holds, by folder ("" the scratch folder,
// "a/" and so on).
std::map<std::string, std::set<std::string>> everyFolder(const ScratchDir& dir,
                                                         const LinkCase& c) {
  std::map<std::string, std::set<std::string>> names;
  names[""] = dir.names();
  for (const char* folder : c.folders) {
    std::set<std::string>& in = names[std::string(folder) + "/"];
    if (DIR* listing = opendir(dir.file(folder).c_str())) {
      while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") in.insert(name);
      }
      closedir(listing);
    }
  }
  return names;
}
#endif

// Each way a link can lead to the archive: the archive converts where it
// lies, its backup beside it, nothing is created beside the link, and the
// link, unchanged, leads to the converted archive. One line says which file
// was converted.
TEST(ZkrupdateLinks, ALinkConvertsTheArchiveItLeadsTo) {
#ifdef _WIN32
  GTEST_SKIP() << "the POSIX links; Windows' are tried below";
#else
  const std::vector<LinkCase> cases = {
      {"in the same folder",
       {},
       {{"link.zkr", "music.zkr"}},
       "music.zkr",
       "",
       ""},
      {"to another folder",
       {"a", "b"},
       {{"a/link.zkr", "../b/music.zkr"}},
       "b/music.zkr", "", ""},
      {"by an absolute path",
       {"a", "b"},
       {{"a/link.zkr", "ABS/b/music.zkr"}},
       "b/music.zkr", "", ""},
      {"a chain of links",
       {"a", "b", "c"},
       {{"a/chain.zkr", "../c/link.zkr"}, {"c/link.zkr", "../b/music.zkr"}},
       "b/music.zkr", "", ""},
      {"through a linked folder",
       {"a", "b"},
       {{"a/link.zkr", "../shared/music.zkr"}, {"shared", "b"}},
       "b/music.zkr", "", ""},
      {"given by a relative path, from the link's folder",
       {"a", "b"},
       {{"a/link.zkr", "../b/music.zkr"}},
       "b/music.zkr",
       "a",
       "link.zkr"},
      {"a link that is not named like its archive",
       {"b"},
       {{"deployed.zkr", "b/music.zkr"}},
       "b/music.zkr", "", ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string real = realFolder(dir);
    for (const char* folder : c.folders)
      ASSERT_EQ(0, mkdir(dir.file(folder).c_str(), 0755)) << folder;
    ArchivePlan plan = sampleArchivePlan(0x130);
    Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(dir.file(c.archive), source));
    std::vector<std::string> texts;
    for (const Link& link : c.links) {
      std::string text = link.text;
      if (text.rfind("ABS", 0) == 0) text = real + text.substr(3);
      texts.push_back(text);
      ASSERT_EQ(0, symlink(text.c_str(), dir.file(link.at).c_str()))
          << link.at;
    }
    std::map<std::string, std::set<std::string>> before = everyFolder(dir, c);
    const std::string given =
        c.given.empty() ? dir.file(c.links[0].at) : c.given;
    const std::string target = real + "/" + c.archive;
    RunOptions options;
    if (!c.workDir.empty()) options.workDir = dir.file(c.workDir);

    RunResult run = runZkrupdate({given}, options);

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("Note: " + given + " is a symbolic link to " + target +
                  ": converting " + target + "\n",
              run.err);
    EXPECT_EQ(conversionTranscript(true), run.out);
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(dir.file(c.archive)));
    EXPECT_EQ(source, readFileOrDie(dir.file(c.archive) + ".bak"));
    EXPECT_FALSE(isLink(dir.file(c.archive)));
    std::string archiveFolder = c.archive;
    archiveFolder = archiveFolder.substr(0, archiveFolder.rfind('/') + 1);
    std::map<std::string, std::set<std::string>> after = before;
    after[archiveFolder].insert("music.zkr.bak");
    EXPECT_EQ(after, everyFolder(dir, c));
    for (size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_TRUE(isLink(dir.file(c.links[i].at))) << c.links[i].at;
      EXPECT_EQ(texts[i], linkText(dir.file(c.links[i].at)));
    }
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(dir.file(c.links[0].at)));
  }
#endif
}

// A link that cannot be converted through says why, and nothing is
// created or changed anywhere.
TEST(ZkrupdateLinks, ALinkThatLeadsToNoArchiveIsRefusedTruthfully) {
#ifdef _WIN32
  GTEST_SKIP() << "the POSIX links; Windows' are tried below";
#else
  struct Case {
    const char* name;
    std::vector<Link> links;  // the first is given
    // What the run prints on standard error before and as its error line;
    // DIR stands for the scratch folder as the system names it.
    std::string before;
    std::string error;
    std::vector<const char*> files;  // made beside the links
  };
  const std::vector<Case> cases = {
      {"a link that leads nowhere",
       {{"link.zkr", "gone.zkr"}},
       "Note: DIR/link.zkr is a symbolic link to DIR/gone.zkr: converting "
       "DIR/gone.zkr\n",
       "Error: cannot open DIR/gone.zkr: No such file or directory\n",
       {}},
      {"a link whose archive a run left between its renames",
       {{"link.zkr", "gone.zkr"}},
       "Note: DIR/link.zkr is a symbolic link to DIR/gone.zkr: converting "
       "DIR/gone.zkr\n",
       "Error: DIR/gone.zkr is missing, and a run was stopped between its "
       "last two steps: DIR/gone.new is the converted archive and "
       "DIR/gone.zkr.bak the original; rename DIR/gone.new to DIR/gone.zkr "
       "to keep the conversion, or DIR/gone.zkr.bak back to DIR/gone.zkr to "
       "undo it\n",
       {"gone.new", "gone.zkr.bak"}},
      {"a chain that ends nowhere",
       {{"link.zkr", "next.zkr"}, {"next.zkr", "missing/gone.zkr"}},
       "",
       "Error: cannot follow the symbolic link DIR/link.zkr: No such file or "
       "directory\n",
       {}},
      {"a loop of links",
       {{"link.zkr", "other.zkr"}, {"other.zkr", "link.zkr"}},
       "",
       "Error: cannot follow the symbolic link DIR/link.zkr: Too many levels "
       "of symbolic links\n",
       {}},
      {"a target not named .zkr",
       {{"link.zkr", "music.dat"}},
       "",
       "Error: DIR/link.zkr is a symbolic link to DIR/music.dat, whose name "
       "does not end in \".zkr\": the backup and the work files are named "
       "from the archive's own name; rename DIR/music.dat to end in "
       "\".zkr\", then drop it again\n",
       {}},
      // No rename makes a device or a folder an archive.
      {"a link to /dev/zero",
       {{"link.zkr", "/dev/zero"}},
       "",
       "Error: DIR/link.zkr is a symbolic link to /dev/zero, which cannot be "
       "read as an archive: not a regular file\n",
       {}},
      {"a chain that ends at /dev/null",
       {{"link.zkr", "next"}, {"next", "/dev/null"}},
       "",
       "Error: DIR/link.zkr is a symbolic link to /dev/null, which cannot be "
       "read as an archive: not a regular file\n",
       {}},
      {"a link to a folder",
       {{"link.zkr", "/"}},
       "",
       "Error: DIR/link.zkr is a symbolic link to /, which cannot be read "
       "as an archive: " + folderReason() + "\n",
       {}},
      {"a target whose name ends in .ZKR",
       {{"link.zkr", "music.ZKR"}},
       "",
       "Error: DIR/link.zkr is a symbolic link to DIR/music.ZKR, whose name "
       "does not end in \".zkr\": the backup and the work files are named "
       "from the archive's own name; rename DIR/music.ZKR to end in "
       "\".zkr\", then drop it again\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string real = realFolder(dir);
    Bytes source = buildBetaArchive(sampleArchivePlan(0x140));
    for (const char* name : {"music.dat", "music.ZKR"})
      ASSERT_TRUE(writeFileBytes(dir.file(name), source));
    for (const Link& link : c.links)
      ASSERT_EQ(0, symlink(link.text, dir.file(link.at).c_str()));
    for (const char* file : c.files) makeFile(dir, file);
    std::set<std::string> before = dir.names();
    auto inDir = [&](std::string text) {
      for (size_t at = text.find("DIR"); at != std::string::npos;
           at = text.find("DIR", at))
        text.replace(at, 3, real);
      return text;
    };
    // The link's own path is given as the scratch folder names it.
    const std::string given = real + "/" + c.links[0].at;

    RunResult run = runZkrupdate({given});

    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(inDir(c.before + c.error), run.err);
    EXPECT_EQ(kPressEnter, run.out);
    EXPECT_EQ(before, dir.names());
    for (const char* name : {"music.dat", "music.ZKR"})
      EXPECT_EQ(source, readFileOrDie(dir.file(name)));
  }
#endif
}

// Windows links, made where the system lets this process make them.
TEST(ZkrupdateLinks, AWindowsLinkConvertsTheArchiveItLeadsTo) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows' symbolic links; the POSIX ones are tried above";
#else
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryA(dir.file("a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.file("b").c_str(), nullptr));
  ArchivePlan plan = sampleArchivePlan(0x140);
  Bytes source = buildBetaArchive(plan);
  const std::string archive = dir.file("b") + "\\music.zkr";
  ASSERT_TRUE(writeFileBytes(archive, source));
  const std::string link = dir.file("a") + "\\link.zkr";
  if (!CreateSymbolicLinkW(widePath(link).c_str(), L"..\\b\\music.zkr",
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "this process may not make symbolic links (error "
                 << GetLastError() << ")";
  // Wine says yes and makes nothing.
  if (GetFileAttributesW(widePath(link).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the system said it made the link, but there is none";

  RunResult run = runZkrupdate({link});

  // The system's own name for the folder, for the line that names it.
  wchar_t full[MAX_PATH];
  HANDLE handle = CreateFileW(widePath(archive).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  DWORD length = GetFinalPathNameByHandleW(handle, full, MAX_PATH, 0);
  CloseHandle(handle);
  ASSERT_GT(length, 4u);
  std::wstring wide(full + 4, length - 4);  // without \\?\ .
  std::string target(wide.begin(), wide.end());  // the scratch path is ASCII

  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("Note: " + link + " is a symbolic link to " + target +
                ": converting " + target + "\r\n",
            run.err);
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(archive));
  EXPECT_EQ(source, readFileOrDie(archive + ".bak"));
  EXPECT_EQ(buildV150Archive(plan), readFileOrDie(link));
  DWORD attributes = GetFileAttributesW(widePath(link).c_str());
  EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#endif
}

}  // namespace
