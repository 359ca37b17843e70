// zkrupdate: upgrades one ZKR sound archive from v130 or v140 to v150 in
// place, keeping the original beside it as a ".bak" file.
#include <string>

#include "console.h"
#include "migration/migration.h"
#include "platform/file_ops.h"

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

// The version gate: the refusal text for a version that is not converted,
// or nullptr. 0x130 and every other value above it but 0x150 are converted.
const char* versionRefusal(uint32_t version) {
  if (version == kVersion150)
    return "File is already v150! No need to update it!";
  if (version < kVersion130)
    return "File version is earlier than v130! Can't be processed!";
  return nullptr;
}

bool hasArchiveExtension(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".zkr") == 0;
}

bool openSource(ConversionJob& job) {
  std::string err;
  job.source = openForReading(job.sourcePath, &err);
  if (!job.source) {
    failJob(job, err);
    return false;
  }
  if (!fileLength(job.source, &job.sourceLength)) {
    failStream(job, job.source, job.sourcePath, false);
    return false;
  }
  useSourceBuffer(job.source, job.sourceBuffer);
  return true;
}

bool readSourceHeader(ConversionJob& job) {
  if (!needSourceBytes(job, 0, kHeaderSize, "its 24-byte main header"))
    return false;
  if (!readZKRheader(job.header, job.source)) {
    failStream(job, job.source, job.sourcePath, false);
    return false;
  }
  job.sourceVersion = job.header.version;
  return true;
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
