// Writes the fuzzers' seed archives into a directory: small, valid v130
// and v140 archives of every shape the converter distinguishes, or, with
// "listing", archives of more sound IDs than a listing reads from the file,
// whose records change kind and gain extensions on the way.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive_builder.h"

namespace {

// Plans 300 records and 1,100 IDs, all computed from the loop counters, so that each run plans the
// same archives.
ArchivePlan manyIdsPlan(uint32_t version, bool extensions) {
  ArchivePlan plan;
  plan.version = version;
  for (int i = 0; i < 300; ++i) {
    RecordPlan record;
    // The test for 100 comes first: record 3 gets 100, record 5 gets 120, record 1 gets 110, and
    // record 10, which meets both tests, gets 100.
    record.formatCode = i % 7 == 3 ? 100 : i % 5 == 0 ? 120 : 110;
    record.sizeWord = static_cast<uint32_t>(i);
    // Code 100 is left out because such a record has no flag word to announce an extension. Record
    // 201 is the first to get one.
    if (extensions && i > 200 && i % 3 == 0 && record.formatCode != 100) {
      record.extensionFlag = 1;
      record.extension = patternBytes(i % 9, i);
    }
    record.data = patternBytes(8 + i % 13, i);
    plan.records.push_back(record);
  }
  for (int i = 0; i < 1100; ++i) {
    IdPlan id;
    // 7919 and 1100 share no factor, so the 1,100 IDs are all different but out of order: 0x8000,
    // then 0x8000 + 219.
    id.soundId = 0x8000u + static_cast<uint32_t>(i * 7919 % 1100);
    // expectedRun takes the sample area's start from the first entry's offset, so ID 0 has to name
    // record 0. IDs 5, 102, 199 and so on get -1 in place of a record; the rest stride through all
    // 300.
    id.record = i == 0 ? 0 : i % 97 == 5 ? -1 : (i * 31) % 300;
    id.offset = 3;
    id.size = 5;
    plan.ids.push_back(id);
  }
  plan.foley = sampleArchivePlan(version == 0x150 ? 0x140 : version).foley;
  return plan;
}

// Returns the number of files written, or -1 at the first that fails; those already written stay.
int writeListingSeeds(const std::string& dir) {
  int written = 0;
  for (bool extensions : {false, true})
    for (uint32_t version : {0x130u, 0x140u, 0x150u}) {
      ArchivePlan plan =
          manyIdsPlan(version == 0x150 ? 0x140 : version, extensions);
      Bytes bytes =
          version == 0x150 ? buildV150Archive(plan) : buildBetaArchive(plan);
      // The two low hexadecimal digits name the version: 0x130 gives "many-v30.zkr", or
      // "many-v30-extended.zkr".
      std::string path = dir + "/many-v" + std::to_string(version >> 4 & 0xF) +
                         std::to_string(version & 0xF) +
                         (extensions ? "-extended" : "") + ".zkr";
      if (!writeFileBytes(path, bytes)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return -1;
      }
      ++written;
    }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "listing") == 0)) {
    fprintf(stderr, "usage: make-fuzz-seeds DIR [listing]\n");
    return 2;
  }
  std::string dir = argv[1];
  // The two modes exclude each other: with "listing" none of the small seeds below are written.
  if (argc == 3) {
    int written = writeListingSeeds(dir);
    if (written < 0) return 1;
    printf("%d seed archives in %s\n", written, dir.c_str());
    return 0;
  }
  int written = 0;
  for (uint32_t version : {0x130u, 0x140u}) {
    std::string tag = version == 0x130 ? "v130" : "v140";
    ArchivePlan full = sampleArchivePlan(version);

    ArchivePlan noFoley = full;
    noFoley.foley.clear();
    // A case of its own: expectedRun still reads the sample area's start from the word four bytes
    // past idTableOffset, though no entry is there.
    ArchivePlan noIds = full;
    noIds.ids.clear();
    noIds.paddingBeforeIds = 8;
    ArchivePlan headerOnly;
    headerOnly.version = version;

    // The plans are held by reference, so they must outlive this table.
    const struct {
      const char* name;
      const ArchivePlan& plan;
    } seeds[] = {{"full", full},
                 {"no-foley", noFoley},
                 {"no-ids", noIds},
                 {"header-only", headerOnly}};
    for (const auto& seed : seeds) {
      std::string path = dir + "/" + tag + "-" + seed.name + ".zkr";
      if (!writeFileBytes(path, buildBetaArchive(seed.plan))) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
    }
  }
  printf("%d seed archives in %s\n", written, dir.c_str());
  return 0;
}
