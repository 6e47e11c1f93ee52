/* Force-included into every gdbm source when it is built for Windows:
   the few POSIX pieces that gdbm uses and the Windows C library lacks. */
#ifndef QELMO_GDBM_WIN_SHIM_H
#define QELMO_GDBM_WIN_SHIM_H

#include <sys/types.h>
#include <sys/stat.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <io.h>
#include <fcntl.h>
#include <unistd.h>

typedef long blksize_t;
typedef int uid_t;
typedef int gid_t;

/* Nobody is the superuser: gdbm then leaves owners alone. */
static inline uid_t getuid(void) { return 1; }

#define _SC_PAGESIZE 30
long gdbm_win_sysconf(int name);
#define sysconf gdbm_win_sysconf

/* The Windows C library opens descriptors in text mode unless told
   otherwise, which would turn every CR LF inside a record into LF. */
int gdbm_win_open(const char *path, int flags, ...);
#define open gdbm_win_open
int gdbm_win_mkstemp(char *template_name);
#define mkstemp gdbm_win_mkstemp

/* Windows has no owners or POSIX permission bits on a descriptor. */
int gdbm_win_fchmod(int fd, mode_t mode);
#define fchmod gdbm_win_fchmod
int gdbm_win_fchown(int fd, uid_t uid, gid_t gid);
#define fchown gdbm_win_fchown

/* gdbm's whole-file lock, held through LockFileEx on the descriptor. */
int gdbm_win_flock(int fd, int operation);
#define flock gdbm_win_flock

/* fsync becomes the Windows flush (_commit -> FlushFileBuffers); there is
   no system-wide sync, and every caller has flushed its own file first. */
int gdbm_win_fsync(int fd);
#define fsync gdbm_win_fsync
#define sync() ((void)0)

#endif
