#include "migration/run_conversion.h"

#include <new>
#include <string>
#include <vector>

#include "migration/assemble_archive.h"
#include "migration/convert_body.h"
#include "migration/run_files.h"
#include "migration/source.h"
#include "migration/swap.h"
#include "migration/work_file.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace {

// The files of one run. The work files remove themselves unless handed
// over; the output goes first.
struct Run {
  explicit Run(const std::string& sourcePath)
      : paths(runPathsFor(sourcePath)),
        body(paths.body),
        output(paths.output) {}
  RunPaths paths;
  Source source;
  WorkFile body;
  WorkFile output;
};

ConversionResult ended(ConversionResult::Outcome outcome,
                       const std::string& message) {
  ConversionResult result;
  result.outcome = outcome;
  result.message = message;
  return result;
}

// A failure after a request to stop is most likely the stop itself: a read
// or write that the signal cut short.
ConversionResult failedOrStopped(Run& run, const Status& status) {
  if (!interruptRequested())
    return ended(ConversionResult::kFailed,
                 status.message + removeWorkFiles(run.output, run.body));
  return ended(ConversionResult::kStopped,
               run.paths.source + " was left as it was" +
                   removeWorkFiles(run.output, run.body));
}

ConversionResult convert(Run& run, RunObserver& observer,
                         const FastPaths& paths) {
  Source& source = run.source;
  // A run stopped between two steps of its swap (a power cut, kill -9)
  // left the original and the conversion under other names: the user needs
  // to hear that both are whole, and what to rename.
  const StoppedRun stopped = stoppedRunAt(run.paths);
  if (stopped != StoppedRun::kNone)
    return ended(ConversionResult::kFailed, stoppedRunText(stopped, run.paths));
  Status status = openSource(run.paths.source, &source);
  // Another run may be between its renames, or have just made the last:
  // a name that led nowhere is opened once more.
  for (int look = 0; look < 2 && nameNotFound(status); ++look) {
    if (checkNameFree(run.paths.source).ok() && convertedByLiveRun(run.paths))
      status = beingConverted(run.paths);
    else if (look == 0)
      status = openSource(run.paths.source, &source);
  }
  if (!status.ok()) return failedOrStopped(run, status);
  observer.stage("Reading main ZKR Header...");
  status = readSourceHeader(&source);
  if (!status.ok()) return failedOrStopped(run, status);
  if (const char* refusal = versionRefusal(source.header.version)) {
    ConversionResult result;
    result.outcome = ConversionResult::kRefused;
    result.refusal = refusal;
    return result;
  }

  BodyPlan plan;
  ConvertedBody converted;
  status = planBody(source, &plan);
  if (status.ok()) status = readyForTheWork(run.paths, plan.bytesToWrite);
  // The bound from the file's length counts whatever follows the Foley
  // table: before the run is refused for want of room, the exact count.
  if (status.targetFull()) {
    measureBody(source, &plan);
    status = readyForTheWork(run.paths, plan.bytesToWrite);
  }
  // The body file becomes the archive: it has the source's access rights
  // from the start, and what it cannot keep is told with the header.
  std::vector<std::string> notKept;
  if (status.ok()) status = createWorkFile(source.file, &run.body, &notKept);
  if (status.ok())
    status =
        convertBody(source, plan, run.body.file(), paths, observer, &converted);
  if (status.ok())
    status = assembleArchive(source, plan, converted, &run.body, &run.output,
                             notKept, paths, observer);
  std::vector<std::string> late;
  if (status.ok())
    status = restorePrivileges(run.output, run.paths.source, &late);
  for (const std::string& warning : late) observer.warning(warning);
  if (status.ok()) status = keepGoing();
  if (!status.ok()) return failedOrStopped(run, status);

  // From here the swap runs to its end, whatever arrives meanwhile.
  status = swap(run.paths, source, run.output, observer);
  if (!status.ok())
    return ended(ConversionResult::kFailed,
                 status.message + removeWorkFiles(run.output, run.body));
  // A hard link is another name of the file that is now the backup.
  const uint64_t others = source.file.identity().names - 1;
  if (others != 0)
    observer.warning(
        run.paths.source + " had " + std::to_string(others) +
        (others == 1 ? " other name (a hard link), which still leads"
                     : " other names (hard links), which still lead") +
        " to the original, now " + run.paths.backup +
        ", and not to the converted archive");
  if (interruptRequested())
    return ended(ConversionResult::kStopped,
                 run.paths.source + " was converted; the original is " +
                     run.paths.backup);
  return ConversionResult();
}

}  // namespace

ConversionResult convertArchive(const std::string& sourcePath,
                                RunObserver& observer, const FastPaths& paths) {
  startRetryBudget();
  Run run(sourcePath);
  ConversionResult result;
  try {
    result = convert(run, observer, paths);
  } catch (const std::bad_alloc&) {
    // What memory the failed step held is free again: enough to clean up.
    result = failedOrStopped(
        run, failure(Status::kFailed,
                     "there is not enough memory to convert " + sourcePath));
  }
  // A pass that failed or was stopped has not ended its progress.
  observer.endPass();
  return result;
}
