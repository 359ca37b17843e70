// The page's way into the core, called by the worker's script with the name
// of an archive in the current folder of the module's file system (one
// folder per job, so that every message names the file just as the console
// programs do when run beside it). Texts go to the script line by line, each
// with the stream the console program would have written it to.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "info/archive_paths.h"
#include "info/info_command.h"
#include "info/info_run.h"
#include "migration/bulk_io.h"
#include "migration/run_conversion.h"
#include "migration/run_observer.h"
#include "migration/source.h"
#include "platform/shown_text.h"
#include "runfiles/run_names.h"

// clang-format off
EM_JS(void, zkrPostLine, (const char* stream, const char* text), {
  zkrPost({kind: 'line', stream: UTF8ToString(stream), text: UTF8ToString(text)});
});
EM_JS(void, zkrPostProgress, (double done, double total), {
  zkrPost({kind: 'progress', done: done, total: total});
});
// clang-format on

namespace {

void postLine(const char* stream, const std::string& text) {
  zkrPostLine(stream, text.c_str());
}

// A message of the converter, with its names shown as the console shows
// them (zkrinfo's lines come shown already).
void postMessage(const char* kind, const std::string& message) {
  postLine("err", kind + shownText(message));
}

// Progress goes out about two hundred times a pass: enough for a smooth
// bar, few enough that the messages cost nothing beside the conversion.
class PageObserver : public RunObserver {
 public:
  void stage(const char* text) override { postLine("out", text); }
  void warning(const std::string& message) override {
    postMessage("Warning: ", message);
  }
  void startPass(uint64_t total) override {
    total_ = total;
    done_ = 0;
    step_ = total / 200 + 1;
    next_ = step_;
    zkrPostProgress(0, static_cast<double>(total_));
  }
  void bytesMoved(uint64_t count) override {
    done_ += count;
    if (done_ < next_) return;
    next_ = done_ + step_;
    zkrPostProgress(static_cast<double>(done_), static_cast<double>(total_));
  }
  void endPass() override {
    if (total_ == 0) return;
    zkrPostProgress(static_cast<double>(total_), static_cast<double>(total_));
    total_ = 0;
  }

 private:
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  uint64_t step_ = 1;
  uint64_t next_ = 0;
};

// The worker's copy takes a run of the archive as a slice of the user's
// File, without reading it (web/parts_files.js): any run longer than a
// slice's bookkeeping is copied that way, so that a result holds little
// more than the heads and tables the run writes. The worker's files have no
// pages to align to.
FastPaths pageCopies() {
  FastPaths paths;
  paths.kernelCopyMinimum = 512;
  paths.copyAlignment = 1;
  return paths;
}

// Sends what a stream in memory collected, line by line.
void postCollected(const char* stream, char* text, size_t size) {
  std::string all(text, size);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    postLine(stream, all.substr(start, end - start));
    start = end + 1;
  }
}

// zkrinfo's run on one archive, its two streams posted once it is done.
int runZkrinfo(const InfoCommand& command) {
  char* outText = nullptr;
  size_t outSize = 0;
  char* errText = nullptr;
  size_t errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* problems = open_memstream(&errText, &errSize);
  int writeError = 0;
  std::vector<FoundPath> paths;
  for (const std::string& path : command.paths) paths.push_back({path, "", ""});
  int status = runInfo(command, paths, namesAFolder(paths), out, problems,
                       &writeError);
  fclose(out);
  fclose(problems);
  postCollected("out", outText, outSize);
  postCollected("err", errText, errSize);
  free(outText);
  free(errText);
  return status;
}

}  // namespace

extern "C" {

// What zkrupdate NAME does, without its prompts: 0 converted, 1 refused
// before any work (the name, the version), 2 failed.
EMSCRIPTEN_KEEPALIVE int zkrConvert(const char* name) {
  std::string path = name;
  if (!hasArchiveExtension(path)) {
    if (hasArchiveNameInAnyCase(path))
      postMessage("Warning: ", path + " ends in \"" +
                                   path.substr(path.size() - 4) +
                                   "\"; rename it to end in \".zkr\", in "
                                   "lower case, and drop it again");
    postLine("out", "Incorrect file_type dropped onto window");
    return 1;
  }
  PageObserver observer;
  ConversionResult run = convertArchive(path, observer, pageCopies());
  switch (run.outcome) {
    case ConversionResult::kRefused:
      postLine("out", run.refusal);
      return 1;
    case ConversionResult::kFailed:
      postMessage("Error: ", run.message);
      return 2;
    case ConversionResult::kStopped:  // nothing asks a page's run to stop
      postMessage("Stopped: ", run.message);
      return 2;
    case ConversionResult::kConverted:
      break;
  }
  postLine("out", "Done! ZKR file has been updated to latest version.");
  return 0;
}

// zkrinfo --check NAME; its exit status.
// The name the run keeps the original under, for the page to store it by:
// the console program's own rule.
EMSCRIPTEN_KEEPALIVE const char* zkrBackupName(const char* name) {
  static std::string backup;
  backup = runPathsFor(name).backup;
  return backup.c_str();
}

EMSCRIPTEN_KEEPALIVE int zkrCheck(const char* name) {
  InfoCommand command;
  command.check = true;
  command.paths = {name};
  return runZkrinfo(command);
}

// zkrinfo NAME: the header words, the tables and the first sound IDs.
EMSCRIPTEN_KEEPALIVE int zkrList(const char* name) {
  InfoCommand command;
  command.paths = {name};
  return runZkrinfo(command);
}

}  // extern "C"
