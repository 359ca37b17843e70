#include "info/info_run.h"

#include <cerrno>
#include <memory>
#include <string>

#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/json_writer.h"
#include "info/shown_text.h"

namespace {

struct Tally {
  uint64_t archives = 0;
  uint64_t listed = 0;
  uint64_t consistentV150 = 0;
  uint64_t convertibleBeta = 0;
  uint64_t broken = 0;
  uint64_t withDangling = 0;
  uint64_t unreadableFolders = 0;
};

void count(const CheckResult& result, Tally* tally) {
  if (result.verdict == kConsistentV150) ++tally->consistentV150;
  if (result.verdict == kConvertibleBeta) ++tally->convertibleBeta;
  if (result.verdict == kBroken) ++tally->broken;
  if (result.dangling != 0) ++tally->withDangling;
}

// How a run shows what it found: as lines for people, or as one JSON
// document.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void unreadableFolder(const FoundPath& folder) = 0;
  virtual void warning(uint64_t offset, const std::string& text) = 0;
  virtual void checked(const std::string& path, const CheckResult& result) = 0;
  // Lists the archive as it is read; false when it could not be listed.
  virtual bool list(const std::string& path, uint64_t limit) = 0;
  virtual void finish(const Tally& tally) = 0;
};

// The first failure to write the report keeps its reason: later calls may
// change errno before the program reports it.
void flushOut(FILE* out, int* writeError) {
  if (fflush(out) != 0 && *writeError == 0) *writeError = errno;
}

std::string summaryLine(const Tally& t) {
  std::string line = "Checked " + counted(t.archives, "archive", "archives") +
                     ": " + std::to_string(t.consistentV150) +
                     " consistent v150, " + std::to_string(t.convertibleBeta) +
                     " convertible beta, " + std::to_string(t.broken) +
                     " broken; " + std::to_string(t.withDangling) +
                     " with dangling-ID warnings";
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
        summary_(summary) {}

  void unreadableFolder(const FoundPath& folder) override {
    problemLine("Error", folder.error);
  }
  void warning(uint64_t, const std::string& text) override {
    problemLine("Warning", text);
  }
  void checked(const std::string& path, const CheckResult& result) override {
    if (result.verdict == kBroken) {
      problemLine("Error", result.problem.text);
      return;
    }
    fputs(checkOkLine(shownText(path), result).c_str(), out_);
    flushOut(out_, writeError_);
  }
  bool list(const std::string& path, uint64_t limit) override {
    Failure err;
    bool headed = false;
    // A blank line between one archive's listing and the next.
    bool ok = listArchive(path, limit, out_, &err, printed_ ? "\n" : "",
                          &headed);
    if (ok)
      flushOut(out_, writeError_);
    else
      problemLine("Error", err.text);
    printed_ = printed_ || headed;
    return ok;
  }
  void finish(const Tally& tally) override {
    if (summary_) fputs(summaryLine(tally).c_str(), out_);
  }

 private:
  // Standard output is fully buffered: what it holds goes out before a line
  // on the other stream, so the two read in order on a console.
  void problemLine(const char* kind, const std::string& text) {
    flushOut(out_, writeError_);
    fprintf(problems_, "%s: %s\n", kind, shownText(text).c_str());
  }

  FILE* out_;
  FILE* problems_;
  int* writeError_;
  bool summary_;
  bool printed_ = false;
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

Json checkJson(const std::string& path, const CheckResult& result,
               const Json& warnings) {
  Json archive;
  archive["path"] = path;
  archive["verdict"] = verdictName(result.verdict);
  archive["version"] = nullptr;
  archive["versionWord"] = nullptr;
  archive["counts"] = nullptr;
  if (result.headerRead) {
    archive["version"] = versionLabel(result.version);
    archive["versionWord"] = result.version;
    archive["counts"] = {{"soundIds", result.idCount},
                         {"sampleRecords", result.sampleCount},
                         {"foleyEntries", result.foleyCount},
                         {"dangling", result.dangling}};
  }
  archive["bytes"] = result.opened ? Json(result.length) : Json(nullptr);
  archive["v150Bytes"] = nullptr;
  if (result.verdict == kConsistentV150) archive["v150Bytes"] = result.length;
  if (result.verdict == kConvertibleBeta)
    archive["v150Bytes"] = result.convertedLength;
  archive["problem"] =
      result.verdict == kBroken ? problemJson(result.problem) : Json(nullptr);
  archive["warnings"] = warnings;
  return archive;
}

// One document: the archives as they are done, then the folders that could
// not be read, then the summary.
class JsonReporter : public Reporter {
 public:
  JsonReporter(FILE* out, bool check) : w_(out), check_(check) {
    w_.beginObject();
    w_.key("command").string(check ? "check" : "list");
    w_.key("archives");
    w_.beginArray();
  }

  void unreadableFolder(const FoundPath& folder) override {
    folders_.push_back({{"path", folder.path}, {"message", folder.error}});
  }
  void warning(uint64_t offset, const std::string& text) override {
    warnings_.push_back({{"offset", offset}, {"message", text}});
  }
  void checked(const std::string& path, const CheckResult& result) override {
    w_.value(checkJson(path, result, warnings_));
    warnings_ = Json::array();
  }
  bool list(const std::string& path, uint64_t limit) override {
    Failure err;
    return listArchiveJson(path, limit, w_, &err);
  }
  void finish(const Tally& t) override {
    w_.endArray();
    w_.key("unreadableFolders").value(folders_);
    w_.key("summary");
    w_.beginObject();
    w_.key("archives").number(t.archives);
    if (check_) {
      w_.key("consistentV150").number(t.consistentV150);
      w_.key("convertibleBeta").number(t.convertibleBeta);
      w_.key("broken").number(t.broken);
      w_.key("withDanglingWarnings").number(t.withDangling);
    } else {
      w_.key("listed").number(t.listed);
      w_.key("failed").number(t.archives - t.listed);
    }
    w_.key("unreadableFolders").number(t.unreadableFolders);
    w_.endObject();
    w_.endObject();
    w_.endLine();
    w_.flush();
  }

 private:
  JsonWriter w_;
  bool check_;
  Json folders_ = Json::array();
  Json warnings_ = Json::array();
};

}  // namespace

int runInfo(const InfoCommand& command, const std::vector<FoundPath>& found,
            bool many, FILE* out, FILE* problems, int* writeError) {
  *writeError = 0;
  std::unique_ptr<Reporter> reporter;
  if (command.json)
    reporter.reset(new JsonReporter(out, command.check));
  else
    reporter.reset(
        new TextReporter(out, problems, writeError, command.check && many));
  WarningSink warn = [&reporter](uint64_t offset, const std::string& text) {
    reporter->warning(offset, text);
  };
  Tally tally;
  for (const FoundPath& path : found) {
    if (!path.error.empty()) {
      ++tally.unreadableFolders;
      reporter->unreadableFolder(path);
      continue;
    }
    ++tally.archives;
    if (command.check) {
      CheckResult result;
      checkArchiveFile(path.path, warn, &result);
      count(result, &tally);
      reporter->checked(path.path, result);
    } else if (reporter->list(path.path, command.limit)) {
      ++tally.listed;
    }
  }
  reporter->finish(tally);
  flushOut(out, writeError);
  uint64_t failed =
      command.check ? tally.broken : tally.archives - tally.listed;
  return failed != 0 || tally.unreadableFolders != 0;
}
