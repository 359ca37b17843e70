// Lists and checks every input as zkrinfo does, in text and in JSON, and
// aborts where the sanitizers find a fault, where a JSON document does not
// parse, or where a listing of every row, which past 1,024 rows works from
// what its walk kept of each record, and one of the first 1,024, which
// reads each record from the file, disagree on a row.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive_builder.h"
#include "info/info_run.h"
#include "scratch_dir.h"

namespace {

std::string gDir;
FILE* gReport = nullptr;
FILE* gQuiet = nullptr;

// What one zkrinfo run writes to its standard output.
std::string runOn(const std::string& path, bool check, bool json,
                  uint64_t limit) {
  InfoCommand command;
  command.check = check;
  command.json = json;
  command.limit = limit;
  command.paths = {path};
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out) abort();
  int writeError = 0;
  runInfo(command, {FoundPath{path, "", ""}}, false, out, gQuiet, &writeError);
  fclose(out);
  std::string result(text, length);
  free(text);
  return result;
}

nlohmann::json parsed(const std::string& document, const char* what) {
  nlohmann::json json = nlohmann::json::parse(document, nullptr, false);
  if (json.is_discarded()) {
    fprintf(gReport, "%s is not JSON:\n%s\n", what, document.c_str());
    abort();
  }
  return json;
}

nlohmann::json rowsOf(const nlohmann::json& document) {
  const nlohmann::json& archive = document.at("archives").at(0);
  return archive.contains("ids") ? archive["ids"] : nlohmann::json::array();
}

void removeScratchDir() {
  std::remove((gDir + "/f.zkr").c_str());
  std::remove(gDir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gReport = stderr;
  gQuiet = fopen("/dev/null", "w");
  if (!gQuiet) return 1;
  gDir = makeScratchDir("zkr-fuzz-info", gReport);
  atexit(removeScratchDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = gDir + "/f.zkr";
  if (!writeFileBytes(path, Bytes(data, data + size))) {
    fprintf(gReport, "cannot write %s\n", path.c_str());
    abort();
  }
  runOn(path, false, false, 0);
  runOn(path, true, false, 0);
  parsed(runOn(path, true, true, 0), "the check's document");
  const nlohmann::json all =
      rowsOf(parsed(runOn(path, false, true, 0), "the whole listing"));
  const nlohmann::json first =
      rowsOf(parsed(runOn(path, false, true, 1024), "the first rows"));
  for (size_t i = 0; i < first.size(); ++i)
    if (i >= all.size() || all[i] != first[i]) {
      fprintf(gReport, "row %zu of the whole listing: %s\nlisted alone: %s\n",
              i, i < all.size() ? all[i].dump().c_str() : "(none)",
              first[i].dump().c_str());
      abort();
    }
  return 0;
}
