#include "info/info_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/json_writer.h"
#include "info/listing_sinks.h"
#include "platform/file_system.h"
#include "platform/shown_text.h"
#include "platform/process.h"
#include "runfiles/ready_for_work.h"

const char kNoMemoryText[] = "there is not enough memory to run zkrinfo";

const char* noMemoryDocument(bool check) {
  if (check)
    return "{\"command\":\"check\",\"archives\":[],\"unreadableFolders\":[],"
           "\"summary\":{\"archives\":0,\"consistentV150\":0,"
           "\"convertibleBeta\":0,\"broken\":0,\"conversionBlocked\":0,\"withDanglingWarnings\":0,"
           "\"unreadableFolders\":0},\"error\":{\"offset\":null,\"message\":"
           "\"there is not enough memory to run zkrinfo\"}}\n";
  return "{\"command\":\"list\",\"archives\":[],\"unreadableFolders\":[],"
         "\"summary\":{\"archives\":0,\"listed\":0,\"failed\":0,"
         "\"unreadableFolders\":0},\"error\":{\"offset\":null,\"message\":"
         "\"there is not enough memory to run zkrinfo\"}}\n";
}

namespace {

// Memory held back from the start of the run. When an allocation fails the
// first block is given up, the allocation is tried again, and the run ends
// after the archive at hand; the second is given up only when memory has
// run out after all, so that the texts that end the run can still be
// written.
const size_t kReserveBytes = size_t{64} << 10;
void* gFirstReserve = nullptr;
void* gLastReserve = nullptr;
bool gMemoryShort = false;

void onNoMemory() {
  if (!gFirstReserve) throw std::bad_alloc();
  std::free(gFirstReserve);
  gFirstReserve = nullptr;
  gMemoryShort = true;
}

void releaseReserve(void** block) {
  std::free(*block);
  *block = nullptr;
}

struct Tally {
  uint64_t archives = 0;
  uint64_t listed = 0;
  uint64_t consistentV150 = 0;
  uint64_t convertibleBeta = 0;
  uint64_t broken = 0;
  uint64_t blockedHere = 0;
  uint64_t withDangling = 0;
  uint64_t unreadableFolders = 0;
};

void count(const CheckResult& result, Tally* tally) {
  if (result.verdict == kConsistentV150) ++tally->consistentV150;
  if (result.verdict == kConvertibleBeta) ++tally->convertibleBeta;
  if (result.verdict == kBroken) ++tally->broken;
  if (blockedHere(result)) ++tally->blockedHere;
  if (result.dangling != 0) ++tally->withDangling;
}

// A listing that ends with another problem than the one it met: the
// sink's own form of the archive is kept, with the problem that explains it.
class ProblemInstead : public ListingSink {
 public:
  ProblemInstead(ListingSink& sink, const Status& problem)
      : sink_(sink), problem_(problem) {}
  void opened(const std::string& path, uint64_t length, const ZKRheader* header,
              const ArchiveLayout* layout) override {
    sink_.opened(path, length, header, layout);
  }
  void idTable(const ZKRheader& header, const ArchiveLayout& layout,
               uint64_t length, uint64_t shown) override {
    sink_.idTable(header, layout, length, shown);
  }
  void row(uint64_t index, const ZKRidHeader& id,
           const RecordShape* record) override {
    sink_.row(index, id, record);
  }
  void rowsEnd(bool complete) override { sink_.rowsEnd(complete); }
  void summaries(const ZKRheader& header, const ArchiveLayout& layout,
                 const Summary& summary) override {
    sink_.summaries(header, layout, summary);
  }
  void finished(const Status&) override { sink_.finished(problem_); }
  bool writable() const override { return sink_.writable(); }

 private:
  ListingSink& sink_;
  const Status& problem_;
};

// An archive that a conversion left between its last two renames is
// missing or empty; what to do about it says more than that.
Status betweenRenames(const std::string& path) {
  return failure(Status::kFailed,
                 stoppedRunText(StoppedRun::kBetweenRenames, runPathsFor(path)));
}

Status listFound(const std::string& path, uint64_t limit, ListingSink& sink) {
  if (stoppedRunOf(path) != StoppedRun::kBetweenRenames)
    return listArchive(path, limit, sink);
  const Status problem = betweenRenames(path);
  ProblemInstead instead(sink, problem);
  listArchive(path, limit, instead);
  return problem;
}

// How a run shows what it found: as lines for people, or as one JSON
// document. A warning comes before the check it belongs to.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void unreadableFolder(const FoundPath& folder) = 0;
  // A symbolic link was given: its target is read instead.
  virtual void link(const FoundPath& link) = 0;
  virtual void warning(const std::string& path, const Status& warning) = 0;
  // The check of found.file().
  virtual void checked(const FoundPath& found, const CheckResult& result) = 0;
  // Lists the archive as it is read; false when it could not be listed.
  virtual bool list(const FoundPath& found, uint64_t limit) = 0;
  // Memory ran out: the run ends; finish() follows.
  virtual void outOfMemory() = 0;
  virtual void finish(const Tally& tally) = 0;
};

// The first failure to write the report keeps its reason: later calls may
// change errno before the program reports it. Into a file or a pipe,
// standard output holds nothing back: a write that failed has failed
// already, and errno still says why.
void flushOut(FILE* out, int* writeError) {
  if ((fflush(out) != 0 || ferror(out)) && *writeError == 0)
    *writeError = lastWriteError();
}

std::string summaryLine(const Tally& t) {
  std::string line = "Checked " + counted(t.archives, "archive", "archives") +
                     ": " + decimal(t.consistentV150) + " consistent v150, " +
                     decimal(t.convertibleBeta) + " convertible beta, " +
                     decimal(t.broken) + " broken; " +
                     decimal(t.withDangling) + " with dangling-ID warnings";
  if (t.blockedHere != 0)
    line += "; " + decimal(t.blockedHere) +
            (t.blockedHere == 1
                 ? " beta archive cannot be converted where it lies"
                 : " beta archives cannot be converted where they lie");
  if (t.unreadableFolders != 0)
    line += "; " + counted(t.unreadableFolders, "folder", "folders") +
            " could not be read";
  return line + "\n";
}

// Reports and summaries on `out`, errors and warnings on `problems`; each
// archive's report goes out as it is done.
class TextReporter : public Reporter {
 public:
  TextReporter(FILE* out, FILE* problems, int* writeError, bool summary)
      : out_(out), problems_(problems), writeError_(writeError),
        summary_(summary), listingStream_(out),
        listing_(listingStream_.file()) {}

  void unreadableFolder(const FoundPath& folder) override {
    problemLine("Error", folder.error);
  }
  void link(const FoundPath& link) override {
    problemLine("Note", link.path + " is a symbolic link to " + link.target +
                            ": checking " + link.target);
  }
  void warning(const std::string& path, const Status& warning) override {
    problemLine("Warning", problemText(path, warning));
  }
  void checked(const FoundPath& found, const CheckResult& result) override {
    const std::string& path = found.file();
    if (result.verdict == kBroken) {
      problemLine("Error", problemText(path, result.problem));
      return;
    }
    if (blockedHere(result)) {
      problemLine("Error", notHereText(path, result));
      return;
    }
    const std::string line = checkOkLine(shownText(path), result);
    writeText(out_, line.data(), line.size());
    flushOut(out_, writeError_);
  }
  bool list(const FoundPath& found, uint64_t limit) override {
    const std::string& path = found.file();
    Status status = listFound(path, limit, listing_);
    listingStream_.drain();
    if (status.ok())
      flushOut(out_, writeError_);
    else
      problemLine("Error", problemText(path, status));
    return status.ok();
  }
  // Built beforehand: there may be no memory left for a string.
  void outOfMemory() override {
    flushOut(out_, writeError_);
    static const char kError[] = "Error: ";
    writeText(problems_, kError, strlen(kError));
    writeText(problems_, kNoMemoryText, strlen(kNoMemoryText));
    writeText(problems_, "\n", 1);
    fflush(problems_);
    summary_ = false;  // it would pass for the count of them all
  }
  void finish(const Tally& tally) override {
    if (!summary_) return;
    const std::string line = summaryLine(tally);
    writeText(out_, line.data(), line.size());
  }

 private:
  // Standard output is fully buffered: what it holds goes out before a line
  // on the other stream, so the two read in order on a console.
  void problemLine(const char* kind, const std::string& text) {
    flushOut(out_, writeError_);
    const std::string line = std::string(kind) + ": " + shownText(text) + "\n";
    writeText(problems_, line.data(), line.size());
    // The Windows C library holds what fwrite gives standard error until
    // the end, where fprintf would have written it at once.
    fflush(problems_);
  }

  FILE* out_;
  FILE* problems_;
  int* writeError_;
  bool summary_;
  // The listing writes with the C library's calls, which a Windows console
  // would show garbled beyond ASCII.
  ConsoleStream listingStream_;
  TextListing listing_;
};

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case kConsistentV150:
      return "consistent-v150";
    case kConvertibleBeta:
      return "convertible-beta";
    case kBroken:
      break;
  }
  return "broken";
}

// One document: the archives as they are done, then the folders that could
// not be read, then the summary.
class JsonReporter : public Reporter {
 public:
  JsonReporter(FILE* out, bool check)
      : stream_(out), w_(stream_.file()), check_(check), listing_(w_) {
    w_.beginObject();
    w_.key("command").string(check ? "check" : "list");
    w_.key("archives");
    w_.beginArray();
  }

  void unreadableFolder(const FoundPath& folder) override {
    folders_.push_back(folder);
  }
  void link(const FoundPath&) override {}
  void warning(const std::string&, const Status& warning) override {
    warnings_.push_back(warning);
  }
  // The path as given or found; the messages name the file read, which for
  // a link is its target.
  void checked(const FoundPath& found, const CheckResult& result) override {
    const std::string& path = found.file();
    w_.beginObject();
    w_.key("path").string(found.path);
    w_.key("linkTarget");
    if (!found.target.empty())
      w_.string(found.target);
    else
      w_.null();
    w_.key("verdict").string(verdictName(result.verdict));
    if (result.headerRead) {
      w_.key("version").string(versionLabel(result.version));
      w_.key("versionWord").number(result.version);
      w_.key("counts");
      w_.beginObject();
      w_.key("soundIds").number(result.idCount);
      w_.key("sampleRecords").number(result.sampleCount);
      w_.key("foleyEntries").number(result.foleyCount);
      w_.key("dangling").number(result.dangling);
      w_.endObject();
    } else {
      w_.key("version").null();
      w_.key("versionWord").null();
      w_.key("counts").null();
    }
    w_.key("bytes").numberOrNull(result.opened, result.length);
    w_.key("v150Bytes");
    if (result.verdict == kConsistentV150)
      w_.number(result.length);
    else if (result.verdict == kConvertibleBeta)
      w_.number(result.convertedLength);
    else
      w_.null();
    w_.key("problem");
    if (result.verdict == kBroken)
      writeProblem(w_, path, result.problem);
    else
      w_.null();
    w_.key("conversionBlocked");
    if (blockedHere(result)) {
      w_.beginObject();
      w_.key("offset").null();
      w_.key("message").string(notHereText(path, result));
      w_.endObject();
    } else {
      w_.null();
    }
    w_.key("warnings");
    w_.beginArray();
    for (const Status& warning : warnings_) writeProblem(w_, path, warning);
    w_.endArray();
    w_.endObject();
    warnings_.clear();
  }
  // The listing's "path" is the name as given, as a check's is; through a
  // link it reads the same file.
  bool list(const FoundPath& found, uint64_t limit) override {
    return listFound(found.path, limit, listing_).ok();
  }
  void outOfMemory() override { outOfMemory_ = true; }
  void finish(const Tally& t) override {
    w_.endArray();
    w_.key("unreadableFolders");
    w_.beginArray();
    for (const FoundPath& folder : folders_) {
      w_.beginObject();
      w_.key("path").string(folder.path);
      w_.key("message").string(folder.error);
      w_.endObject();
    }
    w_.endArray();
    w_.key("summary");
    w_.beginObject();
    w_.key("archives").number(t.archives);
    if (check_) {
      w_.key("consistentV150").number(t.consistentV150);
      w_.key("convertibleBeta").number(t.convertibleBeta);
      w_.key("broken").number(t.broken);
      w_.key("conversionBlocked").number(t.blockedHere);
      w_.key("withDanglingWarnings").number(t.withDangling);
    } else {
      w_.key("listed").number(t.listed);
      w_.key("failed").number(t.archives - t.listed);
    }
    w_.key("unreadableFolders").number(t.unreadableFolders);
    w_.endObject();
    w_.key("error");
    if (outOfMemory_) {
      w_.beginObject();
      w_.key("offset").null();
      w_.key("message").string(kNoMemoryText);
      w_.endObject();
    } else {
      w_.null();
    }
    w_.endObject();
    w_.endLine();
    w_.flush();
  }

 private:
  // On a Windows console the document shows as the characters it holds.
  ConsoleStream stream_;
  JsonWriter w_;
  bool check_;
  bool outOfMemory_ = false;
  JsonListing listing_;
  std::vector<FoundPath> folders_;
  std::vector<Status> warnings_;
};

}  // namespace

int runInfo(const InfoCommand& command, const std::vector<FoundPath>& paths,
            bool many, FILE* out, FILE* problems, int* writeError) {
  *writeError = 0;
  gMemoryShort = false;
  gFirstReserve = std::malloc(kReserveBytes);
  gLastReserve = std::malloc(kReserveBytes);
  if (!gFirstReserve || !gLastReserve) gMemoryShort = true;
  std::new_handler previousHandler = std::set_new_handler(onNoMemory);

  std::unique_ptr<Reporter> reporter;
  if (command.json)
    reporter.reset(new JsonReporter(out, command.check));
  else
    reporter.reset(
        new TextReporter(out, problems, writeError, command.check && many));
  const std::string* checking = nullptr;
  WarningSink warn = [&reporter, &checking](const Status& warning) {
    reporter->warning(*checking, warning);
  };
  Tally tally;
  auto visit = [&](const FoundPath& found) {
    if (!found.error.empty()) {
      ++tally.unreadableFolders;
      reporter->unreadableFolder(found);
      return !gMemoryShort;
    }
    ++tally.archives;
    if (!found.target.empty()) reporter->link(found);
    const std::string& file = found.file();
    if (command.check) {
      CheckResult result;
      checking = &file;
      const StoppedRun stopped = stoppedRunOf(file);
      checkArchiveFile(file, warn, &result);
      // The answer to "can zkrupdate convert it?" is zkrupdate's own, from
      // the checks it makes before the work, on the name it would use.
      const std::string asNamed = withLongFileName(file);
      if (result.verdict == kConvertibleBeta && hasArchiveExtension(asNamed))
        result.notHere = convertibleWhereItLies(runPathsFor(asNamed),
                                                result.convertedLength);
      else if (stopped == StoppedRun::kKeepingOriginal)
        // The original is whole, but zkrupdate will not start until the
        // stopped run's files are dealt with.
        warn(failure(Status::kFailed,
                     stoppedRunText(stopped, runPathsFor(file))));
      if (result.verdict == kBroken && stopped == StoppedRun::kBetweenRenames)
        result.problem = betweenRenames(file);
      count(result, &tally);
      reporter->checked(found, result);
    } else if (reporter->list(found, command.limit)) {
      ++tally.listed;
    }
    // Once standard output fails, no later report can reach anyone: the
    // run ends with the first failure's reason.
    return !gMemoryShort && !ferror(out);
  };
  bool memoryRanOut = false;
  try {
    if (!gMemoryShort) findArchives(paths, visit);
  } catch (const std::bad_alloc&) {
    memoryRanOut = true;
  }
  if (memoryRanOut || gMemoryShort) {
    releaseReserve(&gLastReserve);
    reporter->outOfMemory();
  }
  reporter->finish(tally);
  reporter.reset();
  flushOut(out, writeError);
  std::set_new_handler(previousHandler);
  releaseReserve(&gFirstReserve);
  releaseReserve(&gLastReserve);
  if (memoryRanOut || gMemoryShort) return 1;
  uint64_t failed =
      command.check ? tally.broken + tally.blockedHere
                    : tally.archives - tally.listed;
  return failed != 0 || tally.unreadableFolders != 0;
}
