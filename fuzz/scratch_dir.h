// The fuzz targets' scratch folder, below $TMPDIR or /tmp.
#ifndef ZKRUPDATE_FUZZ_SCRATCH_DIR_H_
#define ZKRUPDATE_FUZZ_SCRATCH_DIR_H_

#include <cstdio>
#include <cstdlib>
#include <string>

// A new folder whose name starts with `prefix`; without one the target
// cannot run, so it aborts, saying so to `report`.
inline std::string makeScratchDir(const char* prefix, FILE* report) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    fprintf(report, "cannot create a scratch directory at %s\n",
            pattern.c_str());
    abort();
  }
  return pattern;
}

#endif  // ZKRUPDATE_FUZZ_SCRATCH_DIR_H_
