// Runs the whole conversion on every input, as the program would on a
// dropped file, and aborts when the run breaks the promise: a correct v150
// archive with the original kept as the backup, or a failure that leaves
// the source byte-identical and nothing behind.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "conversion_oracle.h"
#include "migration/run_conversion.h"
#include "scratch_dir.h"

namespace {

std::string gDir;
FILE* gReport = nullptr;

// Inputs far below the sizes where the fast paths start would never take
// them. A checksum of the input picks, reproducibly, between the program's
// own thresholds and two settings that send every run of bytes through the
// kernel copy (page-aligned at 16 bytes, or not at all).
void pickFastPaths(const uint8_t* data, size_t size, FastPaths* paths) {
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  switch (sum % 3) {
    case 0:
      break;
    case 1:
      paths->kernelCopyMinimum = 1;
      paths->copyAlignment = 1;
      break;
    case 2:
      paths->kernelCopyMinimum = 1;
      paths->copyAlignment = 16;
      break;
  }
}

Outcome outcomeOf(const ConversionResult& run) {
  switch (run.outcome) {
    case ConversionResult::kConverted:
      return Outcome::kConverted;
    case ConversionResult::kRefused:
      return Outcome::kRefused;
    case ConversionResult::kFailed:
    case ConversionResult::kStopped:  // nothing here asks to stop
      break;
  }
  return Outcome::kFailed;
}

void emptyScratchDir() {
  for (const auto& entry : std::filesystem::directory_iterator(gDir))
    std::filesystem::remove_all(entry.path());
}

void removeScratchDir() { std::filesystem::remove_all(gDir); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program's progress lines and warnings would drown the fuzzer's own
  // output. Sanitizer and fuzzer reports write to the descriptor or to the
  // stream pointer saved here, so only the program's texts are silenced.
  gReport = stderr;
  if (!freopen("/dev/null", "w", stdout)) return 1;
  FILE* quiet = fopen("/dev/null", "w");
  if (!quiet) return 1;
  stderr = quiet;

  gDir = makeScratchDir("zkr-fuzz", gReport);
  atexit(removeScratchDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes source(data, data + size);
  std::string path = gDir + "/f.zkr";
  if (!writeFileBytes(path, source)) {
    fprintf(gReport, "cannot write %s\n", path.c_str());
    abort();
  }
  FastPaths paths;
  pickFastPaths(data, size, &paths);
  QuietObserver quiet;
  Outcome outcome = outcomeOf(convertArchive(path, quiet, paths));
  std::string broken;
  if (!checkRunAftermath(source, expectedRun(source), outcome, gDir, "f",
                         &broken)) {
    fprintf(gReport, "broken promise: %s\n", broken.c_str());
    abort();
  }
  emptyScratchDir();
  return 0;
}
