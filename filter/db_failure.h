#pragma once

#include <cerrno>
#include <csetjmp>

#include <gdbm.h>

namespace dova {

// Tells a failure of the system (a full disk, a failing device, exhausted
// memory) from damage to a database file's contents. Damage is mended;
// the system's failures end the run with "gdbm fatal: " and exit code 1.

bool IsSystemError(int sys_error);
// gdbm's error `error` with the system's error number `sys_error` (0 when
// there is none).
bool IsSystemFailure(gdbm_error error, int sys_error);

// Writes "gdbm fatal: " and the reason and ends the process with exit
// code 1, as gdbm itself does.
[[noreturn]] void EndOnSystemFailure(gdbm_error error, int sys_error);

// gdbm's fatal-error callback. gdbm calls it on a failed read, write or
// seek and ends the process right after: for a failure of the system it
// writes "gdbm fatal: " and the reason and lets gdbm do so, before gdbm
// could write anything more. For damage (a read past the end of a cut
// file) it returns to the innermost CallNoticingDamage instead.
extern "C" void dova_gdbm_fatal(const char* reason);

namespace gdbm_damage {
extern std::jmp_buf* exit;
}

// Runs `call`, a call into gdbm whose own locals need no destruction;
// false when gdbm met damage that it takes for fatal (need_recovery is
// then set on the handle).
template <typename Call>
bool CallNoticingDamage(const Call& call) {
  std::jmp_buf here;
  std::jmp_buf* const outer = gdbm_damage::exit;
  gdbm_damage::exit = &here;
  if (setjmp(here) != 0) {
    gdbm_damage::exit = outer;
    return false;
  }
  errno = 0;  // so that the callback sees only what this call meets
  call();
  gdbm_damage::exit = outer;
  return true;
}

}  // namespace dova
