// Writes a small beta archive to try the converter on: DIR/music.zkr.
// Work files and a backup left in DIR by an earlier demo run are removed,
// so that the demo can be run again and again.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_builder.h"

static const char kUsage[] =
    "usage: make-demo-archive DIR   (writes DIR/music.zkr)\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" ||
                    std::string(argv[1]) == "-h")) {
    fputs(kUsage, stdout);
    fputs("Writes a small v140 archive to try zkrupdate on, and removes the "
          "work files\nand backup an earlier run left in DIR.\n", stdout);
    return 0;
  }
  // Any other option would otherwise become the name of a folder.
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    fputs(kUsage, stderr);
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
