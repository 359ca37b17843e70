// Writes the fuzzer's seed archives into a directory: small, valid v130 and
// v140 archives of every shape the converter distinguishes.
#include <cstdio>
#include <string>

#include "archive_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  int written = 0;
  for (uint32_t version : {0x130u, 0x140u}) {
    std::string tag = version == 0x130 ? "v130" : "v140";
    ArchivePlan full = sampleArchivePlan(version);

    ArchivePlan noFoley = full;
    noFoley.foley.clear();
    ArchivePlan noIds = full;
    noIds.ids.clear();
    noIds.paddingBeforeIds = 8;
    ArchivePlan headerOnly;
    headerOnly.version = version;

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
