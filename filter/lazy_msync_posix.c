/* Linked into the shipped, statically linked dova only, with
   -Wl,--wrap=msync: gdbm's msync calls come here. gdbm_close syncs the
   whole file mapping and waits for the disk; after a check run's in-place
   updates the data is already in the shared page cache, which outlives
   the process, so that wait only guards against a power failure in the
   next seconds and costs more than the rest of the run. Then the sync is
   made asynchronous. Every other sync (a reorganised or recovered file
   before and after its rename) is passed on unchanged. */
#include <stddef.h>
#include <sys/mman.h>

int dova_close_may_defer_sync(void);
int __real_msync(void* addr, size_t length, int flags);

int __wrap_msync(void* addr, size_t length, int flags) {
  if ((flags & MS_SYNC) && dova_close_may_defer_sync()) flags = (flags & ~MS_SYNC) | MS_ASYNC;
  return __real_msync(addr, length, flags);
}
