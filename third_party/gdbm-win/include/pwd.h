/* No user database on Windows: every look-up finds nothing. */
#ifndef QELMO_GDBM_WIN_PWD_H
#define QELMO_GDBM_WIN_PWD_H
struct passwd {
  char *pw_name;
  uid_t pw_uid;
  gid_t pw_gid;
};
static inline struct passwd *getpwuid(uid_t uid) { (void)uid; return 0; }
static inline struct passwd *getpwnam(const char *name) { (void)name; return 0; }
#endif
