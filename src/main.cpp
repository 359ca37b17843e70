// zkrupdate: upgrades one ZKR sound archive from v130 or v140 to v150 in
// place, keeping the original beside it as a ".bak" file.
#include <string>

#include "console.h"
#include "migration/migration.h"
#include "migration/read_source.h"

namespace {

const char kPressEnter[] = "Press [enter key] to exit.";

// Every run ends on a prompt and one character of input, so that the
// console window a dropped file opened stays readable.
int endRun(const char* prompt, int status) {
  printPrompt(prompt);
  waitForEnter();
  return status;
}

int refuse(const char* reason) {
  printLine(reason);
  return endRun(kPressEnter, 0);
}

int fail(ConversionJob& job) {
  cleanUpAfterFailure(job);
  printError(job.error);
  return endRun(kPressEnter, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printLine("This is a drag n' drop utility! A beta (v130 or v140) ZKR");
    return endRun(
        " file must be dropped onto window. Press [enter key] to exit.", 0);
  }
  std::string sourcePath = argv[1];
  if (!hasArchiveExtension(sourcePath))
    return refuse("Incorrect file_type dropped onto window");

  ConversionJob job = makeConversionJob(sourcePath);
  if (!openSource(job)) return fail(job);
  printLine("Reading main ZKR Header...");
  if (!readSourceHeader(job)) return fail(job);

  if (const char* refusal = versionRefusal(job.sourceVersion)) {
    closeReadFile(job.source);  // before its buffer goes with the job
    return refuse(refusal);
  }

  convertBody(job);
  assembleArchive(job);
  replaceSource(job);
  if (jobFailed(job)) return fail(job);

  return endRun(
      "Done! ZKR file has been updated to latest version. Press [enter key] "
      "to exit.",
      0);
}
