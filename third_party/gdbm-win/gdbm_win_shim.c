/* The Windows side of gdbm_win_shim.h. */
#include "gdbm_win_shim.h"

#include <errno.h>
#include <stdarg.h>
#include <windows.h>

#undef open
#undef mkstemp
#undef fsync
#undef flock

/* The operations of flock(2). */
enum { kLockShared = 1, kLockExclusive = 2, kLockNoWait = 4, kUnlock = 8 };

long gdbm_win_sysconf(int name) {
  if (name != _SC_PAGESIZE) return -1;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return (long)info.dwPageSize;
}

int gdbm_win_open(const char *path, int flags, ...) {
  int mode = 0;
  /* The mode argument is passed only together with O_CREAT; reading it otherwise would be
     undefined. */
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, int);
    va_end(ap);
  }
  /* Only the owner-write bit means anything here: without it the file
     would be created read-only. */
  return _open(path, flags | _O_BINARY, (mode & 0200) ? _S_IREAD | _S_IWRITE : _S_IREAD);
}

int gdbm_win_mkstemp(char *template_name) {
  /* The macro was undefined above, so this calls the library's own mkstemp and not this function
     again. */
  int fd = mkstemp(template_name);
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}

int gdbm_win_fchmod(int fd, mode_t mode) {
  (void)fd;
  (void)mode;
  /* Reports success so that callers carry on as if the mode had been set. */
  return 0;
}

int gdbm_win_fchown(int fd, uid_t uid, gid_t gid) {
  (void)fd;
  (void)uid;
  (void)gid;
  return 0;
}

int gdbm_win_fsync(int fd) {
  return _commit(fd);
}

int gdbm_win_flock(int fd, int operation) {
  HANDLE file = (HANDLE)_get_osfhandle(fd);
  /* A zero offset with the largest length in both halves covers the whole file. Unlocking must
     name the same range. */
  OVERLAPPED from_start = {0};
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (operation & kUnlock) {
    if (UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from_start)) return 0;
    errno = EINVAL;
    return -1;
  }
  DWORD flags = (operation & kLockExclusive) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (operation & kLockNoWait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from_start)) return 0;
  /* A lock held elsewhere becomes EWOULDBLOCK, as flock reports it for a no-wait request; other
     failures become EINVAL. */
  errno = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EINVAL;
  return -1;
}
