/* Linked into dova_timed only: the shipped dova's own code and libraries,
   with its lock (flock on the lock file, or fcntl on the database itself
   where no lock file can be made), gdbm open and close and the lock's
   release passed through these wrappers (-Wl,--wrap=...). When the lock file is closed,
   which gives the lock up, the run appends one line to descriptor 3, if
   the benchmark opened it:
     WAIT OPEN DECIDE CLOSE HELD
   in microseconds: waiting for the lock, then, holding it, gdbm's open,
   the fetches and stores, gdbm's close, and the whole time held. A run
   that reads and writes its records in place never opens the database
   through gdbm: its OPEN is 0 and its CLOSE the database file's close. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <gdbm.h>

int __real_fcntl(int fd, int cmd, ...);
int __real_flock(int fd, int operation);
int __real_close(int fd);
GDBM_FILE __real_gdbm_fd_open(int fd, const char* name, int block_size, int flags,
                              void (*fatal)(const char*));
int __real_gdbm_close(GDBM_FILE dbf);

enum { kReportFd = 3 };
static int lock_fd = -1;
static double asked, locked, opened, closing, closed;

static double Micros(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

int __wrap_fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (cmd != F_SETLKW) return __real_fcntl(fd, cmd, arg);
  asked = Micros();
  const int rc = __real_fcntl(fd, cmd, arg);
  locked = Micros();
  lock_fd = fd;
  return rc;
}

/* The lock file is locked with flock(); gdbm's own lock on the database,
   taken without waiting (LOCK_NB), is not the one timed. */
int __wrap_flock(int fd, int operation) {
  if (operation != LOCK_EX) return __real_flock(fd, operation);
  asked = Micros();
  const int rc = __real_flock(fd, operation);
  locked = Micros();
  lock_fd = fd;
  return rc;
}

GDBM_FILE __wrap_gdbm_fd_open(int fd, const char* name, int block_size, int flags,
                              void (*fatal)(const char*)) {
  GDBM_FILE dbf = __real_gdbm_fd_open(fd, name, block_size, flags, fatal);
  opened = Micros();
  return dbf;
}

int __wrap_gdbm_close(GDBM_FILE dbf) {
  closing = Micros();
  const int rc = __real_gdbm_close(dbf);
  closed = Micros();
  return rc;
}

int __wrap_close(int fd) {
  const int database_closed_here = fd != lock_fd && lock_fd >= 0 && closing == 0;
  if (database_closed_here) closing = Micros();
  const int rc = __real_close(fd);
  if (database_closed_here) closed = Micros();
  if (fd != lock_fd) return rc;
  const double released = Micros();
  if (opened == 0) opened = locked;
  char line[128];
  const int n = snprintf(line, sizeof line, "%.1f %.1f %.1f %.1f %.1f\n", locked - asked,
                         opened - locked, closing - opened, closed - closing, released - locked);
  if (n > 0) (void)!write(kReportFd, line, (size_t)n);
  lock_fd = -1;
  return rc;
}
