// The names of one run's files, all made from the archive's name: the only
// place that spells them.
#ifndef ZKRUPDATE_RUNFILES_RUN_NAMES_H_
#define ZKRUPDATE_RUNFILES_RUN_NAMES_H_

#include <string>
#include <string_view>

// music.zkr: music.new, music.tmp and music.zkr.bak.
struct RunPaths {
  std::string source;
  std::string output;  // the converted archive until it takes source's name
  std::string body;    // the body file, which becomes the output
  std::string backup;  // the original, once converted
};

// Whether the path ends in ".zkr", the only kind of file a run accepts.
bool hasArchiveExtension(const std::string& path);

// The same in any case: an archive by its name, for a program that only
// reads it.
bool hasArchiveNameInAnyCase(std::string_view name);

// The stem is the path without its last four characters: the caller has
// checked that it ends in ".zkr", in some case.
RunPaths runPathsFor(const std::string& archive);

// For "music.zkr.bak", in any case, "music.zkr"; empty for any other name.
std::string archiveOfBackup(std::string_view name);

#endif  // ZKRUPDATE_RUNFILES_RUN_NAMES_H_
