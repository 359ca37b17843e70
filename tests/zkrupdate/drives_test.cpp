// Drives that lack what the run's renames prefer: no rename that refuses a
// taken name and no hard links (FAT and exFAT through FUSE, some network
// and virtual-machine shares). The run converts there all the same, and
// never replaces a file it did not create.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include "test_support_win32.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include "access_rights_posix.h"
#include "test_support_posix.h"
#endif

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// Runs started in its scope meet a drive that refuses renameat2's flags
// and link(), as FAT and exFAT through FUSE do, with the Nth plain rename
// failing too when `failRename` is not 0.
class WithoutLinks : public access_rights::Preloaded {
 public:
  explicit WithoutLinks(int failRename)
      : Preloaded({{"ZKR_REFUSE_NOREPLACE", std::to_string(EINVAL)},
                   {"ZKR_REFUSE_LINK", std::to_string(EPERM)},
                   {"ZKR_FAIL_RENAME", std::to_string(failRename)}}) {}
};
#endif

// The rename of the body file to the output's name, the backup rename, the
// final rename and the rename that puts the archive back after a failure
// each get by without a no-replace rename or links; a rename that fails
// leaves the folder as it was.
TEST(ZkrupdateDrives, WithoutNoReplaceRenamesOrLinksTheRunStillKeepsItsWord) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' rename refuses a taken name on every drive";
#else
  {
    SCOPED_TRACE("every rename goes");
    Converted archive;
    WithoutLinks drive(0);
    RunResult run = runZkrupdate({archive.path});
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(conversionTranscript(true), run.out);
    archive.expectConverted("without links");
  }
  const struct {
    const char* name;
    int failRename;
    std::string error;  // DIR is the folder
  } cases[] = {
      {"the body file's rename fails", 1,
       "Error: cannot rename DIR/music.tmp to DIR/music.new: Input/output "
       "error\n"},
      {"the backup rename fails", 2,
       "Error: cannot rename DIR/music.zkr to DIR/music.zkr.bak: "
       "Input/output error; DIR/music.zkr was left as it was\n"},
      {"the final rename fails, and the archive is put back", 3,
       "Error: cannot rename DIR/music.new to DIR/music.zkr: Input/output "
       "error; DIR/music.zkr was left as it was\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Converted archive;
    WithoutLinks drive(c.failRename);
    RunResult run = runZkrupdate({archive.path});
    std::string error = c.error;
    for (size_t at; (at = error.find("DIR")) != std::string::npos;)
      error.replace(at, 3, archive.dir.path());
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(error, run.err);
    EXPECT_EQ(archive.source, readFileOrDie(archive.path));
    EXPECT_EQ(std::set<std::string>{"music.zkr"}, archive.dir.names());
  }
#endif
}

// A drive that reports writes to bytes a file already holds as done but
// keeps none of them, as fusefat does for a file of one cluster: the run
// writes the header and ID table over the room it left before the body, and
// must not trust that they arrived. It reads them back, and writes the
// archive anew by appending only.
TEST(ZkrupdateDrives, ADriveThatDropsOverwritesStillGetsTheWholeArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "the drive is a preloaded library of POSIX calls";
#else
  Converted archive;
  RecordPlan big;
  big.data = patternBytes(300000, 12);  // long enough for the kernel's copy
  archive.plan.records.push_back(big);
  archive.source = buildBetaArchive(archive.plan);
  ASSERT_TRUE(writeFileBytes(archive.path, archive.source));
  RunResult run;
  {
    access_rights::Preloaded drive({{"ZKR_DROP_OVERWRITES", std::string("1")}});
    run = runZkrupdate({archive.path});
  }
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(conversionTranscript(true), run.out);
  archive.expectConverted("a drive that drops overwrites");
#endif
}

#ifndef _WIN32
bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A FAT, exFAT or NTFS image mounted through FUSE in a scratch folder,
// unmounted and detached again at the end; or, as "tmpfs", a tmpfs mounted
// there.
class FuseImage {
 public:
  // Empty when mounted; else why not.
  std::string mount(const std::string& kind) {
    if (geteuid() != 0) return "mounting an image takes root";
    const bool exfat = kind == "exfat", ntfs = kind == "ntfs",
               tmpfs = kind == "tmpfs";
    if (!tmpfs && access("/dev/fuse", R_OK | W_OK) != 0)
      return "no /dev/fuse here";
    const char* tools[] = {exfat ? "mkfs.exfat" : ntfs ? "mkntfs" : "mkfs.vfat",
                           exfat ? "mount.exfat-fuse" : ntfs ? "ntfs-3g"
                                                             : "fusefat",
                           exfat ? "losetup" : "fusermount"};
    if (!tmpfs)
      for (const char* tool : tools)
        if (!haveTool(tool)) return std::string(tool) + " is not installed";
    image_ = dir_.file(kind + ".img");
    mountPoint_ = dir_.file("mnt");
    fs::create_directory(mountPoint_);
    if (tmpfs) {
      if (!quietly("mount -t tmpfs -o size=16m tmpfs " + mountPoint_))
        return "cannot mount a tmpfs here";
      mounted_ = true;
      return "";
    }
    std::ofstream(image_).close();
    fs::resize_file(image_, 64 << 20);
    if (!quietly((exfat  ? "mkfs.exfat "
                  : ntfs ? "mkntfs -q -F -f "
                         : "mkfs.vfat ") +
                 image_))
      return "cannot make the " + kind + " image";
    std::string device = image_;
    if (exfat) {
      // The exFAT driver, run as root, takes only a block device.
      FILE* pipe = popen(("losetup -f --show " + image_).c_str(), "r");
      char line[256] = {};
      if (!pipe || !fgets(line, sizeof line, pipe)) {
        if (pipe) pclose(pipe);
        return "no loop device for the image";
      }
      pclose(pipe);
      loop_ = line;
      loop_.erase(loop_.find_last_not_of("\n") + 1);
      device = loop_;
    }
    if (!quietly(exfat  ? "mount.exfat-fuse " + device + " " + mountPoint_
                 : ntfs ? "ntfs-3g " + device + " " + mountPoint_
                        : "fusefat -o rw+ " + device + " " + mountPoint_))
      return "cannot mount the " + kind + " image";
    mounted_ = true;
    return "";
  }

  const std::string& folder() const { return mountPoint_; }

  ~FuseImage() {
    if (mounted_) quietly("umount " + mountPoint_);
    if (!loop_.empty()) quietly("losetup -d " + loop_);
  }

 private:
  ScratchDir dir_;
  std::string image_, mountPoint_, loop_;
  bool mounted_ = false;
};

// A folder of this machine mounted through sshfs, from an ssh server on
// loopback that runs for the test with keys made for it. sshfs numbers its
// files by path, and its rename that refuses a taken name is a link and an
// unlink: a renamed file comes out under another number.
class SshfsMount {
 public:
  // Empty when mounted; else why not.
  std::string mount() {
    for (const char* tool : {"sshfs", "ssh-keygen", "fusermount3"})
      if (!haveTool(tool)) return std::string(tool) + " is not installed";
    const std::string sshd = "/usr/sbin/sshd";
    if (access(sshd.c_str(), X_OK) != 0) return "sshd is not installed";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here";
    // As root, sshd wants the folder it separates its privileges into.
    if (geteuid() == 0) fs::create_directories("/run/sshd");
    const std::string key = dir_.file("key"), hostKey = dir_.file("host");
    if (!quietly("ssh-keygen -q -t ed25519 -N '' -f " + key) ||
        !quietly("ssh-keygen -q -t ed25519 -N '' -f " + hostKey))
      return "cannot make the keys";
    fs::copy_file(key + ".pub", dir_.file("authorized_keys"));
    served_ = dir_.file("served");
    mountPoint_ = dir_.file("mnt");
    fs::create_directory(served_);
    fs::create_directory(mountPoint_);
    const struct passwd* user = getpwuid(geteuid());
    if (!user) return "this account has no name";
    for (int attempt = 0; attempt < 20 && !started_; ++attempt) {
      port_ = 20000 + (getpid() * 7 + attempt * 131) % 30000;
      std::ofstream(dir_.file("sshd_config"))
          << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
          << "HostKey " << hostKey << "\nAuthorizedKeysFile "
          << dir_.file("authorized_keys") << "\nPasswordAuthentication no\n"
          << "StrictModes no\nUsePAM no\nPermitRootLogin yes\n"
          << "PidFile " << dir_.file("sshd.pid") << "\n"
          << "Subsystem sftp internal-sftp\n";
      // It forks once it listens: the port is taken by then.
      started_ = quietly(sshd + " -f " + dir_.file("sshd_config") + " -E " +
                         dir_.file("sshd.log"));
    }
    if (!started_) return "sshd would not start";
    if (!quietly("sshfs -o IdentityFile=" + key +
                 ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                 "BatchMode=yes,port=" +
                 std::to_string(port_) + " " + user->pw_name + "@127.0.0.1:" +
                 served_ + " " + mountPoint_))
      return "sshfs could not mount the served folder";
    mounted_ = true;
    return "";
  }

  const std::string& folder() const { return mountPoint_; }

  ~SshfsMount() {
    if (mounted_) quietly("fusermount3 -u " + mountPoint_);
    if (started_) quietly("kill $(cat " + dir_.file("sshd.pid") + ")");
  }

 private:
  ScratchDir dir_;
  std::string served_, mountPoint_;
  int port_ = 0;
  bool started_ = false, mounted_ = false;
};

#endif

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// An archive within one cluster of a FAT drive and one over many, each
// converted in a folder of its own under `folder`.
void expectConvertsOnTheDrive(const std::string& folder) {
  for (size_t data : {size_t{0}, size_t{300000}}) {
    SCOPED_TRACE(data);
    const std::string inner =
        (fs::path(folder) / std::to_string(data)).string();
    ASSERT_TRUE(fs::create_directory(inner));
    const std::string path = (fs::path(inner) / "music.zkr").string();
    ArchivePlan plan = sampleArchivePlan(0x140);
    RecordPlan big;
    big.data = patternBytes(data, 13);
    if (data != 0) plan.records.push_back(big);
    Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, source));

    RunResult run = runZkrupdate({path});

    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
    EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
              namesIn(inner));
  }
}

#ifndef _WIN32
// Where a drive can neither rename without replacing nor link, each name a
// rename takes is first reserved with an empty file. A run killed (strace,
// SIGKILL) between the reservation and the rename over it leaves that empty
// file, and both programs name the state and what to do; doing it ends in
// a conversion. `simulated`: the drive is the refusing library's. On the
// FAT driver, which drops overwrites, the archive is written anew as
// music.new and the body file removed: its two renames are the swap's.
void expectKillsOnThePlaceholderPathRecognised(const std::string& folder,
                                               bool simulated) {
  const struct {
    int rename;  // the plain rename the run is killed at, on the library
    std::set<std::string> names;
    std::string empty;  // the reservation left
    std::string error;  // DIR is the folder; zkrinfo --check says it too
    std::vector<std::string> toDelete;  // what the message says to delete
  } cases[] = {
      {1,
       {"music.new", "music.tmp", "music.zkr"},
       "music.new",
       "Error: DIR/music.tmp and DIR/music.new are in the way: they already "
       "exist, and this run does not overwrite them; they may be left over "
       "from a run that was stopped: move or delete them, then drop the "
       "archive again\n",
       {"music.tmp", "music.new"}},
      {2,
       {"music.new", "music.zkr", "music.zkr.bak"},
       "music.zkr.bak",
       "Error: DIR/music.zkr.bak is empty, and a run was stopped as it kept "
       "the original: DIR/music.zkr is still the original and DIR/music.new "
       "a conversion of it; delete the empty DIR/music.zkr.bak and "
       "DIR/music.new, then drop DIR/music.zkr again\n",
       {"music.zkr.bak", "music.new"}},
      {3,
       {"music.new", "music.zkr", "music.zkr.bak"},
       "music.zkr",
       "Error: DIR/music.zkr is empty, and a run was stopped between its "
       "last two steps: DIR/music.new is the converted archive and "
       "DIR/music.zkr.bak the original; delete the empty DIR/music.zkr, "
       "then rename DIR/music.new to DIR/music.zkr to keep the conversion, "
       "or DIR/music.zkr.bak back to DIR/music.zkr to undo it\n",
       {}},
  };
  for (const auto& c : cases) {
    const int rename = simulated ? c.rename : c.rename - 1;
    if (rename == 0) continue;
    SCOPED_TRACE("killed at rename " + std::to_string(rename));
    const std::string dir =
        (fs::path(folder) / ("killed" + std::to_string(c.rename))).string();
    ASSERT_TRUE(fs::create_directory(dir));
    const std::string path = (fs::path(dir) / "music.zkr").string();
    const ArchivePlan plan = sampleArchivePlan(0x140);
    const Bytes source = buildBetaArchive(plan);
    ASSERT_TRUE(writeFileBytes(path, source));
    auto inDir = [&](std::string text) {
      for (size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir);
      return text;
    };
    auto file = [&](const std::string& name) {
      return (fs::path(dir) / name).string();
    };
    {
      std::unique_ptr<WithoutLinks> drive;
      if (simulated) drive.reset(new WithoutLinks(0));
      RunResult killed = runProgram(
          "strace",
          {"-f", "-o", "/dev/null", "-e",
           "inject=rename:error=EIO:signal=SIGKILL:when=" +
               std::to_string(rename),
           ZKRUPDATE_PATH, path});
      ASSERT_NE(0, killed.exitStatus) << killed.out << killed.err;
    }
    ASSERT_EQ(c.names, namesIn(dir));
    EXPECT_EQ(Bytes(), readFileOrDie(file(c.empty)));

    RunResult run = runZkrupdate({path});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(inDir(c.error), run.err);
    EXPECT_EQ(c.names, namesIn(dir));

    RunResult check = runZkrinfo({"--check", path});
    EXPECT_EQ(1, check.exitStatus);
    EXPECT_NE(std::string::npos,
              (check.out + check.err)
                  .find(inDir(c.error).substr(std::string("Error: ").size())))
        << check.out << check.err;
    if (c.rename == 3) {
      // As told: the empty file goes, the conversion takes the name.
      ASSERT_EQ(0, std::remove(path.c_str()));
      ASSERT_EQ(0, std::rename(file("music.new").c_str(),
                               path.c_str()));
    } else {
      for (const std::string& name : c.toDelete)
        ASSERT_EQ(0, std::remove(file(name).c_str())) << name;
      run = runZkrupdate({path});
      EXPECT_EQ(0, run.exitStatus) << run.err;
    }
    EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
    EXPECT_EQ(source, readFileOrDie(path + ".bak"));
    EXPECT_EQ((std::set<std::string>{"music.zkr", "music.zkr.bak"}),
              namesIn(dir));
  }
}
#endif

TEST(ZkrupdateDrives, ARunKilledOnThePlaceholderPathIsRecognised) {
#ifdef _WIN32
  GTEST_SKIP() << "the kill is placed by strace, which Windows lacks";
#else
  const std::string noStrace = whyStraceCannotTrace();
  if (!noStrace.empty()) GTEST_SKIP() << noStrace;
  {
    SCOPED_TRACE("the refusing library");
    ScratchDir dir;
    expectKillsOnThePlaceholderPathRecognised(dir.path(), true);
  }
  SCOPED_TRACE("a FAT image through FUSE");
  FuseImage image;
  const std::string why = image.mount("vfat");
  if (!why.empty()) {
    std::cout << "[  SKIPPED ] the FAT image: " << why << "\n";
    return;
  }
  expectKillsOnThePlaceholderPathRecognised(image.folder(), false);
#endif
}

// The drives users carry archives on: each run converts, or refuses before
// the work with the folder as it was.
TEST(ZkrupdateDrives, FatAndExfatImagesThroughFuseConvert) {
#ifdef _WIN32
  GTEST_SKIP() << "the images are mounted by Linux; under Wine the next case "
                  "meets a FAT image as drive F:";
#else
  std::string skipped;
  int ran = 0;
  for (const char* kind : {"exfat", "vfat"}) {
    SCOPED_TRACE(kind);
    FuseImage image;
    std::string why = image.mount(kind);
    if (!why.empty()) {
      skipped += std::string(skipped.empty() ? " " : "; ") + "the " + kind +
                 " image: " + why;
      continue;
    }
    ++ran;
    expectConvertsOnTheDrive(image.folder());
  }
  if (ran == 0) GTEST_SKIP() << "no image converted:" << skipped;
  if (!skipped.empty()) std::cout << "[  SKIPPED ]" << skipped << "\n";
#endif
}

#ifndef _WIN32
// Names about each drive's limit, as the drive counts them: the run
// converts under every backup name the drive takes, and refuses before the
// work, with the figures in the drive's units, every one it refuses. A name
// the drive refuses for the archive itself tells nothing and is passed by.
// Returns how many names were tried. In `folder` itself, which must be
// empty: in a subfolder, fusefat gives a file renamed over another under a
// long name the other's bytes, as plain renames by hand show.
int expectNameLimitsAsTheDriveCounts(const std::string& folder,
                                     const std::string& units) {
  const std::string cjk = "\xE6\x97\xA5";       // three bytes, one unit
  const std::string note = "\xF0\x9F\x8E\xB5";  // four bytes, two units
  const struct {
    const char* name;
    std::string piece;
    int count;  // the archive is `count` pieces and ".zkr"
    int bytes, utf16;  // of the backup's name
  } cases[] = {
      {"ASCII at the limit", "a", 247, 255, 255},
      {"ASCII one past it", "a", 248, 256, 256},
      {"CJK at the byte limit", cjk, 82, 254, 90},
      {"CJK one byte past it", cjk, 83, 257, 91},
      {"CJK of 364 bytes and 124 units", cjk, 120, 368, 128},
      {"CJK at the UTF-16 limit", cjk, 247, 749, 255},
      {"CJK one unit past it", cjk, 248, 752, 256},
      {"beyond U+FFFF, one byte past", note, 62, 256, 132},
      {"beyond U+FFFF, at the UTF-16 limit", note, 123, 500, 254},
      {"beyond U+FFFF, past it", note, 124, 504, 256},
  };
  const ArchivePlan plan = sampleArchivePlan(0x140);
  const Bytes source = buildBetaArchive(plan);
  int tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& inner = folder;
    std::string name;
    for (int i = 0; i < c.count; ++i) name += c.piece;
    name += ".zkr";
    const std::string path = (fs::path(inner) / name).string();
    if (!writeFileBytes(path, source)) continue;
    ++tried;
    const std::string backup = path + ".bak";
    const int probe = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const bool takesBackup = probe >= 0;
    if (takesBackup) {
      close(probe);
      unlink(backup.c_str());
    }

    RunResult run = runZkrupdate({path});

    if (takesBackup) {
      EXPECT_EQ(0, run.exitStatus) << run.err;
      EXPECT_EQ("", run.err);
      EXPECT_EQ(buildV150Archive(plan), readFileOrDie(path));
      EXPECT_EQ(source, readFileOrDie(backup));
    } else {
      const int length = units == "bytes" ? c.bytes : c.utf16;
      EXPECT_EQ(1, run.exitStatus);
      EXPECT_EQ("Error: the name of " + backup +
                    " would be longer than the file system allows (" +
                    std::to_string(length) + " " + units +
                    ", at most 255): give " + path +
                    " a shorter name, then drop it again\n",
                run.err);
      EXPECT_EQ(std::set<std::string>{name}, namesIn(inner));
      EXPECT_EQ(source, readFileOrDie(path));
    }
    for (const std::string& left : namesIn(inner))
      fs::remove(fs::path(inner) / left);
  }
  return tried;
}
#endif

// On NTFS, which counts UTF-16 units, a name of 120 CJK characters is no
// longer than 255 of them, though it is 364 bytes.
TEST(ZkrupdateDrives, NameLimitsOnNtfsThroughNtfs3gAreInUtf16Units) {
#ifdef _WIN32
  GTEST_SKIP() << "the image is mounted by Linux";
#else
  FuseImage image;
  const std::string why = image.mount("ntfs");
  if (!why.empty()) GTEST_SKIP() << "no NTFS image: " << why;
  EXPECT_EQ(10, expectNameLimitsAsTheDriveCounts(image.folder(),
                                                 "UTF-16 units"));
#endif
}

// The drive of the scratch folder and tmpfs count bytes; FAT (whose FUSE
// driver takes ASCII names only) and exFAT count UTF-16 units.
TEST(ZkrupdateDrives, NameLimitsOnOtherDrivesAreInTheirOwnUnits) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine puts the Windows program's names on Linux drives, "
                  "which count bytes where Windows counts UTF-16 units";
#else
  {
    SCOPED_TRACE("the scratch folder");
    ScratchDir dir;
    EXPECT_EQ(5, expectNameLimitsAsTheDriveCounts(dir.path(), "bytes"));
  }
  std::string skipped;
  const struct {
    const char* kind;
    const char* units;
    int tried;
  } drives[] = {{"tmpfs", "bytes", 5},
                {"vfat", "UTF-16 units", 2},
                {"exfat", "UTF-16 units", 10}};
  for (const auto& drive : drives) {
    SCOPED_TRACE(drive.kind);
    FuseImage image;
    const std::string why = image.mount(drive.kind);
    if (!why.empty()) {
      skipped += std::string(" the ") + drive.kind + " drive: " + why + ";";
      continue;
    }
    EXPECT_EQ(drive.tried,
              expectNameLimitsAsTheDriveCounts(image.folder(), drive.units));
  }
  if (!skipped.empty()) std::cout << "[  SKIPPED ]" << skipped << "\n";
#endif
}

// Over sshfs the run knows its renamed files by what it holds open, not by
// their numbers, and converts.
TEST(ZkrupdateDrives, SshfsOverLoopbackConverts) {
#ifdef _WIN32
  GTEST_SKIP() << "sshfs is mounted by Linux";
#else
  SshfsMount mount;
  const std::string why = mount.mount();
  if (!why.empty()) GTEST_SKIP() << "no sshfs mount: " << why;
  expectConvertsOnTheDrive(mount.folder());
#endif
}

// The Windows program on the same FAT driver, as drive F: that the test run
// sets up under Wine where it may: what it reads back of its work file must
// come from that file as the drive keeps it, not from what its own open
// holds, or the archive is written from the wrong bytes.
TEST(ZkrupdateDrives, OnWindowsAFatImageThroughFuseConverts) {
#ifndef _WIN32
  GTEST_SKIP() << "the FAT drive F: is Wine's; Linux has its own case above";
#else
  if (GetFileAttributesA("F:\\zkrupdate-fat-drive") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no FAT drive F: here (it needs root, /dev/fuse and "
                    "fusefat)";
  const std::string folder = "F:\\run-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  expectConvertsOnTheDrive(folder);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
#endif
}

}  // namespace
