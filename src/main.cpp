// zkrupdate: upgrades one ZKR sound archive from v130 or v140 to v150 in
// place, keeping the original beside it as a ".bak" file.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "console/console.h"
#include "migration/run_conversion.h"
#include "migration/source.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "runfiles/run_names.h"

namespace {

const char kPressEnter[] = "Press [enter key] to exit.";

// Every run ends on a prompt and one character of input, so that the
// console window a dropped file opened stays readable; unless the user has
// asked to stop, who is not kept waiting.
int endRun(const char* prompt, int status) {
  if (interruptRequested()) exitInterrupted();
  printPrompt(prompt);
  waitForEnter();
  if (interruptRequested()) exitInterrupted();
  return status;
}

int refuse(const char* reason) {
  printLine(reason);
  return endRun(kPressEnter, 0);
}

// The folder entry a name leads to, links followed: the file, its folder,
// and its name there as the folder spells it. Unknown for a name that leads
// nowhere.
struct Entry {
  FileIdentity file;
  FileIdentity folder;
  std::string name;
};

Entry entryNamedBy(const std::string& path) {
  std::string target;
  Entry entry;
  if (!symbolicLinkTarget(path, &target).ok()) return entry;
  const std::string at = withLongFileName(target.empty() ? path : target);
  identityOfPath(at, &entry.file);
  const char native =
      static_cast<char>(std::filesystem::path::preferred_separator);
  const size_t split = at.find_last_of(std::string("/") + native);
  identityOfPath(split == std::string::npos ? "." : at.substr(0, split + 1),
                 &entry.folder);
  entry.name = split == std::string::npos ? at : at.substr(split + 1);
  return entry;
}

// Several files dropped at once arrive as several arguments; only the first
// is converted, and the user must hear about the others. Another name of
// the first's entry ("./music.zkr", a symbolic link to it) is that very
// archive; a hard link is another entry, which keeps the original.
void warnAboutTheRest(int argc, char** argv) {
  if (argc <= 2) return;
  const std::string first = argv[1];
  const Entry converted = entryNamedBy(first);
  std::string names;
  for (int i = 2; i < argc; ++i) {
    const Entry entry = entryNamedBy(argv[i]);
    if (argv[i] == first ||
        (sameFile(entry.file, converted.file) &&
         sameFile(entry.folder, converted.folder) &&
         entry.name == converted.name))
      continue;
    names += (names.empty() ? "" : ", ") + std::string(argv[i]);
  }
  if (names.empty()) return;
  printWarning("one archive is converted per run, so these were not: " +
               names + "; drop them one at a time");
}

// A link is followed to the archive it leads to, which is converted where
// it lies: the backup and the work files go beside it, and the link leads
// to the converted archive in the end. False when the run ends here.
bool followLink(std::string* sourcePath) {
  std::string target;
  Status status = symbolicLinkTarget(*sourcePath, &target);
  if (!status.ok()) {
    printError(status.message);
    return false;
  }
  if (target.empty()) return true;
  // The names of the backup and the work files come from the target's.
  if (!hasArchiveExtension(target)) {
    // A device or a folder is no archive under any name: no rename helps.
    FileIdentity identity;
    File probe;
    Status opened;
    if (identityOfPath(target, &identity).ok() && identity.known)
      opened = probe.openForReading(target);
    if (!opened.ok()) {
      printError(*sourcePath + " is a symbolic link to " + target +
                 ", which cannot be read as an archive: " + opened.reason);
      return false;
    }
    printError(*sourcePath + " is a symbolic link to " + target +
               ", whose name does not end in \".zkr\": the backup and the "
               "work files are named from the archive's own name; rename " +
               target + " to end in \".zkr\", then drop it again");
    return false;
  }
  printNote("Note: " + *sourcePath + " is a symbolic link to " + target +
            ": converting " + target);
  *sourcePath = target;
  return true;
}

// ".ZKR" or ".Zkr": an archive by its name, but not one the run may take.
bool hasOtherCaseExtension(const std::string& path) {
  return hasArchiveNameInAnyCase(path) && !hasArchiveExtension(path);
}

// Someone at a console tried an option. The answer on standard output stays
// the refusal every other wrong file gets; one line on standard error says
// what the program wants instead.
void answerOption(const std::string& option) {
  if (option == "--version")
    printNote(std::string("zkrupdate ") + ZKR_VERSION);
  else
    printNote("zkrupdate takes no options: give it a .zkr archive to "
              "convert; see man zkrupdate (README.txt on Windows)");
}

int frontEnd(int argc, char** argv) {
  if (argc < 2) {
    printLine("This is a drag n' drop utility! A beta (v130 or v140) ZKR");
    return endRun(
        " file must be dropped onto window. Press [enter key] to exit.", 0);
  }
  // A short name ("BACK~HZ4.ZKR") would give the backup and work files
  // names of their own, and the archive would end up under the short one.
  std::string sourcePath = withLongFileName(argv[1]);
  warnAboutTheRest(argc, argv);
  if (!hasArchiveExtension(sourcePath)) {
    if (argv[1][0] == '-') answerOption(argv[1]);
    if (hasOtherCaseExtension(sourcePath))
      printWarning(sourcePath + " ends in \"" +
                   sourcePath.substr(sourcePath.size() - 4) +
                   "\"; rename it to end in \".zkr\", in lower case, and "
                   "drop it again");
    return refuse("Incorrect file_type dropped onto window");
  }
  if (!followLink(&sourcePath)) return endRun(kPressEnter, 1);

  // By the time it returns, a run that did not convert has cleaned up after
  // itself: the user sees the message with the directory as it was.
  ConsoleObserver console;
  ConversionResult run = convertArchive(sourcePath, console);
  switch (run.outcome) {
    case ConversionResult::kRefused:
      return refuse(run.refusal);
    case ConversionResult::kFailed:
      printError(run.message);
      return endRun(kPressEnter, 1);
    case ConversionResult::kStopped:
      printStopped(run.message);
      exitInterrupted();
    case ConversionResult::kConverted:
      break;
  }
  return endRun(
      "Done! ZKR file has been updated to latest version. Press [enter key] "
      "to exit.",
      0);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a file opened while a standard stream is missing would
  // take its place and receive the texts.
  reserveStandardStreams();
  // A console or pipe that went away is no reason to fail the conversion,
  // and a size limit fails the write rather than the process.
  ignoreWriteSignals();
  catchInterrupts();
  useUtf8Console();
  try {
    return frontEnd(argc, argv);
  } catch (const std::bad_alloc&) {
    // The run cleans up after itself; this is for the texts around it,
    // which are written without building a string.
    fputs("Error: there is not enough memory to run zkrupdate\n", stderr);
    fflush(stderr);
    return endRun(kPressEnter, 1);
  }
}
