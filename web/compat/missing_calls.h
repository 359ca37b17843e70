// Calls of the platform layer that Emscripten's C library lacks:
// web/compat/missing_calls.cpp supplies them, and the page's build includes
// this header ahead of every platform source.
#ifndef ZKRUPDATE_WEB_COMPAT_MISSING_CALLS_H_
#define ZKRUPDATE_WEB_COMPAT_MISSING_CALLS_H_

#include <sys/types.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

#ifdef __cplusplus
extern "C" {
#endif
int renameat2(int olddirfd, const char* oldpath, int newdirfd,
              const char* newpath, unsigned int flags);
#ifdef __cplusplus
}
#endif

#endif  // ZKRUPDATE_WEB_COMPAT_MISSING_CALLS_H_
