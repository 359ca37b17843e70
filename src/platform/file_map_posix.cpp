#include "platform/file_map.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

namespace {

// A copy in progress: where to return to if one of its pages is gone.
struct MapGuard {
  sigjmp_buf resume;
  const unsigned char* begin;
  const unsigned char* end;
};

thread_local MapGuard* tGuard = nullptr;
struct sigaction gPreviousBusAction;

// A page of a shared mapping that lies past the file's end raises SIGBUS.
// One that a guarded copy touched abandons that copy; any other goes to
// what the process did before, which by default ends it.
void onBusError(int signal, siginfo_t* info, void* context) {
  MapGuard* guard = tGuard;
  const unsigned char* at = static_cast<const unsigned char*>(info->si_addr);
  if (guard && at >= guard->begin && at < guard->end)
    siglongjmp(guard->resume, 1);
  if ((gPreviousBusAction.sa_flags & SA_SIGINFO) &&
      gPreviousBusAction.sa_sigaction) {
    gPreviousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  // Returning repeats the faulting access, which now meets the old action.
  sigaction(SIGBUS, &gPreviousBusAction, nullptr);
}

bool installBusHandler() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = onBusError;
  sigemptyset(&action.sa_mask);
  // The copy is left by a jump out of the handler that does not restore
  // the signal mask (saving it would cost a system call per copy), so the
  // signal must not be blocked while the handler runs.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  return sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
}

}  // namespace

Status mapForReading(FILE* stream, const std::string& path, FileMap* map) {
  *map = FileMap();
  static const bool guarded = installBusHandler();
  if (!guarded) return lastSystemFailure("cannot map " + path);
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return lastSystemFailure("cannot map " + path);
  if (info.st_size == 0) return Status();  // mmap refuses a length of 0
  size_t length = static_cast<size_t>(info.st_size);
  void* bytes = mmap(nullptr, length, PROT_READ, MAP_SHARED, fileno(stream), 0);
  if (bytes == MAP_FAILED) return lastSystemFailure("cannot map " + path);
  // Only the advice fails here, and it changes nothing but speed. A page
  // past a shortened file's end fails the whole-file advice, not the run.
#ifdef MADV_POPULATE_READ
  if (madvise(bytes, length, MADV_POPULATE_READ) != 0)
#endif
    madvise(bytes, length, MADV_WILLNEED);
  map->bytes = static_cast<const unsigned char*>(bytes);
  map->length = length;
  return Status();
}

void unmapFile(FileMap* map) {
  if (map->bytes)
    munmap(const_cast<unsigned char*>(map->bytes),
           static_cast<size_t>(map->length));
  *map = FileMap();
}

bool copyFromMap(const FileMap& map, uint64_t offset, void* to, size_t count) {
  MapGuard guard;
  guard.begin = map.bytes;
  guard.end = map.bytes + map.length;
  MapGuard* outer = tGuard;
  if (sigsetjmp(guard.resume, 0) != 0) {
    tGuard = outer;
    return false;
  }
  tGuard = &guard;
  // The fences keep the compiler from moving the copy out of the guarded
  // stretch.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  memcpy(to, map.bytes + offset, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = outer;
  return true;
}
