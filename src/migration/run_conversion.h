// One whole run on one archive, shared by the program and the fuzz target so
// that both take exactly the same steps.
#ifndef ZKRUPDATE_MIGRATION_RUN_CONVERSION_H_
#define ZKRUPDATE_MIGRATION_RUN_CONVERSION_H_

#include <string>

#include "migration/bulk_io.h"
#include "migration/run_observer.h"

struct ConversionResult {
  enum Outcome { kConverted, kRefused, kFailed, kStopped };
  Outcome outcome = kConverted;
  const char* refusal = nullptr;  // the version gate's text, for kRefused
  // kFailed: what went wrong; kStopped: what the stop left, which is the
  // archive as it was unless the swap had already begun.
  std::string message;
};

// Opens the archive at `sourcePath` (which ends in ".zkr"), reads its header,
// applies the version gate and converts it, telling `observer` each stage,
// every warning and the bytes each pass moves. By the time it returns every
// file of the run is closed, and a run that did not convert has removed
// every file it created. A request to stop ends the run as kStopped, except
// during the swap, which ends either way first.
ConversionResult convertArchive(const std::string& sourcePath,
                                RunObserver& observer,
                                const FastPaths& paths = FastPaths());

#endif  // ZKRUPDATE_MIGRATION_RUN_CONVERSION_H_
