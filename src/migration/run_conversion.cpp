#include "migration/run_conversion.h"

#include <new>

#include "migration/migration.h"
#include "migration/read_source.h"
#include "platform/process.h"

namespace {

ConversionResult refused(const char* refusal) {
  ConversionResult result;
  result.outcome = ConversionResult::kRefused;
  result.refusal = refusal;
  return result;
}

ConversionResult ended(ConversionResult::Outcome outcome,
                       const std::string& message) {
  ConversionResult result;
  result.outcome = outcome;
  result.message = message;
  return result;
}

// A failure after a request to stop is most likely the stop itself: a read
// or write that the signal cut short.
ConversionResult failedOrStopped(ConversionJob& job,
                                 const std::string& error) {
  if (!interruptRequested())
    return ended(ConversionResult::kFailed, error + removeWorkFiles(job));
  return ended(ConversionResult::kStopped,
               job.sourcePath + " was left as it was" + removeWorkFiles(job));
}

ConversionResult runJob(ConversionJob& job) {
  std::string err;
  if (!openSource(job, &err)) return failedOrStopped(job, err);
  job.observer.stage("Reading main ZKR Header...");
  if (!readSourceHeader(job, &err)) return failedOrStopped(job, err);
  if (const char* refusal = versionRefusal(job.sourceHeader.version))
    return refused(refusal);

  if (!convertBody(job, &err) || !assembleArchive(job, &err) ||
      !keepGoing(&err))
    return failedOrStopped(job, err);
  // From here the swap runs to its end, whatever arrives meanwhile: a half
  // swap would be the one way to lose the user's archive.
  if (!replaceSource(job, &err))
    return ended(ConversionResult::kFailed, err + removeWorkFiles(job));
  if (interruptRequested())
    return ended(ConversionResult::kStopped,
                 job.sourcePath + " was converted; the original is " +
                 job.backupPath);
  return ConversionResult();
}

}  // namespace

ConversionResult convertArchive(const std::string& sourcePath,
                                RunObserver& observer,
                                const FastPaths& fastPaths) {
  ConversionJob job(sourcePath, observer);
  job.fastPaths = fastPaths;
  job.fastPaths.mover.observer = &observer;
  ConversionResult result;
  try {
    result = runJob(job);
  } catch (const std::bad_alloc&) {
    // What memory the failed step held is free again: enough to clean up.
    result = failedOrStopped(
        job, "there is not enough memory to convert " + job.sourcePath);
  }
  // A pass that failed or was stopped has not ended its progress.
  observer.endPass();
  return result;
}
