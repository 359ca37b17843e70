#include "info/info_run.h"

#include <cerrno>
#include <string>

#include "info/archive_info.h"
#include "info/archive_reader.h"
#include "info/json_text.h"
#include "info/shown_text.h"

namespace {

struct Tally {
  uint64_t archives = 0;
  uint64_t consistentV150 = 0;
  uint64_t convertibleBeta = 0;
  uint64_t broken = 0;
  uint64_t withDangling = 0;
  uint64_t listed = 0;
  uint64_t unreadableFolders = 0;
};

// The first failure to write the report keeps its reason: later calls may
// change errno before the program reports it.
void flushOut(FILE* out, int* writeError) {
  if (fflush(out) != 0 && *writeError == 0) *writeError = errno;
}

// Standard output is fully buffered: what it holds goes out before a line
// on the other stream, so the two read in order on a console.
void problemLine(FILE* out, FILE* problems, int* writeError, const char* kind,
                 const std::string& text) {
  flushOut(out, writeError);
  fprintf(problems, "%s: %s\n", kind, shownText(text).c_str());
}

void count(const CheckResult& result, Tally* tally) {
  ++tally->archives;
  if (result.verdict == kConsistentV150) ++tally->consistentV150;
  if (result.verdict == kConvertibleBeta) ++tally->convertibleBeta;
  if (result.verdict == kBroken) ++tally->broken;
  if (result.dangling != 0) ++tally->withDangling;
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

int checkAsText(const std::vector<FoundPath>& found, bool many, FILE* out,
                FILE* problems, int* writeError, Tally* tally) {
  for (const FoundPath& path : found) {
    if (!path.error.empty()) {
      problemLine(out, problems, writeError, "Error", path.error);
      ++tally->unreadableFolders;
      continue;
    }
    CheckResult result;
    checkArchiveFile(
        path.path,
        [out, problems, writeError](uint64_t, const std::string& text) {
          problemLine(out, problems, writeError, "Warning", text);
        },
        &result);
    count(result, tally);
    if (result.verdict == kBroken) {
      problemLine(out, problems, writeError, "Error", result.problem.text);
    } else {
      fputs(checkOkLine(shownText(path.path), result).c_str(), out);
      flushOut(out, writeError);  // one line per archive as it is done
    }
  }
  if (many) fputs(summaryLine(*tally).c_str(), out);
  return tally->broken != 0 || tally->unreadableFolders != 0;
}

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
  archive["problem"] = result.verdict == kBroken
                           ? problemJson(result.problem)
                           : Json(nullptr);
  archive["warnings"] = warnings;
  return archive;
}

Json folderJson(const FoundPath& folder) {
  return {{"path", folder.path}, {"message", folder.error}};
}

int checkAsJson(const std::vector<FoundPath>& found, FILE* out,
                Tally* tally) {
  fputs("{\"command\":\"check\",\"archives\":[", out);
  Json folders = Json::array();
  const char* separator = "";
  for (const FoundPath& path : found) {
    if (!path.error.empty()) {
      folders.push_back(folderJson(path));
      ++tally->unreadableFolders;
      continue;
    }
    CheckResult result;
    Json warnings = Json::array();
    checkArchiveFile(
        path.path,
        [&warnings](uint64_t offset, const std::string& text) {
          warnings.push_back({{"offset", offset}, {"message", text}});
        },
        &result);
    count(result, tally);
    fprintf(out, "%s%s", separator,
            jsonText(checkJson(path.path, result, warnings)).c_str());
    separator = ",";
  }
  Json summary = {{"archives", tally->archives},
                  {"consistentV150", tally->consistentV150},
                  {"convertibleBeta", tally->convertibleBeta},
                  {"broken", tally->broken},
                  {"withDanglingWarnings", tally->withDangling},
                  {"unreadableFolders", tally->unreadableFolders}};
  fprintf(out, "],\"unreadableFolders\":%s,\"summary\":%s}\n",
          jsonText(folders).c_str(), jsonText(summary).c_str());
  return tally->broken != 0 || tally->unreadableFolders != 0;
}

int listAsText(const std::vector<FoundPath>& found, uint64_t limit, FILE* out,
               FILE* problems, int* writeError) {
  bool failed = false, printed = false;
  for (const FoundPath& path : found) {
    if (!path.error.empty()) {
      problemLine(out, problems, writeError, "Error", path.error);
      failed = true;
      continue;
    }
    Failure err;
    bool headed = false;
    // A blank line between one archive's listing and the next.
    if (listArchive(path.path, limit, out, &err, printed ? "\n" : "",
                    &headed)) {
      flushOut(out, writeError);
    } else {
      problemLine(out, problems, writeError, "Error", err.text);
      failed = true;
    }
    printed = printed || headed;
  }
  return failed;
}

int listAsJson(const std::vector<FoundPath>& found, uint64_t limit, FILE* out,
               Tally* tally) {
  fputs("{\"command\":\"list\",\"archives\":[", out);
  Json folders = Json::array();
  for (const FoundPath& path : found) {
    if (!path.error.empty()) {
      folders.push_back(folderJson(path));
      ++tally->unreadableFolders;
      continue;
    }
    if (tally->archives++ != 0) fputc(',', out);
    Failure err;
    if (listArchiveJson(path.path, limit, out, &err)) ++tally->listed;
  }
  Json summary = {{"archives", tally->archives},
                  {"listed", tally->listed},
                  {"failed", tally->archives - tally->listed},
                  {"unreadableFolders", tally->unreadableFolders}};
  fprintf(out, "],\"unreadableFolders\":%s,\"summary\":%s}\n",
          jsonText(folders).c_str(), jsonText(summary).c_str());
  return tally->listed != tally->archives || tally->unreadableFolders != 0;
}

}  // namespace

int runInfo(const InfoCommand& command, const std::vector<FoundPath>& found,
            bool many, FILE* out, FILE* problems, int* writeError) {
  Tally tally;
  *writeError = 0;
  int status;
  if (command.check && command.json)
    status = checkAsJson(found, out, &tally);
  else if (command.check)
    status = checkAsText(found, many, out, problems, writeError, &tally);
  else if (command.json)
    status = listAsJson(found, command.limit, out, &tally);
  else
    status = listAsText(found, command.limit, out, problems, writeError);
  flushOut(out, writeError);
  return status;
}
