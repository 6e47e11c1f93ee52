/* No group database on Windows: every look-up finds nothing. */
#ifndef QELMO_GDBM_WIN_GRP_H
#define QELMO_GDBM_WIN_GRP_H
struct group {
  char *gr_name;
  gid_t gr_gid;
};
static inline struct group *getgrgid(gid_t gid) { (void)gid; return 0; }
static inline struct group *getgrnam(const char *name) { (void)name; return 0; }
#endif
