// Helpers for tests that work on real files and run the built program.
// The runner and the platform's own texts live in test_process_posix.cpp
// and test_process_win32.cpp; the rest in test_support.cpp.
#ifndef ZKRUPDATE_TESTS_TEST_SUPPORT_H_
#define ZKRUPDATE_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.h"

// A fresh directory, removed with everything in it when the test ends.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::set<std::string> names() const;

 private:
  std::string path_;
};

struct RunResult {
  int exitStatus = -1;  // or -(signal number)
  std::string out;
  std::string err;
  long peakMemoryKiB = 0;  // the process's peak resident memory
};

struct RunOptions {
  std::string input = "\n";   // standard input; empty means at its end
  std::string workDir;        // run there when set
  uint64_t fileSizeLimit = 0; // RLIMIT_FSIZE for the run, 0 for none (POSIX)
  uint64_t addressSpaceLimit = 0;  // RLIMIT_AS, 0 for none (POSIX)
  bool mergeOutput = false;   // standard error into `out`, as on a console
  int closedStreams = 0;      // bit N set: started without stream N
  bool outputReaderGone = false;   // standard output a pipe nobody reads
  // POSIX only, for the run's surroundings:
  bool sizeSignalDefault = false;  // SIGXFSZ left to end the process
  // With outputReaderGone, SIGPIPE ignored, as a parent that ignores it
  // leaves it (else its default action, which ends the process).
  bool pipeSignalIgnored = false;
  int runAsUser = -1;         // uid (and gid) to run as, when root
};

// Runs the built zkrupdate with these arguments.
RunResult runZkrupdate(const std::vector<std::string>& args,
                       const RunOptions& options = RunOptions());

// Runs the built zkrinfo, or any program, with these arguments.
RunResult runZkrinfo(const std::vector<std::string>& args,
                     const RunOptions& options = RunOptions());
RunResult runProgram(const char* program, const std::vector<std::string>& args,
                     const RunOptions& options = RunOptions());

// The built zkrinfo, for runs through a shell.
std::string zkrinfoPath();

// Where the tests run: cases of one behaviour that only one platform can
// show are skipped on the others.
bool onWindows();
bool runningAsRoot();  // POSIX: root reads every folder

// Runs zkrinfo --check on `path`: empty when it passes the archive as
// `expected` ("v150", or the beta label), else everything it printed.
std::string zkrinfoCheckProblem(const std::string& path,
                                const std::string& expected = "v150");

// Runs zkrupdate with a pipe on standard input, and reports whether it was
// still running once `prompt` had appeared on standard output and a while
// had passed; then sends a newline and collects the result.
bool waitsAtPrompt(const std::vector<std::string>& args,
                   const std::string& prompt, RunResult* result);

// The program's texts as they arrive through its standard output and error
// on this platform: unchanged on POSIX; on Windows the streams are in text
// mode and every "\n" arrives as "\r\n".
std::string consoleText(const std::string& text);

// The system's reasons, as the program reports them, for a path that names
// nothing, for a folder given where a file belongs, and for a write into a
// pipe whose reader has gone (on Windows, as this system words it).
std::string missingFileReason();
std::string folderReason();
std::string closedPipeReason();

std::string slurp(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);

// Whether the program runs under a checker named in ZKRUPDATE_WRAPPER
// (POSIX), whose own memory then hides the program's.
bool runsWrapped();

Bytes textBytes(const std::string& text);

// Whether a program's output holds nothing a terminal would act on beyond
// the ends of its lines: no C0 control, DEL or C1 control (in UTF-8).
bool holdsNoControl(const std::string& output);

// Little-endian words, encoded by hand rather than by the archive builder.
Bytes words(std::initializer_list<uint32_t> list);

Bytes readFileOrDie(const std::string& path);

// A temporary stream holding `bytes`, positioned at its start, and all that
// a stream holds, read from its start.
FILE* streamWith(const Bytes& bytes);
Bytes contentsOf(FILE* stream);

// A file of `length` bytes that starts with these words and is otherwise a
// hole: large archives for the cost of a few bytes of disk.
void writeSparseArchive(const std::string& path,
                        std::initializer_list<uint32_t> head, uint64_t length);

// A v140 archive of one record with `dataBytes` of data, one sound ID and no
// Foley table: long to convert, yet only a few bytes of disk.
void writeLongArchive(const std::string& path, uint32_t dataBytes);

// The sample plan of `version` with one more sound ID, 0x0BADF00D, that
// points at offset 31, inside the header, where no record starts.
ArchivePlan withDanglingId(uint32_t version = 0x140);

// The texts a successful conversion prints.
std::string conversionTranscript(bool withFoley);

#endif  // ZKRUPDATE_TESTS_TEST_SUPPORT_H_
