// Calls of the platform layer that Emscripten's C library lacks:
// web/compat/missing_calls.cpp supplies them, and the page's build includes
// this header ahead of every platform source.
#ifndef ZKRUPDATE_WEB_COMPAT_MISSING_CALLS_H_
#define ZKRUPDATE_WEB_COMPAT_MISSING_CALLS_H_

#include <sys/types.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

// No file in the worker's file system carries such marks: statx is not
// there, and the platform takes its failure for "no marks".
#ifndef STATX_ATTR_IMMUTABLE
#include <stdint.h>
#define STATX_ATTR_IMMUTABLE 0x00000010
#define STATX_ATTR_APPEND 0x00000020
struct statx {
  uint64_t stx_attributes;
  uint64_t stx_attributes_mask;
};
#define ZKR_MISSING_STATX 1
#endif

#ifdef __cplusplus
extern "C" {
#endif
#ifdef ZKR_MISSING_STATX
int statx(int dirfd, const char* path, int flags, unsigned int mask,
          struct statx* info);
#endif
int renameat2(int olddirfd, const char* oldpath, int newdirfd,
              const char* newpath, unsigned int flags);
#ifdef __cplusplus
}
#endif

#endif  // ZKRUPDATE_WEB_COMPAT_MISSING_CALLS_H_
