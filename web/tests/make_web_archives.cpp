// Writes the archives the browser tests drop on the page into DIR: each
// input under the name it is dropped with and, for the ones that convert,
// NAME.v150, the archive the conversion must give, built by the project's
// archive builder rather than by the converter.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_builder.h"

namespace {

std::string dir;

bool put(const std::string& name, const Bytes& bytes) {
  if (writeFileBytes(dir + "/" + name, bytes)) return true;
  fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
  return false;
}

bool convertible(const std::string& name, const ArchivePlan& plan) {
  return put(name, buildBetaArchive(plan)) &&
         put(name + ".v150", buildV150Archive(plan));
}

// Enough records of some size that a pass reports its progress many times:
// the body pass, the only pass of a run, reports once a mebibyte written.
ArchivePlan manyRecords(uint32_t version, size_t records, size_t dataBytes) {
  ArchivePlan plan = sampleArchivePlan(version);
  for (size_t i = 0; i < records; ++i) {
    RecordPlan record;
    record.formatCode = i % 3 == 0 ? 100 : 110;
    record.sizeWord = static_cast<uint32_t>(dataBytes);
    record.opaque[0] = static_cast<uint32_t>(i);
    record.data = patternBytes(dataBytes, static_cast<uint32_t>(100 + i));
    plan.records.push_back(record);
    IdPlan id;
    id.soundId = 0xB0000000 + static_cast<uint32_t>(i);
    id.record = static_cast<int>(plan.records.size() - 1);
    plan.ids.push_back(id);
  }
  return plan;
}

// Runs of every length the worker's copy treats apart, after the sample
// archive's records: below its copy minimum (moved by the core's buffers),
// short (held as bytes, or slices once the budget is spent), and long
// (slices), in data and in extensions, in records of format code 100 (whose
// head the run rewrites) and 110 (whose head runs on with the data), with
// a dangling sound ID and the sample archive's Foley table.
ArchivePlan mixedRuns(uint32_t version) {
  ArchivePlan plan = sampleArchivePlan(version);
  const size_t lengths[] = {100, 600, 5000, 300 * 1024, 700 * 1024, 40, 1 << 20};
  for (size_t i = 0; i < 28; ++i) {
    RecordPlan record;
    record.formatCode = i % 4 == 0 ? 100 : 110;
    record.sizeWord = static_cast<uint32_t>(i);
    record.opaque[2] = 0xC0000000 + static_cast<uint32_t>(i);
    if (i % 5 == 2) {
      record.formatCode = 110;
      record.extensionFlag = 1;
      record.extension = patternBytes(lengths[(i + 3) % 7], 500 + i);
    }
    record.data = patternBytes(lengths[i % 7], static_cast<uint32_t>(200 + i));
    plan.records.push_back(record);
    IdPlan id;
    id.soundId = 0xC1000000 + static_cast<uint32_t>(i);
    id.record = static_cast<int>(plan.records.size() - 1 - (i * 7) % (i + 1));
    id.extraWord1 = static_cast<uint32_t>(i);
    plan.ids.push_back(id);
  }
  IdPlan dangling;
  dangling.soundId = 0xC2000000;
  dangling.record = -1;
  dangling.offset = 12345;
  dangling.size = 678;
  plan.ids.push_back(dangling);
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: make-web-archives DIR\n", stderr);
    return 2;
  }
  dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  Bytes v140 = buildBetaArchive(sampleArchivePlan(0x140));
  Bytes truncated(v140.begin(), v140.begin() + v140.size() / 2);
  // A download that stopped early, under a name that would drive a
  // terminal: the page shows both as the console programs do.
  Bytes cut(v140.begin(), v140.begin() + 100);
  Bytes notArchive = patternBytes(300, 7);
  const char text[] = "Just a note, not an archive.\n";
  Bytes note(text, text + sizeof text - 1);
  bool ok = convertible("v130.zkr", sampleArchivePlan(0x130)) &&
            convertible("v140.zkr", sampleArchivePlan(0x140)) &&
            convertible("many.zkr", manyRecords(0x140, 3000, 5000)) &&
            convertible("runs130.zkr", mixedRuns(0x130)) &&
            convertible("runs140.zkr", mixedRuns(0x140)) &&
            put("v150.zkr", buildV150Archive(sampleArchivePlan(0x140))) &&
            put("truncated.zkr", truncated) && put("empty.zkr", Bytes()) &&
            put("noise.zkr", notArchive) && put("note.zkr", note) &&
            put("v140.txt", v140) && put("UPPER.ZKR", v140) &&
            put("cut\x1b[2K\rDone!\xC2\x9B" "8m.zkr", cut);
  return ok ? 0 : 1;
}
