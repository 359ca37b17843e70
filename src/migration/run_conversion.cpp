#include "migration/run_conversion.h"

#include "console/console.h"
#include "migration/migration.h"
#include "migration/read_source.h"

namespace {

ConversionResult refused(const char* refusal) {
  ConversionResult result;
  result.outcome = ConversionResult::kRefused;
  result.refusal = refusal;
  return result;
}

ConversionResult failed(const std::string& error) {
  ConversionResult result;
  result.outcome = ConversionResult::kFailed;
  result.error = error;
  return result;
}

}  // namespace

ConversionResult convertArchive(const std::string& sourcePath,
                         const FastPaths& fastPaths) {
  ConversionJob job(sourcePath);
  job.fastPaths = fastPaths;
  std::string err;
  if (!openSource(job, &err)) return failed(err);
  printLine("Reading main ZKR Header...");
  if (!readSourceHeader(job, &err)) return failed(err);
  if (const char* refusal = versionRefusal(job.sourceVersion))
    return refused(refusal);

  if (!convertBody(job, &err) || !assembleArchive(job, &err) ||
      !replaceSource(job, &err))
    return failed(err);
  return ConversionResult();
}
