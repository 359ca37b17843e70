// Writes archives for tools/differential: beta archives of many random
// shapes, valid and damaged, so that two builds of zkrupdate can be run on
// the same inputs and their results compared.
//
//   make-differential-archives DIR COUNT [SEED]
//
// Damage covers what a converter must refuse or fail on cleanly: archives
// cut short, flipped words, counts too large, IDs that name no record,
// records of format code 100, v130 and v140 layouts and other version
// words (v150 and older than v130 among them), empty tables, and tables
// that lie past the end.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "archive_builder.h"

namespace {

using Random = std::mt19937;

uint32_t below(Random& random, uint32_t n) {
  return n == 0 ? 0 : static_cast<uint32_t>(random() % n);
}

Bytes randomBytes(Random& random, size_t count) {
  return patternBytes(count, static_cast<uint32_t>(random()));
}

// A record of either format code, with an extension now and then; a few
// records are long enough for the system's copy.
RecordPlan randomRecord(Random& random) {
  RecordPlan record;
  record.formatCode = below(random, 3) == 0 ? 100 : 110;
  record.sizeWord = static_cast<uint32_t>(random());
  for (uint32_t& word : record.opaque) word = static_cast<uint32_t>(random());
  if (record.formatCode == 110 && below(random, 4) == 0) {
    record.extensionFlag = 1 + below(random, 5);
    record.extension = randomBytes(random, below(random, 40));
  }
  size_t dataSize = below(random, 20) == 0 ? 65536 + below(random, 200000)
                                           : below(random, 300);
  record.data = randomBytes(random, dataSize);
  return record;
}

ArchivePlan randomPlan(Random& random) {
  static const uint32_t versions[] = {0x130, 0x140, 0x140, 0x130, 0x141,
                                      0x149, 0x200};
  ArchivePlan plan;
  plan.version = versions[below(random, 7)];
  uint32_t records = below(random, 8) == 0 ? 0 : 1 + below(random, 40);
  for (uint32_t i = 0; i < records; ++i)
    plan.records.push_back(randomRecord(random));
  uint32_t ids = records == 0 ? 0 : 1 + below(random, records * 2);
  for (uint32_t i = 0; i < ids; ++i) {
    IdPlan id;
    id.soundId = static_cast<uint32_t>(random());
    id.record = i == 0 ? 0 : static_cast<int>(below(random, records));
    if (i != 0 && below(random, 10) == 0) {  // names no record
      id.record = -1;
      id.offset = static_cast<uint32_t>(random());
      id.size = static_cast<uint32_t>(random());
    }
    id.legacyWord = static_cast<uint32_t>(random());
    id.extraWord1 = static_cast<uint32_t>(random());
    id.extraWord2 = static_cast<uint32_t>(random());
    plan.ids.push_back(id);
  }
  uint32_t foley = below(random, 3) == 0 ? 0 : below(random, 5);
  for (uint32_t i = 0; i < foley; ++i) {
    FoleyPlan entry;
    entry.head = randomBytes(random, 32);
    for (Bytes& table : entry.tables) table = randomBytes(random, 36);
    for (uint32_t& word : entry.tailWords)
      word = static_cast<uint32_t>(random());
    plan.foley.push_back(entry);
  }
  if (ids == 0) plan.paddingBeforeIds = 8 + 4 * below(random, 4);
  return plan;
}

// One kind of damage, picked at random; kind 0 leaves the archive whole.
Bytes damaged(Random& random, Bytes bytes, std::string* kind) {
  const size_t words = bytes.size() / 4;
  switch (below(random, 10)) {
    case 0:
      *kind = "whole";
      break;
    case 1:
      *kind = "cut";
      bytes.resize(below(random, static_cast<uint32_t>(bytes.size())));
      break;
    case 2: {
      *kind = "flipped";
      for (uint32_t n = 1 + below(random, 3); n > 0 && words > 0; --n) {
        size_t at = 4 * below(random, static_cast<uint32_t>(words));
        putWord(bytes, at, getWord(bytes, at) ^ (1u << below(random, 32)));
      }
      break;
    }
    case 3: {
      *kind = "count";
      // sampleCount, idCount or foleyCount: one more, or far too many.
      static const size_t counts[] = {4, 20, 12};
      size_t at = counts[below(random, 3)];
      uint32_t word = getWord(bytes, at);
      putWord(bytes, at, below(random, 2) ? word + 1 : 0x7FFFFFF0u);
      break;
    }
    case 4:
      *kind = "table-offset";
      putWord(bytes, 8, below(random, 2) ? static_cast<uint32_t>(random())
                                         : static_cast<uint32_t>(bytes.size()));
      break;
    case 5:
      *kind = "empty-tables";
      putWord(bytes, 4 + 8 * below(random, 3), 0);
      break;
    case 6:
      *kind = "tail";  // bytes after the Foley table
      for (uint32_t n = below(random, 64); n > 0; --n)
        bytes.push_back(static_cast<uint8_t>(random()));
      break;
    case 7:
      *kind = "random-word";
      if (words > 0)
        putWord(bytes, 4 * below(random, static_cast<uint32_t>(words)),
                static_cast<uint32_t>(random()));
      break;
    case 8:
      *kind = "cut-and-flipped";
      if (words > 1) {
        size_t at = 4 * below(random, static_cast<uint32_t>(words));
        putWord(bytes, at, ~getWord(bytes, at));
      }
      bytes.resize(bytes.size() - below(random, 64) % (bytes.size() + 1));
      break;
    case 9: {
      *kind = "version";  // refused, or an unknown version read as v140
      static const uint32_t versions[] = {0x150, 0x12F, 0, 0x151, 0xFFFFFFFF};
      putWord(bytes, 0, versions[below(random, 5)]);
      break;
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: make-differential-archives DIR COUNT [SEED]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const unsigned long count = strtoul(argv[2], nullptr, 10);
  Random random(argc == 4 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 10))
                          : 1);
  for (unsigned long i = 0; i < count; ++i) {
    // Every fifth archive is one of the shapes the tests know.
    ArchivePlan plan = i % 5 == 0 ? sampleArchivePlan(i % 2 ? 0x130 : 0x140)
                                  : randomPlan(random);
    std::string kind;
    Bytes bytes = damaged(random, buildBetaArchive(plan), &kind);
    char name[64];
    snprintf(name, sizeof name, "/%04lu-v%x-%s.zkr", i, plan.version,
             kind.c_str());
    if (!writeFileBytes(dir + name, bytes)) {
      fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
      return 1;
    }
  }
  printf("%lu archives in %s\n", count, dir.c_str());
  return 0;
}
