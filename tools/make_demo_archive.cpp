// Writes a small beta archive to try the converter on: DIR/music.zkr.
// Work files and a backup left in DIR by an earlier demo run are removed,
// so that the demo can be run again and again.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_builder.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).empty()) {
    fprintf(stderr, "usage: make-demo-archive DIR   (writes DIR/music.zkr)\n");
    return 2;
  }
  std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    fprintf(stderr, "cannot create %s: %s\n", dir.c_str(),
            error.message().c_str());
    return 1;
  }
  if (dir.back() != '/') dir += '/';
  for (const char* stale : {"music.zkr.bak", "music.new", "music.tmp"})
    std::remove((dir + stale).c_str());

  std::string path = dir + "music.zkr";
  if (!writeFileBytes(path, buildBetaArchive(sampleArchivePlan(0x140)))) {
    perror(path.c_str());
    return 1;
  }
  printf("wrote %s, a v140 archive with 4 sample records, 5 sound IDs and "
         "2 Foley entries\n", path.c_str());
  return 0;
}
