#include "test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern =
      (fs::temp_directory_path() / "zkrupdate-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::set<std::string> ScratchDir::names() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.insert(entry.path().filename().string());
  return names;
}

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `program` with stdout and stderr going to files in `capture`, and
// stdin from `stdinFd`. Returns the child's pid.
pid_t startProgram(const char* program, const std::vector<std::string>& args,
                   const RunOptions& options, int stdinFd,
                   const ScratchDir& capture) {
  std::vector<std::string> argvStrings = {program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");

  pid_t pid = fork();
  if (pid != 0) return pid;

  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = options.mergeOutput
                ? dup(out)
                : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || dup2(stdinFd, 0) < 0 || dup2(out, 1) < 0 ||
      dup2(err, 2) < 0)
    _exit(127);
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
    _exit(127);
  if (options.fileSizeLimit != 0) {
    // Writes past the limit then fail with EFBIG, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

int waitForExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

RunResult runZkrupdate(const std::vector<std::string>& args,
                       const RunOptions& options) {
  return runProgram(ZKRUPDATE_PATH, args, options);
}

RunResult runZkrinfo(const std::vector<std::string>& args,
                     const RunOptions& options) {
  return runProgram(ZKRINFO_PATH, args, options);
}

RunResult runProgram(const char* program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  ScratchDir capture;
  std::string inPath = capture.file("stdin");
  std::ofstream(inPath, std::ios::binary) << options.input;
  int in = open(inPath.c_str(), O_RDONLY);
  pid_t pid = startProgram(program, args, options, in, capture);
  close(in);
  RunResult result;
  result.exitStatus = waitForExit(pid);
  result.out = slurp(capture.file("stdout"));
  result.err = slurp(capture.file("stderr"));
  return result;
}

std::string zkrinfoCheckProblem(const std::string& path,
                                const std::string& expected) {
  RunResult run = runZkrinfo({"--check", path});
  std::string verdict = "OK: " + path + " is a " +
                        (expected == "v150" ? "consistent v150" : expected) +
                        " archive";
  if (run.exitStatus == 0 && run.out.compare(0, verdict.size(), verdict) == 0)
    return "";
  return "status " + std::to_string(run.exitStatus) + ": " + run.out + run.err;
}

bool waitsAtPrompt(const std::vector<std::string>& args,
                   const std::string& prompt, RunResult* result) {
  signal(SIGPIPE, SIG_IGN);  // the program may already have gone
  ScratchDir capture;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = startProgram(ZKRUPDATE_PATH, args, RunOptions(), pipeFds[0],
                           capture);
  close(pipeFds[0]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (slurp(capture.file("stdout")).find(prompt) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status;
  bool stillRunning = waitpid(pid, &status, WNOHANG) == 0;

  if (write(pipeFds[1], "\n", 1) != 1) stillRunning = false;
  close(pipeFds[1]);
  result->exitStatus = waitForExit(pid);
  result->out = slurp(capture.file("stdout"));
  result->err = slurp(capture.file("stderr"));
  return stillRunning;
}

Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes words(std::initializer_list<uint32_t> list) {
  Bytes out;
  for (uint32_t w : list)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> 8 * i));
  return out;
}

Bytes readFileOrDie(const std::string& path) {
  Bytes bytes;
  if (!readFileBytes(path, &bytes))
    throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::string conversionTranscript(bool withFoley) {
  return std::string("Reading main ZKR Header...\n"
                     "Updating Sound Samples (HWL files)...\n") +
         (withFoley ? "Updating Foley Table...\n" : "") +
         "Writing updated ZKR Header...\n"
         "Updating Sound IDs Table...\n"
         "Appending Sound Samples (HWL) Table and Foley Table...\n"
         "Done! ZKR file has been updated to latest version. Press [enter "
         "key] to exit.";
}
