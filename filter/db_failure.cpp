#include "db_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dova {

namespace gdbm_damage {
std::jmp_buf* exit = nullptr;
}

namespace {

// The line gdbm itself writes before it ends the process.
void ReportFatal(const char* reason, int sys_error = 0) {
  if (sys_error != 0)
    std::fprintf(stderr, "gdbm fatal: %s: %s\n", reason, std::strerror(sys_error));
  else std::fprintf(stderr, "gdbm fatal: %s\n", reason);
}

}  // namespace

bool IsSystemError(int sys_error) {
  switch (sys_error) {
    case EIO:
    case ENOSPC:
    case EFBIG:
    case EROFS:
    case ENOMEM:
    case ENXIO:
    case ENODEV:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return true;
    default: return false;
  }
}

bool IsSystemFailure(gdbm_error error, int sys_error) {
  return error == GDBM_MALLOC_ERROR || IsSystemError(sys_error);
}

void EndOnSystemFailure(gdbm_error error, int sys_error) {
  ReportFatal(gdbm_strerror(error), sys_error);
  std::exit(1);
}

// gdbm sets errno from the failing call just before it calls back; a read
// that found the file cut short leaves no system error behind.
extern "C" void dova_gdbm_fatal(const char* reason) {
  if (gdbm_damage::exit != nullptr && !IsSystemError(errno)) std::longjmp(*gdbm_damage::exit, 1);
  ReportFatal(reason);
}

}  // namespace dova
