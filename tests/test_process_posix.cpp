// Runs the built program on Linux and other POSIX systems: fork and exec,
// with standard output and error captured in files.
#include "test_support.h"
#include "test_support_posix.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// mkdtemp fills in the six X's of the pattern in place and creates the folder with mode 0700, so
// two runs never share one, and no other ordinary user can enter it unless its permissions are
// widened.
ScratchDir::ScratchDir() {
  std::string pattern =
      (fs::temp_directory_path() / "zkrupdate-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// ZKRUPDATE_WRAPPER, split at spaces: a checker such as valgrind that every
// run of the program goes through.
std::vector<std::string> wrapperWords() {
  const char* wrapper = getenv("ZKRUPDATE_WRAPPER");
  // An unset variable gives a null pointer, which a string stream must not be built from.
  // Splitting by words also drops repeated spaces, so a blank value gives an empty list and the
  // program then runs directly.
  std::istringstream words(wrapper ? wrapper : "");
  std::vector<std::string> list;
  for (std::string word; words >> word;) list.push_back(word);
  return list;
}

// Starts `program` with stdout and stderr going to files in `capture`, and
// stdin from `stdinFd`; through the wrapper when asked. Returns the pid.
pid_t startProgram(const char* program, bool wrapped,
                   const std::vector<std::string>& args,
                   const RunOptions& options, int stdinFd,
                   const ScratchDir& capture) {
  std::vector<std::string> argvStrings;
  if (wrapped) argvStrings = wrapperWords();
  argvStrings.push_back(program);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");

  pid_t pid = fork();
  // The parent leaves here with the child's pid; all that follows runs in the child. There a
  // failure ends in _exit, not in a return or an exception, which would carry on the test program
  // a second time.
  if (pid != 0) return pid;

  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // dup shares one file offset between the two streams, so merged output lands in the order it was
  // written. Opening the file twice would give each stream its own offset, and they would
  // overwrite each other.
  int err = options.mergeOutput
                ? dup(out)
                : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // With the read end closed before the program starts, its first write to standard output meets a
  // broken pipe: EPIPE when SIGPIPE is ignored, death by the signal otherwise. Both settings
  // survive exec. A merged standard error was duplicated earlier and still goes to the file.
  if (options.outputReaderGone) {
    int ends[2];
    if (pipe(ends) != 0) _exit(127);
    close(ends[0]);
    out = ends[1];
    signal(SIGPIPE, options.pipeSignalIgnored ? SIG_IGN : SIG_DFL);
  }
  if (out < 0 || err < 0 || dup2(stdinFd, 0) < 0 || dup2(out, 1) < 0 ||
      dup2(err, 2) < 0)
    _exit(127);
  // Bit n closes descriptor n, so 5 (binary 101) closes standard input and standard error. This
  // has to follow the dup2 calls, which would open them again.
  for (int fd = 0; fd <= 2; ++fd)
    if (options.closedStreams & (1 << fd)) close(fd);
  // The exec comes later, so a relative program path that holds a slash is looked up from this new
  // folder.
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
    _exit(127);
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  // The capture files are open by now, so the new user needs no access to their folder.
  if (options.runAsUser >= 0 &&
      (setgroups(0, nullptr) != 0 || setgid(options.runAsUser) != 0 ||
       setuid(options.runAsUser) != 0))
    _exit(127);
  if (options.fileSizeLimit != 0) {
    // Writes past the limit then fail with EFBIG, as on a full disk.
    signal(SIGXFSZ, options.sizeSignalDefault ? SIG_DFL : SIG_IGN);
    // The limit also covers the captured output, since that goes to regular files. The hard limit
    // is set along with the soft one, so an unprivileged program cannot raise it again.
    struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  // Zero means no limit. A wrapper has to fit in the same address space, because it is what gets
  // executed.
  if (options.addressSpaceLimit != 0) {
    struct rlimit limit = {options.addressSpaceLimit,
                           options.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  // execvp returns only when it fails. 127 is also what a shell gives for a command it cannot
  // find, so a missing program or wrapper shows up as that exit status.
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits without a time limit. A normal exit gives 0 to 255 and a death by signal the negated
// number, so SIGKILL reads as -9; -1000 lies outside both and means that the wait itself failed.
int waitForExit(pid_t pid, long* peakMemoryKiB = nullptr) {
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child, where getrusage would give the largest peak among
  // all children waited for so far. Linux counts ru_maxrss in KiB.
  if (wait4(pid, &status, 0, &usage) != pid) return -1000;
  if (peakMemoryKiB) *peakMemoryKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

// Line ends stay as they are here. On Windows the same function puts a carriage return before each
// newline, so that a test can state one expected text for both.
std::string consoleText(const std::string& text) { return text; }

// The expected reasons come from the C library itself, so they hold whatever its exact wording is.
std::string missingFileReason() { return strerror(ENOENT); }

std::string folderReason() { return strerror(EISDIR); }

std::string closedPipeReason() { return strerror(EPIPE); }

static RunResult runWith(const char* program, bool wrapped,
                         const std::vector<std::string>& args,
                         const RunOptions& options) {
  ScratchDir capture;
  std::string inPath = capture.file("stdin");
  // Standard input is a regular file, so a program that reads past the given input meets the end
  // of the file and does not hang.
  writeTextFile(inPath, options.input);
  // Another user may not reach the build (a clone under /root, a 0700
  // folder): that user runs a copy placed where everyone may.
  ScratchDir reachable;
  std::string run = program;
  if (options.runAsUser >= 0) {
    run = reachable.file(fs::path(program).filename().string());
    fs::copy_file(program, run);
    // The scratch folder starts out as 0700; without this the other user could not reach the copy
    // inside it, whatever the copy's own permissions.
    fs::permissions(reachable.path(), fs::perms(0755));
    fs::permissions(run, fs::perms(0755));
  }
  int in = open(inPath.c_str(), O_RDONLY);
  pid_t pid = startProgram(run.c_str(), wrapped, args, options, in, capture);
  close(in);
  RunResult result;
  result.exitStatus = waitForExit(pid, &result.peakMemoryKiB);
  // Read only after the program has ended, when both files are complete.
  result.out = slurp(capture.file("stdout"));
  result.err = slurp(capture.file("stderr"));
  return result;
}

RunResult runZkrupdate(const std::vector<std::string>& args,
                       const RunOptions& options) {
  return runWith(ZKRUPDATE_PATH, true, args, options);
}

RunResult runZkrinfo(const std::vector<std::string>& args,
                     const RunOptions& options) {
  return runWith(ZKRINFO_PATH, true, args, options);
}

std::string zkrinfoPath() { return ZKRINFO_PATH; }

bool onWindows() { return false; }

bool runningAsRoot() { return geteuid() == 0; }

RunResult runProgram(const char* program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  // No wrapper here: other tools, such as strace, are started directly, and only the two programs
  // under test go through the checker.
  return runWith(program, false, args, options);
}

namespace {

// Waits until the program's standard output holds `text`, polling every
// `poll`, for at most `limit`.
void waitForOutput(const ScratchDir& capture, const std::string& text,
                   std::chrono::seconds limit,
                   std::chrono::milliseconds poll) {
  // Returns in the same way whether the text came or the time ran out, so callers have to judge by
  // the state of the process afterwards.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (slurp(capture.file("stdout")).find(text) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(poll);
}

}  // namespace

bool waitsAtPrompt(const std::vector<std::string>& args,
                   const std::string& prompt, RunResult* result) {
  signal(SIGPIPE, SIG_IGN);  // the program may already have gone
  ScratchDir capture;
  // A pipe that is open but empty makes a read block, as a terminal does before the user has typed
  // anything. A file would answer at once.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = startProgram(ZKRUPDATE_PATH, true, args, RunOptions(),
                           pipeFds[0], capture);
  // With the parent's read end closed, the write below fails once the program is gone, since
  // nobody is left to read.
  close(pipeFds[0]);

  waitForOutput(capture, prompt, std::chrono::seconds(20),
                std::chrono::milliseconds(10));
  // A program that prints the prompt but does not wait gets time to end here, so that it is not
  // taken for one that waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status;
  // WNOHANG makes waitpid return at once: 0 while the child still runs, its pid once it has ended.
  bool stillRunning = waitpid(pid, &status, WNOHANG) == 0;

  if (write(pipeFds[1], "\n", 1) != 1) stillRunning = false;
  close(pipeFds[1]);
  result->exitStatus = waitForExit(pid);
  result->out = slurp(capture.file("stdout"));
  result->err = slurp(capture.file("stderr"));
  return stillRunning;
}

// The pipe's write end stays open and unused until the program has ended, so a wait for Enter is
// cut short by the signal and not by input. The parameter hides the signal() function within this
// body.
RunResult runAndSignal(const std::vector<std::string>& args,
                       const std::string& text, int signal) {
  ScratchDir capture;
  int pipeFds[2];
  RunResult result;
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = startProgram(ZKRUPDATE_PATH, true, args, RunOptions(),
                           pipeFds[0], capture);
  close(pipeFds[0]);
  waitForOutput(capture, text, std::chrono::seconds(60),
                std::chrono::milliseconds(2));
  kill(pid, signal);
  result.exitStatus = waitForExit(pid);
  close(pipeFds[1]);
  result.out = slurp(capture.file("stdout"));
  result.err = slurp(capture.file("stderr"));
  return result;
}

// An installed strace may still be forbidden to trace, in a container for instance, so it is tried
// on a harmless command. An empty result means that it works.
std::string whyStraceCannotTrace() {
  RunResult probe = runProgram("strace", {"-o", "/dev/null", "true"});
  if (probe.exitStatus == 0) return "";
  // strace's complaint, on one line, so that the skip line holds it whole.
  std::string said = probe.err;
  while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
    said.pop_back();
  for (char& c : said)
    if (c == '\n') c = ' ';
  if (!said.empty()) return "strace cannot trace here: " + said;
  // When strace is missing, the child ends with 127 and writes nothing, so the exit status is all
  // there is to report.
  return "strace did not run here (exit status " +
         std::to_string(probe.exitStatus) + "; is it installed?)";
}

RunResult runPausedAt(const std::vector<std::string>& args,
                      const std::string& text,
                      const std::function<void()>& whilePaused) {
  ScratchDir capture;
  int pipeFds[2];
  RunResult result;
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = startProgram(ZKRUPDATE_PATH, true, args, RunOptions(),
                           pipeFds[0], capture);
  close(pipeFds[0]);
  // Enter is put into the pipe before it is needed; a prompt later in the run finds it there and
  // does not hold up the end.
  if (write(pipeFds[1], "\n", 1) != 1) result.err = "cannot type Enter";
  close(pipeFds[1]);
  waitForOutput(capture, text, std::chrono::seconds(60),
                std::chrono::milliseconds(2));
  // SIGSTOP cannot be caught or ignored. The short polling interval above keeps the gap between
  // the text and the stop small.
  kill(pid, SIGSTOP);
  int stopped = 0;
  waitpid(pid, &stopped, WUNTRACED);  // stopped for sure, not on its way
  whilePaused();
  // A stopped process never ends by itself, so without this the wait below would not return.
  kill(pid, SIGCONT);
  result.exitStatus = waitForExit(pid);
  result.out = slurp(capture.file("stdout"));
  result.err = slurp(capture.file("stderr"));
  return result;
}

namespace {

const char kPromptEnd[] = "Press [enter key] to exit.";

// Reads what the terminal has for us within `wait`; false once the
// program has closed it.
bool readTerminal(int master, std::chrono::milliseconds wait,
                  std::string* out) {
  struct pollfd ready = {master, POLLIN, 0};
  // A timeout counts as still open, so the caller gets control back at least once per `wait` and
  // can check its deadline.
  if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[4096];
  ssize_t n = read(master, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;  // EIO once the program has closed it
  out->append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

TerminalRun runOnTerminal(const std::vector<std::string>& args,
                          const TerminalOptions& options) {
  std::vector<std::string> argvStrings = wrapperWords();
  argvStrings.push_back(options.zkrinfo ? ZKRINFO_PATH : ZKRUPDATE_PATH);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  struct termios settings = {};
  // The terminal works by lines: a typed return becomes a newline, and each newline written comes
  // out as a carriage return and a newline, which screenOf can turn back. ISIG is not set, so
  // typed control characters raise no signals.
  settings.c_iflag = ICRNL;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ICANON | (options.echo ? ECHO : 0);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VEOF] = 4;  // Ctrl+D
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  struct winsize size = {24, options.columns, 0, 0};
  int master = -1;
  TerminalRun result;
  // The child gets the terminal as its controlling terminal and as all three standard streams; the
  // parent keeps the master side, where it reads the screen and types.
  pid_t pid = forkpty(&master, nullptr, &settings, &size);
  if (pid < 0) return result;
  if (pid == 0) {
    if (options.term) setenv("TERM", options.term, 1);
    if (!options.outputFile.empty()) {
      int out = open(options.outputFile.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Only standard output moves to the file; input and standard error stay on the terminal.
      if (out < 0 || dup2(out, 1) < 0) _exit(127);
      close(out);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // An alias, so that whatever is read below is already in the result on every way out.
  std::string& screen = result.run.out;
  auto promptShown = [&] {
    return screen.find(kPromptEnd) != std::string::npos ||
           (!options.outputFile.empty() &&
            slurp(options.outputFile).find(kPromptEnd) != std::string::npos);
  };
  // Without a text to type ahead at, that step counts as done from the start.
  bool typedAhead = options.typeAheadAt.empty();
  bool answered = false;
  int exitStatus = 0;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Reading has to go on throughout: with nobody emptying the terminal, its buffer fills up and
  // the program blocks in a write.
  while (readTerminal(master, std::chrono::milliseconds(20), &screen)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (!typedAhead && screen.find(options.typeAheadAt) != std::string::npos) {
      // Held still, the program cannot reach its prompt between the check and the key press, so
      // typedTooLate tells for sure whether Enter came ahead of it.
      kill(pid, SIGSTOP);
      int stopped = 0;
      waitpid(pid, &stopped, WUNTRACED);
      // All it wrote before it was held is there to read now.
      for (size_t before = 0; before != screen.size();) {
        // Repeats until a round brings nothing new: sizes of 100, 140 and 140 end the loop.
        before = screen.size();
        readTerminal(master, std::chrono::milliseconds(50), &screen);
      }
      result.typedTooLate = promptShown();
      if (options.stopSignal == 0 && write(master, "\n", 1) != 1)
        result.run.err = "cannot type ahead";
      kill(pid, SIGCONT);
      if (options.stopSignal != 0) kill(pid, options.stopSignal);
      typedAhead = true;
    }
    if (!answered && promptShown()) {
      // Waiting means still being alive one second after the prompt. The terminal is read
      // meanwhile, so that further output cannot block the program and pass for waiting.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (!ended && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          // This waitpid has already collected the child, so its status is kept; a second wait for
          // it after the loop would fail.
          ended = true;
          exitStatus = WIFEXITED(status) ? WEXITSTATUS(status)
                                         : -WTERMSIG(status);
        } else {
          readTerminal(master, std::chrono::milliseconds(20), &screen);
        }
      }
      result.waitedForAnswer = !ended;
      if (!ended && write(master, options.answer.data(),
                          options.answer.size()) !=
                        static_cast<ssize_t>(options.answer.size()))
        result.run.err = "cannot answer";
      answered = true;
    }
  }
  result.run.exitStatus = ended ? exitStatus : waitForExit(pid);
  struct termios after = {};
  // Asked before the master is closed, this shows whether the program left echo on or off.
  result.echoesAtTheEnd =
      tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
  close(master);
  return result;
}

RunResult runOnTerminal(const std::vector<std::string>& args) {
  TerminalOptions options;
  options.echo = false;
  return runOnTerminal(args, options).run;
}

// Replays the output as a terminal would show it: after a carriage return, later characters
// overwrite earlier ones, so "abcdef\rxy" becomes "xycdef".
std::string screenOf(const std::string& output) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : output) {
    std::string& line = lines.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string screen;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    // On a blank line the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line;
    if (i + 1 < lines.size()) screen += "\n";
  }
  return screen;
}

// Mounting needs privileges. A refusal is kept in mounted_ and not thrown, so that a test can skip
// itself.
TmpfsMount::TmpfsMount(const std::string& folder, const char* options)
    : folder_(folder),
      mounted_(mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0) {}

TmpfsMount::TmpfsMount(const std::string& folder, const char* type,
                       const std::string& options)
    : folder_(folder),
      mounted_(mount(type, folder.c_str(), type, 0, options.c_str()) == 0) {}

TmpfsMount::~TmpfsMount() {
  // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even while
  // files on it are open.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

bool setFileMark(const std::string& path, int mark, bool on) {
  // O_NONBLOCK keeps the open from hanging should the path be a FIFO without a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Only the bits of `mark` change: with flags 5 and mark 4, switching off leaves 1. If the flags
  // could not be read, they are not written back, which would clear the others.
  flags = on ? flags | mark : flags & ~mark;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}
