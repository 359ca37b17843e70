// Writes one benchmark workload: a beta archive of many equal records and,
// beside it, the v150 archive its conversion must give, so that the
// benchmark can check what it timed.
//
//   make-bench-archive OUT.zkr EXPECTED.zkr RECORDS DATA_BYTES IDS
//                      CODE100_EVERY ORDER
//
// IDS sound IDs name the records in turn (cycling when there are more IDs
// than records); with ORDER "shuffled" they are put in a seeded random order,
// except that the first still names the first record, which the converter
// needs to find the sample area.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include "archive_builder.h"

namespace {

bool parseCount(const char* text, uint64_t max, uint64_t* value) {
  char* end = nullptr;
  unsigned long long parsed = strtoull(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

ArchivePlan benchPlan(uint64_t records, uint64_t dataBytes, uint64_t ids,
                      uint64_t code100Every, bool shuffled) {
  ArchivePlan plan;
  plan.version = 0x140;
  plan.records.resize(records);
  for (uint64_t i = 0; i < records; ++i) {
    RecordPlan& r = plan.records[i];
    r.formatCode = code100Every != 0 && i % code100Every == 0 ? 100 : 110;
    r.sizeWord = static_cast<uint32_t>(dataBytes);
    r.opaque[0] = static_cast<uint32_t>(i);
    r.data = patternBytes(dataBytes, static_cast<uint32_t>(i));
  }

  plan.ids.resize(ids);
  for (uint64_t j = 0; j < ids; ++j) {
    IdPlan& id = plan.ids[j];
    id.soundId = static_cast<uint32_t>(0x10000000 + j);
    id.record = records == 0 ? -1 : static_cast<int>(j % records);
    id.legacyWord = 0xDEADBEEF;
    id.extraWord1 = static_cast<uint32_t>(j);
    id.extraWord2 = static_cast<uint32_t>(~j);
  }
  if (shuffled && ids > 2) {
    std::mt19937_64 random(20240601);
    // Fisher-Yates over every entry but the first, spelled out so that the
    // order does not depend on the standard library's shuffle.
    for (uint64_t j = ids - 1; j > 1; --j) {
      uint64_t k = 1 + random() % j;
      std::swap(plan.ids[j].record, plan.ids[k].record);
    }
  }
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t records, dataBytes, ids, code100Every;
  std::string order = argc == 8 ? argv[7] : "";
  if (argc != 8 || !parseCount(argv[3], 100000000, &records) ||
      !parseCount(argv[4], 1 << 30, &dataBytes) ||
      !parseCount(argv[5], 100000000, &ids) ||
      !parseCount(argv[6], 1000000, &code100Every) ||
      (order != "ordered" && order != "shuffled") ||
      (ids == 0 && records != 0)) {
    fprintf(stderr,
            "usage: make-bench-archive OUT.zkr EXPECTED.zkr RECORDS "
            "DATA_BYTES IDS CODE100_EVERY ordered|shuffled\n"
            "(at least one ID when there are records)\n");
    return 2;
  }
  ArchivePlan plan =
      benchPlan(records, dataBytes, ids, code100Every, order == "shuffled");
  // One archive at a time, so that only one is ever held in memory.
  if (!writeFileBytes(argv[1], buildBetaArchive(plan))) {
    perror(argv[1]);
    return 1;
  }
  if (!writeFileBytes(argv[2], buildV150Archive(plan))) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
