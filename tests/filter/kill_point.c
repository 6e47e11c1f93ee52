/* The test build of dova (dova_killable) ends itself at the Nth change of
   a store file, as a kill would: DOVA_KILL_AT=N. Changes are every write
   gdbm makes (it is linked statically with its writes wrapped) and every
   change dova makes itself (DOVA_KILL_POINT). With DOVA_KILL_COUNT=PATH a
   run that ends normally writes how many changes it made to PATH. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

static long kill_at = -1;
static long changes = 0;

static void WriteCount(void) {
  const char* path = getenv("DOVA_KILL_COUNT");
  if (path == NULL || *path == '\0') return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", changes);
  fclose(out);
}

static void Die(void) {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  kill(getpid(), SIGKILL);
#endif
  abort();
}

void dova_kill_point(void) {
  if (kill_at < 0) {
    const char* at = getenv("DOVA_KILL_AT");
    kill_at = at ? atol(at) : 0;
    atexit(WriteCount);
  }
  if (++changes == kill_at) Die();
}

/* gdbm's own writes: every block or record it writes, and the zeros with
   which it grows the file (the size is gdbm's 64-bit off_t). */
struct gdbm_file_info;
int __real__gdbm_full_write(struct gdbm_file_info* dbf, void* buffer, size_t size);
int __wrap__gdbm_full_write(struct gdbm_file_info* dbf, void* buffer, size_t size) {
  dova_kill_point();
  return __real__gdbm_full_write(dbf, buffer, size);
}

int __real__gdbm_file_extend(struct gdbm_file_info* dbf, long long size);
int __wrap__gdbm_file_extend(struct gdbm_file_info* dbf, long long size) {
  dova_kill_point();
  return __real__gdbm_file_extend(dbf, size);
}
