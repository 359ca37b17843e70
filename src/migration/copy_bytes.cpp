#include <algorithm>

#include "migration/conversion_job.h"

bool copyBytes(FILE* from, FILE* to, uint32_t count) {
  // One shared chunk: the program is single-threaded, and a fresh buffer per
  // call would cost more than the copy for the many small sample records.
  static char chunk[1 << 20];
  while (count > 0) {
    size_t want = std::min<size_t>(count, sizeof chunk);
    if (fread(chunk, 1, want, from) != want) return false;
    if (fwrite(chunk, 1, want, to) != want) return false;
    count -= static_cast<uint32_t>(want);
  }
  return true;
}
