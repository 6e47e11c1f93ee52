/* Linked into the shipped, statically linked dova only, with
   -Wl,--wrap=msync -Wl,--wrap=fsync: gdbm's sync calls come here.
   gdbm_close syncs the file (its mapping, or the descriptor when it was
   read without one) and waits for the disk. After in-place updates the
   data already lies in the shared page cache, which outlives the process
   and is what every other run reads, so that wait only guards against a
   power failure in the following seconds, and it costs more than all the
   rest of a check run. While such a database is closed, the sync is
   therefore left to the kernel's own writeback; the lock file's mark
   has the first run after a restart mend what a power cut may have torn
   (see db_lock.h). Every other sync (a new file written to replace the
   database, before its rename) is passed on unchanged. */
#include <stddef.h>
#include <sys/mman.h>

int dova_close_may_defer_sync(void);
int __real_msync(void* addr, size_t length, int flags);
int __real_fsync(int fd);

int __wrap_msync(void* addr, size_t length, int flags) {
  if ((flags & MS_SYNC) && dova_close_may_defer_sync()) flags = (flags & ~MS_SYNC) | MS_ASYNC;
  return __real_msync(addr, length, flags);
}

int __wrap_fsync(int fd) {
  if (dova_close_may_defer_sync()) return 0;
  return __real_fsync(fd);
}
