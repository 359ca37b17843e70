// Several runs started at once on one archive, as when it is dropped again
// and again: one converts it, and every other one says something true about
// why it did not, whatever moment it looked at the other's files.
#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "test_support.h"
#include "zkrupdate/checks.h"

namespace {

const int kRunsAtOnce = 10;

// The moments between two steps are short: a run that looks into one is
// rare, hence many rounds where runs are quick. Any number by hand:
// ZKR_SIMULTANEOUS_ROUNDS=100. Few under a checker such as valgrind, whose
// runs take long, and under Wine, whose processes are slow to start.
int rounds() {
  if (const char* asked = std::getenv("ZKR_SIMULTANEOUS_ROUNDS"))
    return std::atoi(asked);
  return runsWrapped() ? 3 : onWindows() ? 10 : 100;
}

#ifdef _WIN32
std::vector<RunResult> startedAtOnce(const std::string& path) {
  std::vector<RunResult> results(kRunsAtOnce);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < kRunsAtOnce; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kRunsAtOnce) std::this_thread::yield();
      results[i] = runZkrupdate({path});
    });
  for (std::thread& thread : threads) thread.join();
  return results;
}
#else
// Started by one shell, one right after the other, rather than by threads
// of this process: a fork while other threads allocate can hang the child
// under a sanitizer.
std::vector<RunResult> startedAtOnce(const std::string& path) {
  ScratchDir capture;
  writeTextFile(capture.file("in"), "\n");
  const char* script =
      "capture=$1 program=$2 archive=$3 runs=$4; shift 4; i=0; pids=\n"
      "while [ $i -lt $runs ]; do\n"
      "  \"$@\" \"$program\" \"$archive\" <\"$capture/in\" "
      ">\"$capture/out$i\" 2>\"$capture/err$i\" & pids=\"$pids $!\"\n"
      "  i=$((i + 1))\n"
      "done\n"
      "i=0; for pid in $pids; do wait $pid; echo $? >\"$capture/status$i\"; "
      "i=$((i + 1)); done\n";
  std::vector<std::string> args = {"-c",         script,
                                    "sh",         capture.path(),
                                    ZKRUPDATE_PATH, path,
                                    std::to_string(kRunsAtOnce)};
  const char* wrapper = std::getenv("ZKRUPDATE_WRAPPER");
  std::istringstream words(wrapper ? wrapper : "");
  for (std::string word; words >> word;) args.push_back(word);
  RunResult shell = runProgram("/bin/sh", args);
  EXPECT_EQ(0, shell.exitStatus) << shell.err;
  std::vector<RunResult> results(kRunsAtOnce);
  for (int i = 0; i < kRunsAtOnce; ++i) {
    const std::string n = std::to_string(i);
    results[i].exitStatus = std::atoi(slurp(capture.file("status" + n)).c_str());
    results[i].out = slurp(capture.file("out" + n));
    results[i].err = slurp(capture.file("err" + n));
  }
  return results;
}
#endif

std::map<std::string, std::string> withConsoleText(
    const std::map<std::string, std::string>& texts) {
  std::map<std::string, std::string> shown;
  for (const auto& entry : texts) shown[consoleText(entry.first)] = entry.second;
  return shown;
}

TEST(ZkrupdateSimultaneousRuns, OneConvertsAndTheOthersSayWhyTruthfully) {
  std::map<std::string, int> seen;
  const int count = rounds();
  for (int round = 0; round < count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Converted archive;
    const std::string& path = archive.path;
    // What another run can truthfully be told, by the moment it looks: the
    // live run's work files, the backup it made, the archive it replaced,
    // the instant between its two renames, the archive it left converted.
    std::map<std::string, std::string> truths = withConsoleText({
        {"Error: " + archive.dir.file("music.tmp") +
             " is being written by another run of zkrupdate; wait for it to "
             "end\n",
         "music.tmp being written"},
        {"Error: " + archive.dir.file("music.new") +
             " is being written by another run of zkrupdate; wait for it to "
             "end\n",
         "music.new being written"},
        {"Error: " + path +
             ".bak already exists: move it away or delete it, then drop the "
             "archive again\n",
         "the backup exists"},
        {"Error: " + path + " changed during the run; nothing was replaced\n",
         "the archive changed"},
        {"Error: " + path +
             " is being converted by another run of zkrupdate; wait for it "
             "to end\n",
         "the archive is between its renames"},
    });
    // On Windows the converted archive is held against others' deletion
    // until the run that renamed it into place closes it.
    if (onWindows())
      truths[consoleText("Error: " + path + " is in use by another program; "
                         "close it and drop the file again\n")] =
          "the archive is still held by the run that converted it";
    int converted = 0;
    for (const RunResult& run : startedAtOnce(path)) {
      if (run.exitStatus == 0 && run.err.empty() &&
          run.out == consoleText(conversionTranscript(true))) {
        ++converted;
        ++seen["converted"];
        continue;
      }
      if (run.exitStatus == 0 &&
          run.out == consoleText("Reading main ZKR Header...\nFile is already "
                                 "v150! No need to update it!\n" +
                                 std::string(kPressEnter))) {
        ++seen["already v150"];
        continue;
      }
      auto truth = truths.find(run.err);
      if (run.exitStatus == 1 && truth != truths.end()) {
        ++seen[truth->second];
        continue;
      }
      ADD_FAILURE() << "status " << run.exitStatus << "\nout: " << run.out
                    << "\nerr: " << run.err;
    }
    EXPECT_EQ(1, converted);
    archive.expectConverted("after the round");
    if (HasFailure()) break;
  }
  std::string tally;
  for (const auto& entry : seen)
    tally += "\n  " + entry.first + ": " + std::to_string(entry.second);
  std::printf("%d rounds of %d runs at once:%s\n", count, kRunsAtOnce,
              tally.c_str());
}

}  // namespace
